// The trial window. One trial runs as a chain of steps, most of them inside the "Start" click:
//
//   start()              "Start": reset, draw the counter's start, then loop runCycle()
//   runCycle()           advance the counter, flash "×" and "○", write the counter box
//     showCounterAndYield()   counter box's change step: repaint and yield, so that the
//                             response buttons and the reaction timer (timerTick) run here
//   respondCross/Circle  a response button: note the guess, stop the timer; the loop ends
//   score()              reveal the target, add the trial to the tally, empty the chance
//                        figures (they belong to the earlier count), write the boxes:
//     showHitTime()           total-hits box's change step: the hit average, on a hit
//     recordTrialAndPause()   trial-count box's change step: the miss average, the record
//                             triplet, the mark history, the journal row (written to disk),
//                             then the one-second pause (yielding)
//
// The steps run from box writes because that is when the boxes' change steps run; the order of
// writes in score() is therefore the order of the chain.

#include "trial/trialwindow.h"

#include "platform/clock.h"
#include "platform/numtext.h"
#include "platform/periodictimer.h"
#include "platform/random.h"
#include "platform/widgets/prompts.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/yield.h"
#include "results/resultsfile.h"
#include "results/session.h"
#include "stats/chance.h"
#include "trial/journal.h"
#include "trial/scoring.h"
#include "trial/trialcontrols.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace esp::trial {

using platform::doubleText;
using platform::intText;
using platform::singleText;
using platform::yieldEvents;

namespace {

constexpr int kTimerDesignPeriodMs = 30;

// Sets a flag for the lifetime of a scope.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

} // namespace

TrialWindow::TrialWindow(results::Session& session, platform::Clock& clock,
                         platform::RandomSource& random, platform::Prompts& prompts,
                         TrialJournal* journal, QWidget* parent)
    : QWidget(parent), m_session(session), m_clock(clock), m_random(random), m_prompts(prompts),
      m_journal(journal),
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

    m_timer = new QTimer(this);
    m_timer->setObjectName(kReactionTimer);
    m_timer->setInterval(kTimerDesignPeriodMs);
    connect(m_timer, &QTimer::timeout, this, &TrialWindow::timerTick);

    connect(m_controls.button(kStartButton), &QPushButton::clicked, this, &TrialWindow::start);
    connect(m_controls.button(kChanceButton), &QPushButton::clicked, this,
            &TrialWindow::showChance);
    connect(m_controls.button(kSaveButton), &QPushButton::clicked, this, &TrialWindow::save);
    connect(m_controls.button(kCrossButton), &QPushButton::clicked, this,
            &TrialWindow::respondCross);
    connect(m_controls.button(kCircleButton), &QPushButton::clicked, this,
            &TrialWindow::respondCircle);
    addKey(kStartButton, kStartKey);
    addKey(kCrossButton, kCrossKey);
    addKey(kCircleButton, kCircleKey);
    // Change steps: each runs when its box's text actually changes (see the chain above).
    m_counterBox->setChangeStep([this] { showCounterAndYield(); });
    m_totalHitsBox->setChangeStep([this] { showHitTime(); });
    m_trialCountBox->setChangeStep([this] { recordTrialAndPause(); });
    m_fileNameBox->setChangeStep([this] { followFileName(); });

    load();
}

void TrialWindow::addKey(const char* buttonName, const char* key) {
    // A window-wide shortcut: it fires whichever box has the focus and types nothing into it.
    // It clicks the button itself, so a key takes exactly the path of a mouse click, guards
    // and all. Held down, it presses once.
    QPushButton* button = m_controls.button(QString::fromLatin1(buttonName));
    const QKeySequence sequence(QString::fromLatin1(key), QKeySequence::PortableText);
    auto* shortcut = new QShortcut(sequence, this);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    button->setToolTip(QStringLiteral("キー: %1").arg(sequence.toString(QKeySequence::NativeText)));
}

void TrialWindow::load() {
    platform::setTimerPeriod(*m_timer, 0);
}

void TrialWindow::closeEvent(QCloseEvent* event) {
    // A cycle or pause may be yielding below us: make it end so the program can quit.
    m_closing = true;
    platform::setTimerPeriod(*m_timer, 0);
    QWidget::closeEvent(event);
}

void TrialWindow::showEvent(QShowEvent* event) {
    m_closing = false;
    QWidget::showEvent(event);
}

void TrialWindow::followFileName() {
    m_session.resultsPath = m_fileNameBox->text();
}

// ---- Cycle and responses ----

void TrialWindow::start() {
    // Yielding lets "Start" be pressed again mid-trial; a trial never nests inside another.
    if (m_trialUnderWay)
        return;
    FlagScope underWay(m_trialUnderWay);

    m_reactionTime = 0;
    m_response = Response::None;
    m_cycleCounter = 0;
    m_random.reseed();
    m_cycleCounter = initialCounter(m_random.draw());
    m_cycleStartSeconds = m_clock.monotonicSeconds();

    {
        FlagScope cycling(m_cycling);
        while (m_response == Response::None && !m_closing)
            runCycle();
    }
    if (m_closing) {
        platform::setTimerPeriod(*m_timer, 0);
        return;
    }
    score();
}

void TrialWindow::runCycle() {
    m_cycleCounter = nextCounter(m_cycleCounter);
    platform::setTimerPeriod(*m_timer, kReactionTimerPeriodMs);

    m_symbolBox->setText(kMissMark);
    symbolPause();
    m_symbolBox->repaint();
    m_symbolBox->setText(kHitMark);
    symbolPause();
    m_symbolBox->repaint();

    m_counterBox->setText(intText(m_cycleCounter)); // runs showCounterAndYield()
}

void TrialWindow::showCounterAndYield() {
    m_counterBox->setText(intText(m_cycleCounter));
    m_counterBox->repaint();
    yieldEvents();
}

void TrialWindow::respondCross() {
    // Only a cycle waiting for its response takes one: no stray or second response.
    if (!m_cycling || m_response != Response::None)
        return;
    m_response = Response::Cross;
    m_responseSeconds = m_clock.monotonicSeconds();
    m_guessLetter = guessLetter(m_response);
    platform::setTimerPeriod(*m_timer, 0);
    if (const std::optional<QString> provisional = m_tally.provisionalCrossHitsText())
        m_crossHitsBox->setText(*provisional);
    m_crossHitsBox->repaint();
    yieldEvents();
}

void TrialWindow::respondCircle() {
    if (!m_cycling || m_response != Response::None)
        return;
    m_response = Response::Circle;
    m_responseSeconds = m_clock.monotonicSeconds();
    m_guessLetter = guessLetter(m_response);
    m_circleHitsBox->setText(m_tally.provisionalCircleHitsText());
    m_circleHitsBox->repaint();
    platform::setTimerPeriod(*m_timer, 0);
    yieldEvents();
}

void TrialWindow::timerTick() {
    // The reaction time is nominal: each tick adds 0.05 s however late it comes, so the figures
    // mean the same on a slow machine as on a fast one.
    m_reactionTime = tickReactionTime(m_reactionTime);
    m_reactionBox->setText(reactionTimeText(m_reactionTime, m_cycleCounter));
    m_reactionBox->repaint();
}

// ---- Scoring and record ----

void TrialWindow::score() {
    m_targetLetter = targetForCounter(m_cycleCounter);
    m_symbolBox->setText(m_targetLetter == kCrossLetter ? kMissMark : kHitMark);
    m_symbolBox->repaint();
    m_tally.addTrial(m_response, m_targetLetter, m_reactionTime);
    // A chance figure worked out before this trial no longer fits the tally: it must neither
    // stay on screen nor be saved beside the new count. The button works it out afresh.
    m_chanceProbability.reset();
    m_probabilityBox->setText(QString());
    m_degreeBox->setText(QString());

    m_totalHitsBox->setText(m_tally.totalHitsText()); // runs showHitTime()
    m_crossHitsBox->setText(m_tally.crossHitsText());
    m_circleHitsBox->setText(m_tally.circleHitsText());
    m_circleHitsBox->repaint();
    m_trialCountBox->setText(m_tally.trialCountText()); // runs recordTrialAndPause()
}

void TrialWindow::showHitTime() {
    // The total also changes from empty to "0" on a first miss; only a hit has a new average.
    if (m_guessLetter != m_targetLetter)
        return;
    m_hitTimeBox->setText(m_tally.hitTimeText());
}

void TrialWindow::recordTrialAndPause() {
    const QString mark = markFor(m_guessLetter, m_targetLetter);
    if (mark == kMissMark)
        m_missTimeBox->setText(m_tally.missTimeText());
    m_recordBox->setText(m_recordBox->text() + recordTriplet(m_guessLetter, m_targetLetter));
    m_session.markHistory += mark;
    journalTrial();
    pauseAfterTrial();
}

void TrialWindow::journalTrial() {
    if (!m_journal)
        return;
    const JournalRow row{m_tally.trials(),
                         m_clock.now(),
                         m_response,
                         m_targetLetter,
                         m_cycleCounter,
                         m_reactionTime,
                         qRound64((m_responseSeconds - m_cycleStartSeconds) * 1000)};
    const TrialJournal::Outcome outcome = m_journal->record(row);
    if (outcome.ok || m_journalFailureShown)
        return;
    // Said once: the test itself goes on, and the results can still be saved as ever.
    m_journalFailureShown = true;
    m_prompts.inform(QStringLiteral("試行の記録"),
                     QStringLiteral("試行ごとの記録を「%1」に書けませんでした。\n%2\n"
                                    "テストはこのまま続けられます。結果は「記録する」で"
                                    "保存してください。")
                         .arg(QDir::toNativeSeparators(m_journal->folder()), outcome.reason));
}

void TrialWindow::pauseAfterTrial() {
    const double start = m_clock.monotonicSeconds();
    while (!m_closing && m_clock.monotonicSeconds() < start + kPauseAfterTrialSeconds) {
        yieldEvents();
        m_clock.rest();
    }
}

// ---- Chance probability and saving ----

void TrialWindow::showChance() {
    const double probability = stats::chanceOf(m_tally.trials(), m_tally.hits()).probability;
    m_chanceProbability = probability;
    m_probabilityBox->setText(doubleText(probability));
    m_degreeBox->setText(doubleText(stats::psychicDegree(probability)));
    platform::repaintNow(this);
}

void TrialWindow::save() {
    m_session.resultsPath = m_fileNameBox->text();
    const results::ResultsValues values{m_trialCountBox->text(),  m_totalHitsBox->text(),
                                        m_probabilityBox->text(), m_degreeBox->text(),
                                        m_recordBox->text(),      m_hitTimeBox->text(),
                                        m_missTimeBox->text(),    m_commentBox->text()};
    if (!results::saveResults(m_session.resultsPath, values, m_prompts))
        return;
    m_session.savedPath = m_session.resultsPath;
    emit detailsRequested();
}

} // namespace esp::trial
