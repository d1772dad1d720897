#include "run/runmodel.h"

#include "deposit/depositsink.h"
#include "journal/journalformat.h"
#include "journal/journalwriter.h"
#include "platform/clock.h"
#include "platform/numtext.h"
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

} // namespace

RunModel::RunModel(platform::Clock& clock, platform::RandomSource& random,
                   journal::JournalWriter* journal, QString runId, QObject* parent)
    : QObject(parent), m_clock(clock), m_journal(journal), m_runId(std::move(runId)),
      m_runStart(clock.now()), m_engine(*this, clock, random) {
    m_details.date = platform::shortDateText(m_runStart.date());
    m_details.time = platform::timeText(m_runStart.time());
    if (!m_journal)
        return;
    connect(m_journal, &journal::JournalWriter::failed, this, &RunModel::journalFailed);
    connect(m_journal, &journal::JournalWriter::recovered, this, &RunModel::journalRecovered);
}

RunModel::~RunModel() = default;

void RunModel::followPlan(const plan::StudyPlan& plan) {
    m_plan = plan;
}

void RunModel::depositTo(deposit::DepositSink& sink) {
    m_deposit = &sink;
    sink.watchStatus(this, [this] { refreshDeposit(); });
    refreshDeposit(); // an address libpq cannot read is trouble from the start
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
    // One outage, however long the trouble lasts and whatever its cause meanwhile: the trials go
    // on here, and it ends once the server takes rows again.
    const bool troubled = status.problem != deposit::Problem::None;
    const bool lasting = m_depositOutage && !m_depositOutage->over();
    if (troubled && !lasting) {
        Outage outage;
        outage.sink = Outage::Sink::LabServer;
        outage.began = m_clock.now();
        outage.depositProblem = status.problem;
        outage.detail = status.detail;
        m_depositOutage = outage;
        emit outageBegan(Outage::Sink::LabServer);
    } else if (troubled && (status.problem != m_depositOutage->depositProblem ||
                            status.detail != m_depositOutage->detail)) {
        m_depositOutage->depositProblem = status.problem;
        m_depositOutage->detail = status.detail;
        emit outageChanged(Outage::Sink::LabServer);
    } else if (!troubled && lasting) {
        m_depositOutage->ended = m_clock.now();
        emit outageEnded(Outage::Sink::LabServer);
    }
}

std::optional<qint64> RunModel::rowsAwaitingDeposit() const {
    if (!m_deposit)
        return std::nullopt;
    return m_depositWaiting;
}

const std::optional<Outage>& RunModel::outage(Outage::Sink sink) const {
    return sink == Outage::Sink::Journal ? m_journalOutage : m_depositOutage;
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
    if (m_underWay)
        return false;
    if (m_plan && sessionTrialsLeft() <= 0) {
        emit sessionFull(m_plan->trialsPerSession);
        return false;
    }
    m_underWay = true;
    return true;
}

const Trial& RunModel::scoreTrial(trial::Response guess, qint16 counter, float shownReaction,
                                  qint64 measuredReactionMs) {
    Trial trial;
    trial.number = int(m_trials.size()) + 1;
    trial.guess = guess;
    trial.target = trial::targetForCounter(counter);
    trial.counter = counter;
    trial.shownReaction = shownReaction;
    trial.measuredReactionMs = measuredReactionMs;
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
    return m_trials.back();
}

void RunModel::endTrial() {
    m_underWay = false;
}

// ---- Figures ----

void RunModel::workOutChance() {
    const double probability = stats::chanceOf(m_tally.trials(), m_tally.hits()).probability;
    m_probabilityText = platform::doubleText(probability);
    m_degreeText = platform::doubleText(stats::psychicDegree(probability));
    emit chanceChanged();
}

// ---- Saving ----

SaveOutcome RunModel::save(results::Overwrite overwrite) {
    SaveOutcome outcome;
    outcome.path = m_fileName;
    if (m_fileName.isEmpty()) {
        outcome.kind = SaveOutcome::Kind::NoFileName;
        return outcome;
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
    outcome.write = results::saveResults(m_fileName, values, overwrite);
    if (outcome.write.outcome == results::ResultsWrite::Outcome::Exists) {
        outcome.kind = SaveOutcome::Kind::ConfirmOverwrite;
        return outcome;
    }
    if (!outcome.write) {
        outcome.kind = SaveOutcome::Kind::NotWritten;
        return outcome;
    }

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
    return outcome;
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

AppendOutcome RunModel::appendSubject(Nameless nameless) {
    // Details go only beside the results line they belong to: into the file the last save
    // wrote, never into whatever name the file-name box holds now.
    AppendOutcome outcome;
    if (!m_saved) {
        outcome.kind = AppendOutcome::Kind::NothingSaved;
        return outcome;
    }
    outcome.path = m_saved->path;
    if (m_details.name.isEmpty() && nameless == Nameless::Ask) {
        outcome.kind = AppendOutcome::Kind::ConfirmNameless;
        return outcome;
    }

    const results::DetailsValues values{m_details.name, m_details.birthDate, m_details.date,
                                        m_details.time};
    // On failure the details stay, so the subject can try again.
    outcome.write = results::appendDetails(m_saved->path, values);
    if (!outcome.write) {
        outcome.kind = AppendOutcome::Kind::NotWritten;
        return outcome;
    }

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
    return outcome;
}

// ---- The file the graph window shows ----

bool RunModel::showSavedFile() {
    if (m_saved) {
        readShownFile(ShownFile::Source::Saved, m_saved->path);
        return true;
    }
    return m_shown.source != ShownFile::Source::None;
}

FileOpening RunModel::openFile(const QString& path) {
    results::ResultsText file = results::readResultsText(path);
    if (!file.ok)
        return {path, file.problem};
    showFile(ShownFile::Source::Other, path, std::move(file));
    return {path, {}};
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
        shown.problem = file.problem;
    }
    m_shown = std::move(shown);
    emit shownFileChanged();
}

// ---- Quitting ----

std::optional<QuitQuestion> RunModel::quitQuestion() const {
    const int unsaved = unsavedTrials();
    if (unsaved <= 0)
        return std::nullopt;
    return QuitQuestion{unsaved, m_journal ? m_journal->path() : QString()};
}

std::optional<UnwrittenRows> RunModel::finish() {
    // A session left before its last trial stays in the journal, said to be incomplete.
    if (m_plan && sessionTrials() > 0)
        endSession();
    if (!m_journal || m_journal->flush(kFinishWait))
        return std::nullopt;
    return UnwrittenRows{m_journal->unwritten(), m_journal->path()};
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
        if (m_software)
            run.software = m_software();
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

void RunModel::journalFailed(int error) {
    // The writer keeps every row and tries again; the trials go on meanwhile.
    if (m_journalOutage && !m_journalOutage->over())
        return;
    Outage outage;
    outage.sink = Outage::Sink::Journal;
    outage.began = m_clock.now();
    outage.journalError = error;
    outage.journal = m_journal->path();
    m_journalOutage = outage;
    emit outageBegan(Outage::Sink::Journal);
}

void RunModel::journalRecovered() {
    if (!m_journalOutage || m_journalOutage->over())
        return;
    m_journalOutage->ended = m_clock.now();
    emit outageEnded(Outage::Sink::Journal);
}

} // namespace esp::run
