// The trial window, a view of the run. One trial runs inside the "Start" click:
//
//   start()                   the run begins a trial; runCycle() until a response arrives
//     runCycle()              the run's next counter; flash "×" and "○"; write the counter box
//       showCounterAndYield() counter box's change step: repaint and yield, so that the
//                             response buttons (respond) and the reaction timer (timerTick) run
//   showScoredTrial()         the run scores the trial; the boxes show its new state
//   pauseAfterTrial()         one second, yielding, with "Start" shown as not available
//
// The counter box yields from its change step because a new trial whose first counter shows what
// the box already holds must not yield in that first cycle: the flicker keeps its rhythm.

#include "windows/trialwindow.h"

#include "platform/numtext.h"
#include "platform/periodictimer.h"
#include "platform/prompts.h"
#include "platform/widgets/enterpresses.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/yield.h"
#include "run/runmodel.h"
#include "windows/runtext.h"
#include "windows/trialcontrols.h"
#include "windows/trialnotices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace esp::trial {

using platform::intText;
using platform::yieldEvents;

namespace {

constexpr int kTimerDesignPeriodMs = 30;

// A window-wide shortcut: it fires whichever box has the focus and types nothing into it. Held
// down, it fires once.
QShortcut* windowShortcut(QWidget* window, const char* key) {
    auto* shortcut =
        new QShortcut(QKeySequence(QString::fromLatin1(key), QKeySequence::PortableText), window);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    return shortcut;
}

QString keyText(const QShortcut& shortcut) {
    return shortcut.key().toString(QKeySequence::NativeText);
}

} // namespace

TrialWindow::TrialWindow(run::RunModel& model, platform::Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_model(model), m_prompts(prompts),
      m_controls(platform::buildForm(this, trialFormSpec(), trialControlSpecs())) {
    m_trialCountBox = m_controls.box(kTrialCountBox);
    m_probabilityBox = m_controls.box(kProbabilityBox);
    m_totalHitsBox = m_controls.box(kTotalHitsBox);
    m_counterBox = m_controls.box(kCounterBox);
    m_symbolBox = m_controls.box(kSymbolBox);
    m_crossHitsBox = m_controls.box(kCrossHitsBox);
    m_circleHitsBox = m_controls.box(kCircleHitsBox);
    m_recordBox = m_controls.box(kRecordBox);
    m_commentBox = m_controls.box(kCommentBox);
    m_fileNameBox = m_controls.box(kFileNameBox);
    m_degreeBox = m_controls.box(kDegreeBox);
    m_hitTimeBox = m_controls.box(kHitTimeBox);
    m_missTimeBox = m_controls.box(kMissTimeBox);
    m_reactionBox = m_controls.box(kReactionTimeBox);
    m_startButton = m_controls.button(kStartButton);

    m_timer = new QTimer(this);
    m_timer->setObjectName(kReactionTimer);
    m_timer->setInterval(kTimerDesignPeriodMs);
    connect(m_timer, &QTimer::timeout, this, &TrialWindow::timerTick);
    platform::setTimerPeriod(*m_timer, 0); // stopped until a cycle waits for a response

    connect(m_startButton, &QPushButton::clicked, this, &TrialWindow::start);
    connect(m_controls.button(kChanceButton), &QPushButton::clicked, this,
            [this] { m_model.workOutChance(); });
    QPushButton* saveButton = m_controls.button(kSaveButton);
    connect(saveButton, &QPushButton::clicked, this, &TrialWindow::save);
    connect(m_controls.button(kCrossButton), &QPushButton::clicked, this,
            [this] { respond(Response::Cross); });
    connect(m_controls.button(kCircleButton), &QPushButton::clicked, this,
            [this] { respond(Response::Circle); });
    addKey(kStartButton, kStartKey);
    addKey(kCrossButton, kCrossKey);
    addKey(kCircleButton, kCircleKey);
    addGraphKey();
    platform::pressOnEnter(m_fileNameBox->widget(), saveButton);

    m_counterBox->setChangeStep([this] { showCounterAndYield(); });
    // What the user types goes to the run as it is typed.
    m_commentBox->setChangeStep([this] { m_model.setComment(m_commentBox->text()); });
    m_fileNameBox->setChangeStep([this] { m_model.setFileName(m_fileNameBox->text()); });
    connect(&m_model, &run::RunModel::chanceChanged, this, &TrialWindow::showChance);
    connect(&m_model, &run::RunModel::sessionStarted, this, &TrialWindow::showTallies);
    connect(&m_model, &run::RunModel::depositChanged, this, &TrialWindow::showTitle);
    connect(&m_model, &run::RunModel::sessionFull, this, [this](int trials) {
        m_prompts.inform(windows::startTitle(), windows::sessionFullText(trials));
    });
    m_notices = new TrialNotices(m_model, this);
    showTitle();
}

void TrialWindow::showTitle() {
    // The experimenter sees, out of the subject's way, which plan the trials follow and how many
    // journal rows still wait for the lab server.
    QString title = QString::fromUtf8(trialFormSpec().caption);
    if (const std::optional<plan::StudyPlan>& plan = m_model.plan())
        title += QStringLiteral("　計画「%1」%2").arg(plan->study, plan->shortIdentity());
    if (const std::optional<qint64> waiting = m_model.rowsAwaitingDeposit();
        waiting && *waiting > 0)
        title += QStringLiteral("　（サーバーへ送る行 %1）").arg(*waiting);
    setWindowTitle(title);
}

bool TrialWindow::isTrialUnderWay() const {
    return m_model.trialUnderWay();
}

void TrialWindow::addKey(const char* buttonName, const char* key) {
    // It clicks the button itself, so a key takes exactly the path of a mouse click, guards
    // and all.
    QPushButton* button = m_controls.button(QString::fromLatin1(buttonName));
    QShortcut* shortcut = windowShortcut(this, key);
    connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    button->setToolTip(QStringLiteral("キー: %1").arg(keyText(*shortcut)));
}

void TrialWindow::addGraphKey() {
    QShortcut* shortcut = windowShortcut(this, kGraphKey);
    connect(shortcut, &QShortcut::activated, this, &TrialWindow::graphRequested);
    m_controls.button(kSaveButton)
        ->setToolTip(QStringLiteral("キー: Enter（ファイル名の欄で）\n"
                                    "記録したファイルのグラフをもう一度出す: %1")
                         .arg(keyText(*shortcut)));
}

void TrialWindow::closeEvent(QCloseEvent* event) {
    // Trials that are in no saved results file are asked about first.
    if (const std::optional<run::QuitQuestion> question = m_model.quitQuestion();
        question &&
        !m_prompts.confirm(windows::quitTitle(), windows::quitQuestionText(*question))) {
        event->ignore();
        return;
    }
    // A cycle or pause may be yielding below us: make it end so the program can quit.
    m_closing = true;
    platform::setTimerPeriod(*m_timer, 0);
    QWidget::closeEvent(event);
    emit closed();
}

void TrialWindow::showEvent(QShowEvent* event) {
    m_closing = false;
    QWidget::showEvent(event);
}

// ---- Cycle and responses ----

void TrialWindow::start() {
    if (!m_model.beginTrial())
        return; // a trial is under way: one never nests inside another
    while (m_model.awaitingResponse() && !m_closing)
        runCycle();
    if (m_closing) {
        platform::setTimerPeriod(*m_timer, 0);
        m_model.endTrial();
        return;
    }
    showScoredTrial();
    pauseAfterTrial();
    m_model.endTrial();
}

void TrialWindow::runCycle() {
    const qint16 counter = m_model.advanceCycle();
    platform::setTimerPeriod(*m_timer, kReactionTimerPeriodMs);

    m_symbolBox->setText(kMissMark);
    symbolPause();
    m_symbolBox->repaint();
    m_symbolBox->setText(kHitMark);
    symbolPause();
    m_symbolBox->repaint();

    m_counterBox->setText(intText(counter)); // runs showCounterAndYield()
}

void TrialWindow::showCounterAndYield() {
    m_counterBox->setText(intText(m_model.counter()));
    m_counterBox->repaint();
    yieldEvents();
}

void TrialWindow::respond(Response response) {
    if (!m_model.respond(response))
        return;
    platform::setTimerPeriod(*m_timer, 0);
    // The button's hit box shows a count at once; scoring writes the true one a moment later.
    platform::TextBox* box = response == Response::Cross ? m_crossHitsBox : m_circleHitsBox;
    if (const std::optional<QString> provisional = m_model.provisionalHitsText(response))
        box->setText(*provisional);
    box->repaint();
    yieldEvents();
}

void TrialWindow::timerTick() {
    m_model.tick();
    m_reactionBox->setText(m_model.reactionTimeText());
    m_reactionBox->repaint();
}

// ---- Scoring and record ----

void TrialWindow::showScoredTrial() {
    const run::Trial& trial = m_model.scoreTrial();
    const TrialTally& tally = m_model.tally();
    m_symbolBox->setText(trial.target == kCrossLetter ? kMissMark : kHitMark);
    m_symbolBox->repaint();
    m_probabilityBox->setText(m_model.probabilityText());
    m_degreeBox->setText(m_model.degreeText());
    m_totalHitsBox->setText(tally.totalHitsText());
    if (trial.hit())
        m_hitTimeBox->setText(tally.hitTimeText());
    m_crossHitsBox->setText(tally.crossHitsText());
    m_circleHitsBox->setText(tally.circleHitsText());
    m_circleHitsBox->repaint();
    m_trialCountBox->setText(tally.trialCountText());
    if (!trial.hit())
        m_missTimeBox->setText(tally.missTimeText());
    m_recordBox->setText(m_model.record());
}

void TrialWindow::pauseAfterTrial() {
    // "Start" is not taken during the pause; the subject sees so. Disabling it moves the focus
    // on, so a subject who pressed it with the keyboard gets the focus back afterwards.
    const bool hadFocus = m_startButton->hasFocus();
    m_startButton->setEnabled(false);
    QWidget* movedTo = QApplication::focusWidget();
    while (!m_closing && !m_model.pauseOver()) {
        yieldEvents();
        m_model.restDuringPause();
    }
    m_startButton->setEnabled(true);
    if (hadFocus && QApplication::focusWidget() == movedTo)
        m_startButton->setFocus();
}

void TrialWindow::showTallies() {
    const TrialTally& tally = m_model.tally();
    m_trialCountBox->setText(tally.trialCountText());
    m_totalHitsBox->setText(tally.totalHitsText());
    m_crossHitsBox->setText(tally.crossHitsText());
    m_circleHitsBox->setText(tally.circleHitsText());
    m_hitTimeBox->setText(tally.hitTimeText());
    m_missTimeBox->setText(tally.missTimeText());
    m_recordBox->setText(m_model.record());
    m_probabilityBox->setText(m_model.probabilityText());
    m_degreeBox->setText(m_model.degreeText());
}

// ---- Chance probability and saving ----

void TrialWindow::showChance() {
    m_probabilityBox->setText(m_model.probabilityText());
    m_degreeBox->setText(m_model.degreeText());
    platform::repaintNow(this);
}

void TrialWindow::save() {
    // A saved file brings up the details window (the program connects that).
    run::SaveOutcome outcome = m_model.save();
    if (outcome.kind == run::SaveOutcome::Kind::ConfirmOverwrite) {
        if (!m_prompts.confirm(windows::saveTitle(), windows::overwriteQuestion(outcome.path)))
            return;
        outcome = m_model.save(results::Overwrite::Allowed);
    }
    if (const QString said = windows::saveOutcomeText(outcome); !said.isEmpty())
        m_prompts.inform(windows::saveTitle(), said);
}

} // namespace esp::trial
