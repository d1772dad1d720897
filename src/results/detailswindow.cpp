#include "results/detailswindow.h"

#include "platform/clock.h"
#include "platform/widgets/textbox.h"
#include "results/detailscontrols.h"
#include "results/resultsfile.h"
#include "results/session.h"

#include <QPushButton>

namespace esp::results {

DetailsWindow::DetailsWindow(Session& session, platform::Clock& clock, platform::Prompts& prompts,
                             QWidget* parent)
    : QWidget(parent), m_session(session), m_clock(clock), m_prompts(prompts),
      m_controls(platform::buildForm(this, detailsFormSpec(), detailsControlSpecs())) {
    m_nameBox = m_controls.box(kNameBox);
    m_birthDateBox = m_controls.box(kBirthDateBox);
    m_dateBox = m_controls.box(kDateBox);
    m_timeBox = m_controls.box(kTimeBox);

    m_timeBox->setChangeStep([this] { keepTimeCurrent(); });
    connect(m_controls.button(kNextButton), &QPushButton::clicked, this, &DetailsWindow::next);
}

void DetailsWindow::load() {
    emit trialWindowRequested();
    hide();
    const QDateTime now = m_clock.now();
    m_dateBox->setText(platform::shortDateText(now.date()));
    m_timeBox->setText(platform::timeText(now.time()));
}

void DetailsWindow::showForNextSubject() {
    show();
    raise();
    activateWindow();
    m_nameBox->widget()->setFocus();
}

void DetailsWindow::keepTimeCurrent() {
    // Whatever lands in the box is replaced by the current time; the second run finds the
    // same text and stops.
    m_timeBox->setText(platform::timeText(m_clock.now().time()));
}

void DetailsWindow::next() {
    if (!m_session.resultsPath.isEmpty()) {
        const DetailsValues values{m_nameBox->text(), m_birthDateBox->text(), m_dateBox->text(),
                                   m_timeBox->text()};
        // On failure the name stays, so the subject can try again.
        if (!appendDetails(m_session.resultsPath, values, m_prompts))
            return;
        m_nameBox->setText(QString());
    }
    emit graphWindowRequested();
}

} // namespace esp::results
