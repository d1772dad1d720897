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
#include <functional>
#include <map>
#include <span>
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

void leaveOut(std::vector<FileAnalysis>& files, std::size_t i, Fate fate, std::size_t kept,
              const QString& why) {
    files[i].fate = fate;
    files[i].sameAs = int(kept);
    files[i].why = why;
}

// Reads files again, each keeping the hash of its first n trials for each n asked for.
using Probe = std::function<void(const std::map<std::size_t, std::vector<qint64>>&)>;

// How the trials of `a` stand to those of `b`, no shorter: the same, the first or the last of
// them, or none of these. `b` has been probed at the counts that tell.
enum class Relation { Same, Start, End, Other };

Relation relation(const FileRecord& a, const FileRecord& b) {
    if (a.trials == b.trials)
        return a.trialHash.value == b.trialHash.value ? Relation::Same : Relation::Other;
    if (a.trials > b.trials || a.trials == 0)
        return Relation::Other;
    if (const auto it = b.prefixHashes.find(a.trials);
        it != b.prefixHashes.end() && it->second == a.trialHash.value)
        return Relation::Start;
    if (const auto it = b.prefixHashes.find(b.trials - a.trials);
        it != b.prefixHashes.end() &&
        TrialHash::block(b.trialHash.value, it->second, a.trials) == a.trialHash.value)
        return Relation::End;
    return Relation::Other;
}

// The hits of a record, for a reason.
QString scoreText(const FileRecord& r) {
    return QStringLiteral("%1 試行・%2 的中").arg(r.trials).arg(r.hits);
}

// Results files saved from a run whose journal is here too: the journal's record of each save
// names the file and its trials; failing that, the same guesses and targets in the same order
// inside the journal.
void mergeIntoJournals(std::vector<FileAnalysis>& files, bool anySaves) {
    const auto counted = [&](std::size_t i) { return files[i].fate == Fate::Counted; };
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
                leaveOut(files, *named, Fate::Merged, j,
                         QStringLiteral("ジャーナルの記録（%1 行目の保存、試行 %2〜%3）にあります")
                             .arg(save.line)
                             .arg(save.firstTrial)
                             .arg(save.lastTrial));
        }
        for (const BlockMatch& match : journal.matches) {
            const auto r = std::size_t(match.resultsFile);
            if (r < files.size() && counted(r))
                leaveOut(files, r, Fate::Merged, j,
                         QStringLiteral("同じ予想と的が同じ順にジャーナルにあります（試行 %1〜%2）")
                             .arg(match.firstTrial)
                             .arg(match.firstTrial + files[r].record.trials - 1));
        }
    }
}

// Files by a hash of their trials, sorted: those with the same hash side by side.
using ByHash = std::vector<std::pair<quint64, std::size_t>>;

// The files of `index` whose hash is `key`.
std::span<const std::pair<quint64, std::size_t>> withHash(const ByHash& index, quint64 key) {
    const auto [from, to] =
        std::equal_range(index.begin(), index.end(), std::pair<quint64, std::size_t>(key, 0),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    return {from, to};
}

// Results files whose trials are the first or the last of another's: one run saved again later,
// or a subject's file that began with the one before's trials. They count as the longer one, once.
void leaveOutOverlaps(std::vector<FileAnalysis>& files, const ByHash& byFirst,
                      const ByHash& byLast) {
    std::vector<char> eligible(files.size(), 0);
    for (std::size_t i = 0; i < files.size(); ++i)
        eligible[i] =
            files[i].fate == Fate::Counted && files[i].record.kind == SourceKind::ResultsFile;
    for (std::size_t a = 0; a < files.size(); ++a) {
        if (!eligible[a])
            continue;
        const FileRecord& r = files[a].record;
        std::optional<std::size_t> container;
        Relation found = Relation::Other;
        const auto look = [&](const ByHash& index, const std::optional<quint64>& key,
                              Relation wanted) {
            if (!key)
                return;
            for (const auto& [hash, b] : withHash(index, *key)) {
                if (!eligible[b] || files[b].record.trials <= r.trials ||
                    relation(r, files[b].record) != wanted)
                    continue;
                if (!container || files[b].record.trials > files[*container].record.trials) {
                    container = b;
                    found = wanted;
                }
            }
        };
        look(byFirst, r.anchorHash, Relation::Start);
        look(byLast, r.tailHash, Relation::End);
        if (!container)
            continue;
        leaveOut(
            files, a, Fate::Overlap, *container,
            QStringLiteral("重なり: 予想と的が同じ順で、もう一つの結果ファイルの%1の %2 試行と"
                           "同じです（%3 試行のうち）")
                .arg(found == Relation::Start ? QStringLiteral("最初") : QStringLiteral("最後"))
                .arg(r.trials)
                .arg(files[*container].record.trials));
    }
}

// Files that count once. Earlier inputs win where nothing else decides.
void countEachTrialOnce(std::vector<FileAnalysis>& files, const Probe& probe) {
    const auto counted = [&](std::size_t i) { return files[i].fate == Fate::Counted; };
    const auto isJournal = [&](std::size_t i) {
        return files[i].record.kind == SourceKind::TrialLog;
    };
    const auto verifies = [&](std::size_t i) { return files[i].record.chain == ChainState::Ok; };

    // The same file, however named.
    std::unordered_map<std::pair<quint64, quint64>, std::size_t, PairHash> byIdentity;
    byIdentity.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const platform::FileIdentity& id = files[i].record.identity;
        if (!counted(i) || !id.known)
            continue;
        const auto [it, fresh] = byIdentity.try_emplace({id.device, id.inode}, i);
        if (!fresh)
            leaveOut(files, i, Fate::SameFile, it->second, QStringLiteral("同じファイルです"));
    }

    // What the files must be read again for: the journals of one run, each at the lengths of
    // the shorter ones; results files that begin or end with the same trials, the longer at the
    // length of the shorter (its start) or of the rest (its end).
    std::map<QString, std::vector<std::size_t>> runs;
    ByHash byFirst, byLast;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!counted(i))
            continue;
        const FileRecord& r = files[i].record;
        if (isJournal(i) && !r.runId.isEmpty())
            runs[r.runId].push_back(i);
        if (!isJournal(i) && r.anchorHash)
            byFirst.emplace_back(*r.anchorHash, i);
        if (!isJournal(i) && r.tailHash)
            byLast.emplace_back(*r.tailHash, i);
    }
    std::sort(byFirst.begin(), byFirst.end());
    std::sort(byLast.begin(), byLast.end());
    std::map<std::size_t, std::vector<qint64>> probes;
    const auto ask = [&](std::size_t a, std::size_t b, bool ends) {
        const qint64 shorter = files[a].record.trials, longer = files[b].record.trials;
        if (shorter < longer)
            probes[b].push_back(ends ? longer - shorter : shorter);
    };
    for (const auto& [run, group] : runs) {
        for (const std::size_t a : group) {
            for (const std::size_t b : group)
                ask(a, b, false);
        }
    }
    for (const bool ends : {false, true}) {
        const ByHash& index = ends ? byLast : byFirst;
        for (std::size_t from = 0, to = 0; from < index.size(); from = to) {
            while (to < index.size() && index[to].first == index[from].first)
                ++to;
            for (std::size_t a = from; a < to; ++a) {
                for (std::size_t b = from; b < to; ++b)
                    ask(index[a].second, index[b].second, ends);
            }
        }
    }
    for (auto& [file, counts] : probes) {
        std::sort(counts.begin(), counts.end());
        counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    }
    if (!probes.empty())
        probe(probes);

    // Journals of one run: the one whose chain holds counts, and the longest where one holds the
    // start of another; a copy without a chain never displaces one with its chain whole.
    for (const auto& [run, group] : runs) {
        if (group.size() < 2)
            continue;
        std::vector<std::size_t> pool;
        for (const std::size_t i : group) {
            if (verifies(i))
                pool.push_back(i);
        }
        if (pool.empty())
            pool = group;
        const std::size_t longest =
            *std::max_element(pool.begin(), pool.end(), [&](std::size_t a, std::size_t b) {
                return files[a].record.trials < files[b].record.trials;
            });
        const FileRecord& kept = files[longest].record;
        const bool whole = std::all_of(pool.begin(), pool.end(), [&](std::size_t i) {
            const Relation r = relation(files[i].record, kept);
            return r == Relation::Same || r == Relation::Start;
        });
        if (!whole) {
            // Copies that hold other trials, and nothing to prefer one by: none is counted.
            for (const std::size_t i : group) {
                const std::size_t other =
                    i == longest ? (group[0] == i ? group[1] : group[0]) : longest;
                leaveOut(files, i, Fate::Disagrees, other,
                         QStringLiteral("同じ実行のジャーナルどうしで試行が食い違っていて（こちら "
                                        "%1、もう一つは %2）、どれを数えるか決められません")
                             .arg(scoreText(files[i].record), scoreText(files[other].record)));
            }
            continue;
        }
        for (const std::size_t i : group) {
            if (i == longest)
                continue;
            const FileRecord& r = files[i].record;
            const Relation how = relation(r, kept);
            const QString unchained =
                verifies(longest) && !verifies(i) ? QStringLiteral("鎖のない") : QString();
            if (how == Relation::Same)
                leaveOut(files, i, Fate::Copy, longest,
                         r.bytesHash == kept.bytesHash
                             ? QStringLiteral("同じジャーナルのコピーです")
                             : QStringLiteral("同じ実行の%1ジャーナルで、試行は同じです")
                                   .arg(unchained));
            else if (how == Relation::Start)
                leaveOut(
                    files, i, Fate::Copy, longest,
                    QStringLiteral("同じ実行の%1ジャーナルで、数えたものの試行 1〜%2 と同じです")
                        .arg(unchained)
                        .arg(r.trials));
            else
                leaveOut(files, i, Fate::Disagrees, longest,
                         QStringLiteral("同じ実行の%1ジャーナルですが、試行が違います（こちら %2、"
                                        "数えたものは %3）")
                             .arg(unchained, scoreText(r), scoreText(kept)));
        }
    }

    // Copies: the same bytes, the same trials in a record long enough to tell. One with its
    // chain whole is the one kept.
    std::unordered_map<std::tuple<int, qint64, quint64>, std::size_t, TupleHash> byContent;
    byContent.reserve(2 * files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!counted(i))
            continue;
        const FileRecord& r = files[i].record;
        std::array<std::tuple<int, qint64, quint64>, 2> keys;
        std::size_t count = 0;
        keys[count++] = {0, 0, r.bytesHash};
        if (isJournal(i))
            keys[count++] = {1, r.trials, r.rowsHash};
        else if (r.trials >= kContentMatchTrials)
            keys[count++] = {2, r.trials, r.trialHash.value};
        for (std::size_t k = 0; k < count; ++k) {
            const auto [it, fresh] = byContent.try_emplace(keys[k], i);
            if (fresh)
                continue;
            std::size_t kept = it->second;
            if (!counted(kept))
                continue;
            std::size_t dropped = i;
            if (verifies(dropped) && !verifies(kept)) {
                std::swap(kept, dropped);
                it->second = kept;
            }
            leaveOut(files, dropped, Fate::Copy, kept, QStringLiteral("同じ試行のコピーです"));
            break;
        }
    }

    const bool anySaves = std::any_of(files.begin(), files.end(), [](const FileAnalysis& f) {
        return f.fate == Fate::Counted && !f.record.saves.empty();
    });
    const bool anyMatches = std::any_of(files.begin(), files.end(), [](const FileAnalysis& f) {
        return f.fate == Fate::Counted && !f.record.matches.empty();
    });
    if (anySaves || anyMatches)
        mergeIntoJournals(files, anySaves);
    leaveOutOverlaps(files, byFirst, byLast);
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
    const JournalOptions journalOptions{
        options.skipBadRows, options.keepWalks, anchors.empty() ? nullptr : &anchors, {}};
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

    countEachTrialOnce(results, [&](const std::map<std::size_t, std::vector<qint64>>& probes) {
        // Rare: only files that may hold the same trials as another are read again.
        const std::vector<std::pair<std::size_t, std::vector<qint64>>> asked(probes.begin(),
                                                                             probes.end());
        runParallel(asked.size(), usefulThreads(threads, asked.size()), [&](std::size_t k) {
            FileAnalysis& file = results[asked[k].first];
            FileSource source;
            if (!source.open(file.path))
                return;
            const FileRecord again =
                isTrialJournal(source.first())
                    ? readJournal(source, {options.skipBadRows, false, nullptr, asked[k].second})
                    : readResultsStream(source, false, asked[k].second);
            // A file changed since it was read tells nothing of the first reading.
            if (again.trials == file.record.trials &&
                again.trialHash.value == file.record.trialHash.value)
                file.record.prefixHashes = again.prefixHashes;
        });
    });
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
        if (why.isEmpty() && r.software && r.software->testRun()) {
            // A fixed seed or a stopped clock: trials a test made, listed and never counted.
            file.fate = Fate::TestRun;
            file.why = QStringLiteral("テストの設定（%1）で動かした実行です")
                           .arg(r.software->testSettings);
            continue;
        }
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
