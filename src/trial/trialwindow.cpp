#include "trial/trialwindow.h"

#include "platform/clock.h"
#include "platform/numtext.h"
#include "platform/periodictimer.h"
#include "platform/random.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/yield.h"
#include "results/resultsfile.h"
#include "results/session.h"
#include "stats/chance.h"
#include "trial/scoring.h"
#include "trial/trialcontrols.h"

#include <QCloseEvent>
#include <QPushButton>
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
                         QWidget* parent)
    : QWidget(parent), m_session(session), m_clock(clock), m_random(random), m_prompts(prompts),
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
    m_counterBox->setChangeStep([this] { counterBoxChanged(); });
    m_totalHitsBox->setChangeStep([this] { totalHitsChanged(); });
    m_trialCountBox->setChangeStep([this] { trialCountChanged(); });
    m_fileNameBox->setChangeStep([this] { fileNameChanged(); });

    load();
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

void TrialWindow::fileNameChanged() {
    m_session.resultsPath = m_fileNameBox->text();
}

// ---- Cycle and responses ----

void TrialWindow::start() {
    // Yielding lets "Start" be pressed again mid-trial; a trial never nests inside another.
    if (m_trialUnderWay)
        return;
    FlagScope underWay(m_trialUnderWay);

    m_reactionTime = 0;
    m_responseCode = 0;
    m_cycleCounter = 0;
    m_random.reseed();
    m_cycleCounter = initialCounter(m_random.draw());

    {
        FlagScope cycling(m_cycling);
        while (m_responseCode == 0 && !m_closing)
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

    m_counterBox->setText(intText(m_cycleCounter));
}

void TrialWindow::counterBoxChanged() {
    m_counterBox->setText(intText(m_cycleCounter));
    m_counterBox->repaint();
    yieldEvents();
}

void TrialWindow::respondCross() {
    // Only a cycle waiting for its response takes one: no stray or second response.
    if (!m_cycling || m_responseCode != 0)
        return;
    m_responseCode = 1;
    m_guessLetter = kCrossLetter;
    platform::setTimerPeriod(*m_timer, 0);
    if (!m_circleTargetSeen)
        m_crossHitsBox->setText(doubleText(m_crossHits + 1));
    m_crossHitsBox->repaint();
    yieldEvents();
}

void TrialWindow::respondCircle() {
    if (!m_cycling || m_responseCode != 0)
        return;
    m_responseCode = 2;
    m_guessLetter = kCircleLetter;
    m_circleHitsBox->setText(intText(m_circleHits.value_or(0) + 1));
    m_circleHitsBox->repaint();
    platform::setTimerPeriod(*m_timer, 0);
    yieldEvents();
}

void TrialWindow::timerTick() {
    m_reactionTime = tickReactionTime(m_reactionTime);
    m_reactionBox->setText(reactionTimeText(m_reactionTime, m_cycleCounter));
    m_reactionBox->repaint();
}

// ---- Scoring and record ----

void TrialWindow::score() {
    m_targetLetter = targetForCounter(m_cycleCounter);
    if (m_targetLetter == kCrossLetter) {
        m_symbolBox->setText(kMissMark);
        m_symbolBox->repaint();
        if (m_responseCode == 1)
            m_crossHits += 1;
    } else {
        m_circleTargetSeen = true;
        m_symbolBox->setText(kHitMark);
        m_symbolBox->repaint();
        if (m_responseCode == 2)
            m_circleHits = m_circleHits.value_or(0) + 1;
    }
    m_trialCount = m_trialCount.value_or(0) + 1;

    m_totalHitsBox->setText(doubleText(m_circleHits.value_or(0) + m_crossHits));
    m_crossHitsBox->setText(doubleText(m_crossHits));
    m_circleHitsBox->setText(m_circleHits ? intText(*m_circleHits) : QString());
    m_circleHitsBox->repaint();
    m_trialCountBox->setText(intText(*m_trialCount)); // records the trial and pauses
}

void TrialWindow::totalHitsChanged() {
    // The total also changes from empty to "0" on a first miss; only hits are sampled.
    if (m_guessLetter != m_targetLetter)
        return;
    m_hitTimeCount += 1;
    m_hitTimeSum += m_reactionTime;
    m_hitTimeBox->setText(singleText(m_hitTimeSum / m_hitTimeCount));
}

void TrialWindow::trialCountChanged() {
    const QString mark = markFor(m_guessLetter, m_targetLetter);
    if (mark == kMissMark) {
        m_missCount += 1;
        m_missTimeSum += m_reactionTime;
        m_missTimeBox->setText(singleText(m_missTimeSum / m_missCount));
    }
    m_recordBox->setText(m_recordBox->text() + recordTriplet(m_guessLetter, m_targetLetter));
    m_session.markHistory += mark;
    pauseAfterTrial();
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
    const float hits = static_cast<float>(m_crossHits + m_circleHits.value_or(0));
    const double probability = stats::chanceOf(m_trialCount.value_or(0), hits).probability;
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
    if (results::saveResults(m_session.resultsPath, values, m_prompts))
        emit detailsRequested();
}

} // namespace esp::trial
