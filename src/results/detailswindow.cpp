#include "results/detailswindow.h"

#include "platform/clock.h"
#include "platform/widgets/prompts.h"
#include "platform/widgets/textbox.h"
#include "results/detailscontrols.h"
#include "results/resultsfile.h"
#include "results/session.h"

#include <QKeyEvent>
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
    m_nextButton = m_controls.button(kNextButton);
    connect(m_nextButton, &QPushButton::clicked, this, &DetailsWindow::next);
    m_nextButton->setToolTip(QStringLiteral("キー: Enter"));

    // Enter presses "次" from every control. The boxes would take it themselves (a new line, or
    // nothing), so it is caught before they see it. An input method that is composing text
    // keeps its Enter, which it takes before any control sees a key press.
    for (QWidget* control : {m_nameBox->widget(), m_birthDateBox->widget(), m_dateBox->widget(),
                             m_timeBox->widget(), static_cast<QWidget*>(m_nextButton)})
        control->installEventFilter(this);
}

bool DetailsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            modifiers == Qt::NoModifier) {
            if (!key->isAutoRepeat())
                m_nextButton->click(); // the same path as a mouse click
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DetailsWindow::load() {
    emit trialWindowRequested();
    hide();
    showCurrentDateAndTime();
}

void DetailsWindow::showForNextSubject() {
    // The window may have stood hidden, or open, since long before this save.
    showCurrentDateAndTime();
    show();
    raise();
    activateWindow();
    m_nameBox->widget()->setFocus();
}

void DetailsWindow::showCurrentDateAndTime() {
    const QDateTime now = m_clock.now();
    m_dateBox->setText(platform::shortDateText(now.date()));
    m_timeBox->setText(platform::timeText(now.time())); // runs keepTimeCurrent()
}

void DetailsWindow::keepTimeCurrent() {
    // Whatever lands in the box is replaced by the current time; the second run finds the
    // same text and stops.
    m_timeBox->setText(platform::timeText(m_clock.now().time()));
}

void DetailsWindow::next() {
    // Details go only beside the results line they belong to: into the file the last save
    // wrote, never into whatever name the trial window's box holds now.
    if (m_session.savedPath.isEmpty()) {
        m_prompts.inform(QStringLiteral("次"),
                         QStringLiteral("「記録する」で書いたファイルがないので、"
                                        "何も書き足しませんでした。\n"
                                        "結果を残すには、ファイル名を入れて"
                                        "「記録する」を押してください。"));
    } else {
        const DetailsValues values{m_nameBox->text(), m_birthDateBox->text(), m_dateBox->text(),
                                   m_timeBox->text()};
        // On failure the boxes stay, so the subject can try again.
        if (!appendDetails(m_session.savedPath, values, m_prompts))
            return;
        // Ready for the next subject: nothing of this one may carry over.
        m_nameBox->setText(QString());
        m_birthDateBox->setText(QString());
    }
    showCurrentDateAndTime();
    emit graphWindowRequested();
}

} // namespace esp::results
