#include "run/runmodel.h"

#include "deposit/depositsink.h"
#include "journal/journalformat.h"
#include "journal/journalwriter.h"
#include "platform/clock.h"
#include "platform/numtext.h"
#include "platform/prompts.h"
#include "platform/random.h"
#include "platform/textfile.h"
#include "results/resultsfile.h"
#include "results/resultsformat.h"
#include "results/resultsreader.h"
#include "stats/chance.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

namespace esp::run {

namespace {

// How long quitting waits for the journal's last rows to reach the disk.
constexpr std::chrono::seconds kFinishWait{3};

const QString kSaveTitle = QStringLiteral("記録する");
const QString kNextTitle = QStringLiteral("次");
const QString kJournalTitle = QStringLiteral("試行の記録");

} // namespace

RunModel::RunModel(platform::Clock& clock, platform::RandomSource& random,
                   platform::Prompts& prompts, journal::JournalWriter* journal, QString runId,
                   QObject* parent)
    : QObject(parent), m_clock(clock), m_random(random), m_prompts(prompts), m_journal(journal),
      m_runId(std::move(runId)), m_runStart(clock.now()) {
    m_details.date = platform::shortDateText(m_runStart.date());
    m_details.time = platform::timeText(m_runStart.time());
    if (!m_journal)
        return;
    connect(m_journal, &journal::JournalWriter::failed, this, [this](const QString& reason) {
        if (m_journalFailing)
            return;
        m_journalFailing = true;
        m_journalFailure = reason;
        // Not in the middle of a trial: the message waits until the trial is over.
        if (!m_underWay)
            announceJournalFailure();
    });
    connect(m_journal, &journal::JournalWriter::recovered, this,
            [this] { m_journalFailing = false; });
}

RunModel::~RunModel() = default;

void RunModel::followPlan(const plan::StudyPlan& plan) {
    m_plan = plan;
}

void RunModel::depositTo(deposit::DepositSink& sink) {
    m_deposit = &sink;
    sink.watchStatus(this, [this] { refreshDeposit(); });
    if (!m_journal)
        return;
    // Straight from the writing thread: the depositor takes the news without waiting.
    connect(
        m_journal, &journal::JournalWriter::rowsWritten, this,
        [this, journal = m_journal](qint64 rows) { m_deposit->rowsWritten(journal->path(), rows); },
        Qt::DirectConnection);
}

void RunModel::refreshDeposit() {
    if (!m_deposit)
        return;
    const deposit::DepositStatus status = m_deposit->status();
    if (status.waiting != m_depositWaiting) {
        m_depositWaiting = status.waiting;
        emit depositChanged();
    }
    if (status.problem == deposit::Problem::None) {
        m_depositProblemSaid = false; // the next trouble is said again
        return;
    }
    // One message, however long the trouble lasts: the trials go on here meanwhile.
    if (m_depositProblemSaid)
        return;
    m_depositProblemSaid = true;
    sayWhenIdle(QStringLiteral("研究室のサーバー"),
                deposit::stationMessage(status.problem, status.detail) +
                    QStringLiteral("\n試行はこのまま続けられます。記録はこの"
                                   "コンピューターに残り、つながりしだい預けます。"));
}

std::optional<qint64> RunModel::rowsAwaitingDeposit() const {
    if (!m_deposit)
        return std::nullopt;
    return m_depositWaiting;
}

int RunModel::sessionTrials() const {
    return int(m_trials.size()) - (m_sessionFirstTrial - 1);
}

int RunModel::sessionTrialsLeft() const {
    return m_plan ? m_plan->trialsPerSession - sessionTrials() : 0;
}

std::pair<int, int> RunModel::sessionRange() const {
    if (sessionTrials() <= 0)
        return {0, 0};
    return {m_sessionFirstTrial, m_trials.back().number};
}

// ---- The trial under way ----

bool RunModel::beginTrial() {
    // Yielding lets "Start" be pressed again mid-trial; a trial never nests inside another.
    if (m_underWay)
        return false;
    if (m_plan && sessionTrialsLeft() <= 0) {
        m_prompts.inform(QStringLiteral("Start"),
                         QStringLiteral("この人のセッションは、計画どおり %1 試行で終わりました。\n"
                                        "「記録する」で結果を記録してから、「次」で次の人に"
                                        "進んでください。")
                             .arg(m_plan->trialsPerSession));
        return false;
    }
    m_underWay = true;
    m_awaiting = true;
    m_reactionTime = 0;
    m_response = trial::Response::None;
    m_random.reseed();
    m_counter = trial::initialCounter(m_random.draw());
    m_cycleStartSeconds = m_clock.monotonicSeconds();
    return true;
}

qint16 RunModel::advanceCycle() {
    m_counter = trial::nextCounter(m_counter);
    return m_counter;
}

bool RunModel::respond(trial::Response response) {
    // Only a cycle waiting for its response takes one: no stray or second response.
    if (!m_awaiting || response == trial::Response::None)
        return false;
    m_response = response;
    m_awaiting = false;
    m_responseSeconds = m_clock.monotonicSeconds();
    return true;
}

void RunModel::tick() {
    // The reaction time is nominal: each tick adds 0.05 s however late it comes, so the figures
    // mean the same on a slow machine as on a fast one.
    m_reactionTime = trial::tickReactionTime(m_reactionTime);
}

QString RunModel::reactionTimeText() const {
    return trial::reactionTimeText(m_reactionTime, m_counter);
}

std::optional<QString> RunModel::provisionalHitsText(trial::Response response) const {
    if (response == trial::Response::Cross)
        return m_tally.provisionalCrossHitsText();
    return m_tally.provisionalCircleHitsText();
}

const Trial& RunModel::scoreTrial() {
    Trial trial;
    trial.number = int(m_trials.size()) + 1;
    trial.guess = m_response;
    trial.target = trial::targetForCounter(m_counter);
    trial.counter = m_counter;
    trial.shownReaction = m_reactionTime;
    trial.measuredReactionMs = qRound64((m_responseSeconds - m_cycleStartSeconds) * 1000);
    trial.time = m_clock.now();

    m_tally.addTrial(trial.guess, trial.target, trial.shownReaction);
    // A chance figure worked out before this trial no longer fits the tally: it must neither
    // stay on screen nor be saved beside the new count.
    m_probabilityText.clear();
    m_degreeText.clear();
    m_record += trial::recordTriplet(trial.guessLetter(), trial.target);
    m_markHistory += trial.mark();
    m_trials.push_back(trial);

    journal::Row row;
    row.event = journal::Event::Trial;
    row.time = trial.time;
    row.session = m_session;
    row.trial = trial.number;
    row.guess = trial.guessLetter();
    row.target = trial.target;
    row.counter = trial.counter;
    row.shownReaction = trial.shownReaction;
    row.measuredReactionMs = trial.measuredReactionMs;
    journal(std::move(row));

    m_awaiting = false;
    m_pauseStartSeconds = m_clock.monotonicSeconds();
    return m_trials.back();
}

bool RunModel::pauseOver() const {
    return m_clock.monotonicSeconds() >= m_pauseStartSeconds + trial::kPauseAfterTrialSeconds;
}

void RunModel::restDuringPause() {
    m_clock.rest();
}

void RunModel::endTrial() {
    m_underWay = false;
    m_awaiting = false;
    if (!m_journalFailure.isEmpty())
        announceJournalFailure();
    sayWaitingMessages();
}

// ---- Figures ----

void RunModel::workOutChance() {
    const double probability = stats::chanceOf(m_tally.trials(), m_tally.hits()).probability;
    m_probabilityText = platform::doubleText(probability);
    m_degreeText = platform::doubleText(stats::psychicDegree(probability));
    emit chanceChanged();
}

// ---- Saving ----

bool RunModel::save() {
    if (m_fileName.isEmpty()) {
        m_prompts.inform(kSaveTitle,
                         QStringLiteral("「記録するファイル名」にファイル名が入っていないので、"
                                        "記録できません。\nファイル名を入れてから、もう一度"
                                        "「記録する」を押してください。"));
        return false;
    }
    // Rows the journal could not write yet are tried again here: a save is a moment the user
    // expects everything to be kept.
    if (m_journal)
        m_journal->retry();
    // The figures saved are those of the trials saved, as the button would show them.
    if (m_probabilityText.isEmpty())
        workOutChance();

    const results::ResultsValues values{m_tally.trialCountText(),
                                        m_tally.totalHitsText(),
                                        m_probabilityText,
                                        m_degreeText,
                                        m_record,
                                        m_tally.hitTimeText(),
                                        m_tally.missTimeText(),
                                        m_comment};
    if (!results::saveResults(m_fileName, values, m_prompts))
        return false;

    SavedFile file;
    file.path = m_fileName;
    std::tie(file.firstTrial, file.lastTrial) = sessionRange();
    m_lastSavedTrial = std::max(m_lastSavedTrial, file.lastTrial);
    m_saved = file;

    journal::Row row = rowNow(journal::Event::Save);
    row.file = QFileInfo(file.path).absoluteFilePath();
    row.firstTrial = file.firstTrial;
    row.lastTrial = file.lastTrial;
    journal(std::move(row));

    // The graph must never show a file as it was before this save wrote it.
    if (m_shown.source != ShownFile::Source::None &&
        QFileInfo(m_shown.path) == QFileInfo(file.path))
        readShownFile(ShownFile::Source::Saved, file.path);
    emit saved();
    return true;
}

int RunModel::unsavedTrials() const {
    return int(m_trials.size()) - m_lastSavedTrial;
}

// ---- The subject's details ----

void RunModel::setName(const QString& name) {
    m_details.name = name;
}

void RunModel::setBirthDate(const QString& birthDate) {
    m_details.birthDate = birthDate;
}

void RunModel::setDate(const QString& date) {
    m_details.date = date;
}

void RunModel::keepTimeCurrent() {
    const QString now = platform::timeText(m_clock.now().time());
    if (now == m_details.time)
        return;
    m_details.time = now;
    emit detailsChanged();
}

void RunModel::showCurrentDateAndTime() {
    const QDateTime now = m_clock.now();
    m_details.date = platform::shortDateText(now.date());
    m_details.time = platform::timeText(now.time());
    emit detailsChanged();
}

bool RunModel::appendSubject() {
    // Details go only beside the results line they belong to: into the file the last save
    // wrote, never into whatever name the file-name box holds now.
    if (!m_saved) {
        m_prompts.inform(kNextTitle, QStringLiteral("「記録する」で書いたファイルがないので、"
                                                    "何も書き足しませんでした。\n"
                                                    "結果を残すには、ファイル名を入れて"
                                                    "「記録する」を押してください。"));
        return false;
    }
    if (m_details.name.isEmpty() &&
        !m_prompts.confirm(kNextTitle, QStringLiteral("「お名前」が入っていません。\n"
                                                      "名前のないまま「%1」に書き足しますか？")
                                           .arg(platform::shownFileName(m_saved->path))))
        return false;

    const results::DetailsValues values{m_details.name, m_details.birthDate, m_details.date,
                                        m_details.time};
    // On failure the details stay, so the subject can try again.
    if (!results::appendDetails(m_saved->path, values, m_prompts))
        return false;

    journal::Row row = rowNow(journal::Event::Subject);
    row.file = QFileInfo(m_saved->path).absoluteFilePath();
    row.subject = m_details.name;
    row.firstTrial = m_saved->firstTrial;
    row.lastTrial = m_saved->lastTrial;
    journal(std::move(row));
    if (m_plan)
        endSession();
    ++m_session;

    // Ready for the next subject: nothing of this one may carry over.
    m_details.name.clear();
    m_details.birthDate.clear();
    showCurrentDateAndTime();
    readShownFile(ShownFile::Source::Saved, m_saved->path);
    emit subjectAppended();
    if (m_plan) {
        // Each subject's session stands alone: the next starts from nothing.
        m_tally = trial::TrialTally();
        m_record.clear();
        m_probabilityText.clear();
        m_degreeText.clear();
        m_sessionFirstTrial = int(m_trials.size()) + 1;
        emit sessionStarted();
    }
    return true;
}

// ---- The file the graph window shows ----

bool RunModel::showSavedFile() {
    if (m_saved) {
        readShownFile(ShownFile::Source::Saved, m_saved->path);
        return true;
    }
    if (m_shown.source != ShownFile::Source::None)
        return true;
    m_prompts.inform(QStringLiteral("グラフ"),
                     QStringLiteral("まだ「記録する」で結果を記録していないので、"
                                    "グラフに出すファイルがありません。"));
    return false;
}

bool RunModel::openFile(const QString& path) {
    results::ResultsText file = results::readResultsText(path);
    if (!file.ok) {
        m_prompts.inform(QStringLiteral("別のファイル"),
                         QStringLiteral("「%1」を読み込めませんでした。\n%2")
                             .arg(platform::shownFileName(path), file.reason));
        return false;
    }
    showFile(ShownFile::Source::Other, path, std::move(file));
    return true;
}

void RunModel::readShownFile(ShownFile::Source source, const QString& path) {
    showFile(source, path, results::readResultsText(path));
}

void RunModel::showFile(ShownFile::Source source, const QString& path, results::ResultsText file) {
    ShownFile shown;
    shown.source = source;
    shown.path = path;
    shown.read = file.ok;
    if (file.ok) {
        const results::RecordMarks record = results::readRecordMarks(file.text);
        shown.marks = record.marks;
        shown.cut = record.cut;
        shown.text = std::move(file.text);
    } else {
        shown.text = QStringLiteral("結果のファイル「%1」を読み込めませんでした。\n%2")
                         .arg(platform::shownFileName(path), file.reason);
    }
    m_shown = std::move(shown);
    emit shownFileChanged();
}

// ---- Quitting ----

bool RunModel::mayQuit() {
    const int unsaved = unsavedTrials();
    if (unsaved <= 0)
        return true;
    const QString kept =
        m_journal ? QStringLiteral("これらの試行は、試行ごとの記録「%1」に残っています。\n")
                        .arg(journalPlace())
                  : QStringLiteral("終わると、これらの試行は残りません。\n");
    return m_prompts.confirm(
        QStringLiteral("終了"),
        QStringLiteral("「記録する」で結果ファイルに記録していない試行が %1 回あります。\n%2"
                       "このまま終わりますか？")
            .arg(unsaved)
            .arg(kept));
}

void RunModel::finish() {
    // A session left before its last trial stays in the journal, said to be incomplete.
    if (m_plan && sessionTrials() > 0)
        endSession();
    if (!m_journal || m_journal->flush(kFinishWait))
        return;
    m_prompts.inform(kJournalTitle,
                     QStringLiteral("試行ごとの記録のうち %1 行を、「%2」に書けないまま終わります。"
                                    "\nディスクの空きと、フォルダに書き込めるかを確かめて"
                                    "ください。")
                         .arg(m_journal->unwritten())
                         .arg(journalPlace()));
}

// ---- The journal ----

void RunModel::journal(journal::Row row) {
    if (!m_journal)
        return;
    // The run's own row opens the file, at its first trial or save: a run that does nothing
    // leaves no file. The chain starts from the plan, the run's id and its start.
    const QString plan = m_plan ? m_plan->identity : QString();
    if (!m_chain) {
        journal::Row run;
        run.event = journal::Event::Run;
        run.time = m_runStart;
        run.run = m_runId;
        run.plan = plan;
        m_chain.emplace(journal::Chain::seed(plan, m_runId, journal::journalTime(m_runStart)));
        m_journal->append(journal::line(run, *m_chain));
    }
    row.run = m_runId;
    m_journal->append(journal::line(row, *m_chain));
}

void RunModel::endSession() {
    journal::Row row = rowNow(journal::Event::Session);
    std::tie(row.firstTrial, row.lastTrial) = sessionRange();
    row.subject =
        sessionTrialsLeft() <= 0 ? QStringLiteral("complete") : QStringLiteral("incomplete");
    journal(std::move(row));
}

journal::Row RunModel::rowNow(journal::Event event) {
    journal::Row row;
    row.event = event;
    row.time = m_clock.now();
    row.session = m_session;
    return row;
}

QString RunModel::journalPlace() const {
    return platform::shownFileName(m_journal->path());
}

void RunModel::sayWhenIdle(const QString& title, const QString& text) {
    m_waitingMessages.append({title, text});
    if (!m_underWay)
        sayWaitingMessages();
}

void RunModel::sayWaitingMessages() {
    while (!m_waitingMessages.isEmpty()) {
        const auto [title, text] = m_waitingMessages.takeFirst();
        m_prompts.inform(title, text);
    }
}

void RunModel::announceJournalFailure() {
    const QString reason = std::exchange(m_journalFailure, QString());
    // Said once: the test itself goes on, and the rows are written once writing works again.
    m_prompts.inform(kJournalTitle,
                     QStringLiteral("試行ごとの記録を「%1」に書けませんでした。\n%2\n"
                                    "書けなかった試行は覚えておき、書けるようになりしだい"
                                    "書きます。テストはこのまま続けられます。結果は"
                                    "「記録する」で保存してください。")
                         .arg(journalPlace(), reason));
}

} // namespace esp::run
