#include "results/detailswindow.h"

#include "app/sharedstate.h"
#include "platform/clock.h"
#include "platform/textbox.h"
#include "results/resultsfile.h"

#include <QPushButton>

namespace esp::results {

DetailsWindow::DetailsWindow(app::SharedState& shared, platform::Clock& clock,
                             platform::Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_shared(shared), m_clock(clock), m_prompts(prompts),
      m_controls(platform::buildForm(this, detailsFormSpec(), detailsControlSpecs())) {
    m_nameBox = m_controls.box(QStringLiteral("Text1"));
    m_birthDateBox = m_controls.box(QStringLiteral("Text2"));
    m_dateBox = m_controls.box(QStringLiteral("Text3"));
    m_timeBox = m_controls.box(QStringLiteral("Text5"));

    m_timeBox->setChangeStep([this] { keepTimeCurrent(); });
    connect(m_controls.button(QStringLiteral("Command1")), &QPushButton::clicked, this,
            &DetailsWindow::next);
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
    if (!m_shared.resultsPath.isEmpty()) {
        const DetailsValues values{m_nameBox->text(), m_birthDateBox->text(), m_dateBox->text(),
                                   m_timeBox->text()};
        // On failure the name stays, so the subject can try again.
        if (!appendDetails(m_shared.resultsPath, values, m_prompts))
            return;
        m_nameBox->setText(QString());
    }
    emit graphWindowRequested();
}

} // namespace esp::results
