#include "analyze/analysis.h"

#include "analyze/journalread.h"
#include "analyze/resultsread.h"
#include "analyze/source.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace esp::analyze {

namespace {

// Runs work(i) for i = 0..count-1 on `threads` threads, the calling one among them; each takes
// the next index not yet taken, so a slow file holds up only its own thread. Returns how many
// threads ran: when the system gives no more, the ones there are do all the work.
template <typename Work> int runParallel(std::size_t count, int threads, const Work& work) {
    std::atomic<std::size_t> next = 0;
    const auto loop = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(loop);
        } catch (const std::system_error&) {
            break;
        }
    }
    loop();
    return int(pool.size()) + 1;
}

void addFigures(FileAnalysis& file, Direction direction) {
    if (file.record.ok) {
        file.fate = Fate::Counted;
        file.figures = figuresOf(file.record.trials, file.record.hits, direction);
    }
}

QString absolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

struct PairHash {
    std::size_t operator()(const std::pair<quint64, quint64>& p) const {
        return std::size_t(p.first * 0x9E3779B97F4A7C15 ^ p.second);
    }
};
struct TupleHash {
    std::size_t operator()(const std::tuple<int, qint64, quint64>& t) const {
        return std::size_t(
            (quint64(std::get<0>(t)) * 0x9E3779B97F4A7C15 ^ quint64(std::get<1>(t))) *
                0xBF58476D1CE4E5B9 ^
            std::get<2>(t));
    }
};

// Files that count once. Earlier inputs win, except that of two journals of one run the longer
// one counts.
void countEachTrialOnce(std::vector<FileAnalysis>& files) {
    const auto leaveOut = [&](std::size_t i, Fate fate, std::size_t kept, const QString& why) {
        files[i].fate = fate;
        files[i].sameAs = int(kept);
        files[i].why = why;
    };
    const auto counted = [&](std::size_t i) { return files[i].fate == Fate::Counted; };

    // The same file, however named.
    std::unordered_map<std::pair<quint64, quint64>, std::size_t, PairHash> byIdentity;
    byIdentity.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const platform::FileIdentity& id = files[i].record.identity;
        if (!counted(i) || !id.known)
            continue;
        const auto [it, fresh] = byIdentity.try_emplace({id.device, id.inode}, i);
        if (!fresh)
            leaveOut(i, Fate::SameFile, it->second, QStringLiteral("同じファイルです"));
    }

    // Copies: the same bytes, the same trials in a record long enough to tell, one run's
    // journal twice.
    std::unordered_map<std::tuple<int, qint64, quint64>, std::size_t, TupleHash> byContent;
    byContent.reserve(2 * files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!counted(i))
            continue;
        const FileRecord& r = files[i].record;
        const bool journal = r.kind == SourceKind::TrialLog;
        std::array<std::tuple<int, qint64, quint64>, 3> keys;
        std::size_t count = 0;
        keys[count++] = {0, 0, r.bytesHash};
        if (journal)
            keys[count++] = {1, r.trials, r.rowsHash};
        else if (r.trials >= kContentMatchTrials)
            keys[count++] = {2, r.trials, r.trialHash.value};
        if (journal && !r.runId.isEmpty())
            keys[count++] = {3, 0, qHash(r.runId, 0)};
        for (std::size_t k = 0; k < count; ++k) {
            const auto& key = keys[k];
            const auto [it, fresh] = byContent.try_emplace(key, i);
            if (fresh)
                continue;
            std::size_t kept = it->second;
            if (!counted(kept))
                continue;
            std::size_t dropped = i;
            if (std::get<0>(key) == 3 && r.trials > files[kept].record.trials) {
                std::swap(kept, dropped); // the longer journal of the run counts
                it->second = kept;
            }
            leaveOut(dropped, Fate::Copy, kept,
                     std::get<0>(key) == 3 ? QStringLiteral("同じ実行のジャーナルです")
                                           : QStringLiteral("同じ試行のコピーです"));
            break;
        }
    }

    // Results files saved from a run whose journal is here too: the journal's record of each
    // save names the file and its trials; failing that, the same guesses and targets in the
    // same order inside the journal.
    const bool anySaves = std::any_of(files.begin(), files.end(), [](const FileAnalysis& f) {
        return f.fate == Fate::Counted && !f.record.saves.empty();
    });
    const bool anyMatches = std::any_of(files.begin(), files.end(), [](const FileAnalysis& f) {
        return f.fate == Fate::Counted && !f.record.matches.empty();
    });
    if (!anySaves && !anyMatches)
        return;
    QHash<QString, std::size_t> resultsByPath;
    QMultiHash<QString, std::size_t> resultsByName; // the file's own name, in lower case
    std::map<std::pair<quint64, quint64>, std::size_t> resultsById;
    // A journal written on another computer names the file as it was there ("C:/Users/…"):
    // its own name is what is left of it here.
    const auto ownName = [](QString path) {
        return path.replace(u'\\', u'/').section(u'/', -1).toLower();
    };
    bool anyResults = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!counted(i) || files[i].record.kind != SourceKind::ResultsFile)
            continue;
        anyResults = true;
        if (anySaves) {
            resultsByPath.insert(absolute(files[i].path), i);
            resultsByName.insert(ownName(files[i].path), i);
        }
        const platform::FileIdentity& id = files[i].record.identity;
        if (id.known)
            resultsById.try_emplace({id.device, id.inode}, i);
    }
    // Saves and matches only ever name results files: with none counted, nothing is merged.
    if (!anyResults)
        return;
    for (std::size_t j = 0; j < files.size(); ++j) {
        if (!counted(j) || files[j].record.kind != SourceKind::TrialLog)
            continue;
        const FileRecord& journal = files[j].record;
        for (const SaveRecord& save : journal.saves) {
            std::optional<std::size_t> named;
            if (const auto it = resultsByPath.constFind(absolute(save.file));
                it != resultsByPath.constEnd()) {
                named = *it;
            } else if (!resultsById.empty()) {
                platform::FileStream stream;
                if (stream.open(save.file)) {
                    const platform::FileIdentity id = stream.identity();
                    if (const auto found = resultsById.find({id.device, id.inode});
                        found != resultsById.end())
                        named = found->second;
                }
            }
            const qint64 length = save.lastTrial - save.firstTrial + 1;
            if (!named) {
                // Moved or copied from where it was saved: its own name and exactly the trials
                // the save wrote.
                const QString name = ownName(save.file);
                for (auto it = resultsByName.constFind(name);
                     it != resultsByName.constEnd() && it.key() == name; ++it) {
                    const FileRecord& candidate = files[*it].record;
                    if (counted(*it) && candidate.trials == length && save.blockHash &&
                        *save.blockHash == candidate.trialHash.value)
                        named = *it;
                }
            }
            if (!named || !counted(*named))
                continue;
            const FileRecord& results = files[*named].record;
            bool same = results.trials == length && save.blockHash &&
                        *save.blockHash == results.trialHash.value;
            for (const BlockMatch& match : journal.matches)
                same |= match.resultsFile == int(*named) && match.firstTrial == save.firstTrial &&
                        results.trials == length;
            if (same)
                leaveOut(*named, Fate::Merged, j,
                         QStringLiteral("ジャーナルの記録（%1 行目の保存、試行 %2〜%3）にあります")
                             .arg(save.line)
                             .arg(save.firstTrial)
                             .arg(save.lastTrial));
        }
        for (const BlockMatch& match : journal.matches) {
            const auto r = std::size_t(match.resultsFile);
            if (r < files.size() && counted(r))
                leaveOut(r, Fate::Merged, j,
                         QStringLiteral("同じ予想と的が同じ順にジャーナルにあります（試行 %1〜%2）")
                             .arg(match.firstTrial)
                             .arg(match.firstTrial + files[r].record.trials - 1));
        }
    }
}

} // namespace

int Analysis::analysedCount() const {
    return int(std::count_if(files.begin(), files.end(),
                             [](const FileAnalysis& f) { return f.fate == Fate::Counted; }));
}

int usefulThreads(int asked, std::size_t files) {
    const int cores = std::max(1, QThread::idealThreadCount());
    const int wanted = asked > 0 ? std::min(asked, cores) : cores;
    return int(std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(wanted), files)));
}

Analysis analyzeInputs(const InputList& list, const AnalysisOptions& options) {
    Analysis analysis = analyzeFiles(list.inputs, options);
    analysis.skipped = list.skipped;
    return analysis;
}

Analysis analyzeFiles(const std::vector<Input>& inputs, const AnalysisOptions& options) {
    Analysis analysis;
    // A plan fixes its own direction.
    const Direction direction = options.plan ? options.plan->direction : options.direction;
    analysis.direction = direction;
    const int threads = usefulThreads(options.threads, inputs.size());
    const int cores = std::max(1, QThread::idealThreadCount());
    if (options.threads > cores)
        analysis.threadNote =
            QStringLiteral("--threads %1 はこのコンピュータの %2 コアを超えるので、%3 "
                           "スレッドで読みました。")
                .arg(options.threads)
                .arg(cores)
                .arg(threads);

    std::vector<FileAnalysis> results(inputs.size());
    std::vector<char> journal(inputs.size(), 0);
    // Results files first: what they hold is then looked for inside the journals.
    int used = runParallel(inputs.size(), threads, [&](std::size_t i) {
        FileAnalysis& file = results[i];
        file.path = inputs[i].path;
        if (!inputs[i].problem.isEmpty()) {
            file.record.reason = inputs[i].problem;
            return;
        }
        FileSource source;
        if (!source.open(inputs[i].path)) {
            file.record.reason = source.reason();
            return;
        }
        if (isTrialJournal(source.first())) {
            journal[i] = 1;
            return;
        }
        file.record =
            classifyResults(readResultsStream(source, options.keepWalks), inputs[i], source);
        addFigures(file, direction);
    });

    AnchorTable anchors;
    std::vector<std::size_t> journals;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const FileRecord& r = results[i].record;
        if (journal[i])
            journals.push_back(i);
        else if (r.ok && r.anchorHash) {
            anchors.byAnchor.emplace(*r.anchorHash, int(i));
            anchors.whole.emplace(int(i), std::pair{r.trials, r.trialHash.value});
        }
    }
    const JournalOptions journalOptions{options.skipBadRows, options.keepWalks,
                                        anchors.empty() ? nullptr : &anchors};
    used = std::max(used, runParallel(journals.size(), usefulThreads(threads, journals.size()),
                                      [&](std::size_t k) {
                                          FileAnalysis& file = results[journals[k]];
                                          FileSource source;
                                          if (!source.open(file.path)) {
                                              file.record.kind = SourceKind::TrialLog;
                                              file.record.reason = source.reason();
                                              return;
                                          }
                                          file.record = readJournal(source, journalOptions);
                                          addFigures(file, direction);
                                      }));
    if (used < threads && analysis.threadNote.isEmpty())
        analysis.threadNote =
            QStringLiteral("スレッドを %1 個しか作れなかったので、%1 スレッドで読みました。")
                .arg(used);

    countEachTrialOnce(results);
    // Indices into the list as shown, where unrecognised folder files are left out.
    std::vector<int> shownIndex(results.size(), -1);
    for (std::size_t i = 0, shown = 0; i < results.size(); ++i) {
        if (results[i].record.recognised)
            shownIndex[i] = int(shown++);
    }
    for (FileAnalysis& file : results) {
        if (file.sameAs >= 0)
            file.sameAs = shownIndex[std::size_t(file.sameAs)];
    }
    std::erase_if(results, [](const FileAnalysis& file) { return !file.record.recognised; });
    analysis.files = std::move(results);
    if (options.plan)
        confirmPlan(analysis, *options.plan);
    else
        analysis.pooled = poolFiles(analysis.files, direction);
    return analysis;
}

void confirmPlan(Analysis& analysis, const plan::StudyPlan& plan) {
    Confirmatory confirmatory;
    confirmatory.plan = plan;
    // Which files are the plan's: journals that name it, whose chain shows them unedited.
    for (std::size_t i = 0; i < analysis.files.size(); ++i) {
        FileAnalysis& file = analysis.files[i];
        if (file.fate != Fate::Counted)
            continue;
        const FileRecord& r = file.record;
        QString why;
        if (r.kind != SourceKind::TrialLog)
            why = QStringLiteral("結果ファイルには計画の ID がありません");
        else if (r.plan.isEmpty())
            why = QStringLiteral("計画なしで記録されたジャーナルです");
        else if (r.plan != plan.identity)
            why = QStringLiteral("別の計画（%1）で記録されたジャーナルです").arg(r.plan.left(8));
        else if (r.chain != ChainState::Ok)
            why = QStringLiteral("鎖のないジャーナルなので、書き換えがないか確かめられません");
        if (why.isEmpty()) {
            for (const SessionRecord& session : r.sessions)
                confirmatory.sessions.push_back({int(i), session, SessionUse::Counted});
            continue;
        }
        file.fate = Fate::OtherPlan;
        file.why = why;
    }
    // In the order the sessions were run: by their run's start, then their number in it (runs
    // started in the same millisecond by their id).
    const auto& files = analysis.files;
    std::stable_sort(confirmatory.sessions.begin(), confirmatory.sessions.end(),
                     [&](const PlannedSession& a, const PlannedSession& b) {
                         const FileRecord& ra = files[std::size_t(a.file)].record;
                         const FileRecord& rb = files[std::size_t(b.file)].record;
                         if (ra.runStartMs != rb.runStartMs)
                             return ra.runStartMs < rb.runStartMs;
                         if (ra.runId != rb.runId)
                             return ra.runId < rb.runId;
                         return a.record.session < b.record.session;
                     });
    std::vector<qint64> hits;
    for (PlannedSession& s : confirmatory.sessions) {
        if (s.record.trials != plan.trialsPerSession ||
            s.record.ended == SessionRecord::Ended::Incomplete) {
            s.use = SessionUse::Incomplete;
            ++confirmatory.incomplete;
        } else {
            hits.push_back(s.record.hits);
        }
    }
    confirmatory.outcome = applyRule(plan, hits);
    std::vector<Score> scores;
    qint64 trials = 0, hitCount = 0;
    int complete = 0;
    for (PlannedSession& s : confirmatory.sessions) {
        if (s.use == SessionUse::Incomplete)
            continue;
        if (complete++ >= confirmatory.outcome.counted) {
            s.use = SessionUse::AfterStop;
            ++confirmatory.afterStop;
            continue;
        }
        scores.push_back({s.record.trials, s.record.hits});
        trials += s.record.trials;
        hitCount += s.record.hits;
    }
    if (!scores.empty())
        analysis.pooled = Pooled{figuresOf(trials, hitCount, analysis.direction),
                                 stoufferOf(scores, analysis.direction)};
    analysis.confirmatory = std::move(confirmatory);
}

std::optional<Pooled> poolFiles(const std::vector<FileAnalysis>& files, Direction direction) {
    std::vector<Score> scores;
    qint64 trials = 0, hits = 0;
    for (const FileAnalysis& file : files) {
        if (file.fate != Fate::Counted)
            continue;
        scores.push_back({file.figures.trials, file.figures.hits});
        trials += file.figures.trials;
        hits += file.figures.hits;
    }
    if (scores.empty())
        return std::nullopt;
    return Pooled{figuresOf(trials, hits, direction), stoufferOf(scores, direction)};
}

} // namespace esp::analyze
