#include "windows/detailswindow.h"

#include "platform/prompts.h"
#include "platform/widgets/enterpresses.h"
#include "platform/widgets/textbox.h"
#include "run/runmodel.h"
#include "windows/detailscontrols.h"
#include "windows/runtext.h"

#include <QPushButton>

namespace esp::windows {

DetailsWindow::DetailsWindow(run::RunModel& model, platform::Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_model(model), m_prompts(prompts),
      m_controls(platform::buildForm(this, detailsFormSpec(), detailsControlSpecs())) {
    m_nameBox = m_controls.box(kNameBox);
    m_birthDateBox = m_controls.box(kBirthDateBox);
    m_dateBox = m_controls.box(kDateBox);
    m_timeBox = m_controls.box(kTimeBox);

    // What is typed goes to the run as it is typed; the time box always shows the current time,
    // so whatever lands in it is replaced at once.
    m_nameBox->setChangeStep([this] { m_model.setName(m_nameBox->text()); });
    m_birthDateBox->setChangeStep([this] { m_model.setBirthDate(m_birthDateBox->text()); });
    m_dateBox->setChangeStep([this] { m_model.setDate(m_dateBox->text()); });
    m_timeBox->setChangeStep([this] {
        m_model.keepTimeCurrent();
        m_timeBox->setText(m_model.details().time);
    });
    connect(&m_model, &run::RunModel::detailsChanged, this, &DetailsWindow::showDetails);

    m_nextButton = m_controls.button(kNextButton);
    connect(m_nextButton, &QPushButton::clicked, this, &DetailsWindow::next);
    m_nextButton->setToolTip(QStringLiteral("キー: Enter"));

    // Enter presses "次" from every control.
    for (QWidget* control : {m_nameBox->widget(), m_birthDateBox->widget(), m_dateBox->widget(),
                             m_timeBox->widget(), static_cast<QWidget*>(m_nextButton)})
        platform::pressOnEnter(control, m_nextButton);

    showDetails();
}

void DetailsWindow::showForNextSubject() {
    // The window may have stood hidden, or open, since long before this save.
    m_model.showCurrentDateAndTime();
    show();
    raise();
    activateWindow();
    m_nameBox->widget()->setFocus();
}

void DetailsWindow::showDetails() {
    const run::SubjectDetails& details = m_model.details();
    m_nameBox->setText(details.name);
    m_birthDateBox->setText(details.birthDate);
    m_dateBox->setText(details.date);
    m_timeBox->setText(details.time);
}

void DetailsWindow::next() {
    run::AppendOutcome outcome = m_model.appendSubject();
    if (outcome.kind == run::AppendOutcome::Kind::ConfirmNameless) {
        if (!m_prompts.confirm(nextTitle(), namelessQuestion(outcome.path)))
            return; // declined: the boxes stay
        outcome = m_model.appendSubject(run::Nameless::Allowed);
    }
    if (!outcome) {
        // The boxes stay, so the subject can try again.
        m_prompts.inform(nextTitle(), appendOutcomeText(outcome));
        return;
    }
    // The next subject starts with the name.
    m_nameBox->widget()->setFocus();
}

} // namespace esp::windows
