/*
 * Backs the analysis program's server commands: preparing the lab server's schema and comparing
 * local trial journals with the rows the server holds. fetchRuns reads every stored row, ordered
 * by run and position, and groups the rows into runs. readLocalJournals reads files, or folders of
 * csv files. compareJournals matches journals to runs by run id and walks each pair with
 * compareRows, and note merges single rows into row ranges. runServerCommand refuses addresses
 * carrying a password, runs the command, and maps the outcome to exit codes.
 */
#include "deposit/labserver.h"

#include "deposit/pgconnection.h"
#include "deposit/schema_sql.h"
#include "journal/journalreader.h"
#include "messages/filetext.h"
#include "messages/journaltext.h"
#include "platform/process.h"
#include "platform/textfile.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <map>
#include <set>

namespace esp::deposit {

namespace {

// A journal larger than this is not a journal of trials.
constexpr qint64 kMaxJournalBytes = qint64{1} << 30;

// Exit codes: 0 when done or agreeing; 1 when the journals differ, none is found or the server
// fails; 2 for usage errors and addresses with a password.
constexpr int kExitAgrees = 0;
constexpr int kExitDiffers = 1;
constexpr int kExitUsage = 2;

// Wraps a problem and its detail into a failed result, with problemMessage's text as the message.
ServerResult failed(Problem problem, const QString& detail) {
    return {false, problem, problemMessage(problem, detail)};
}

// A query refused for want of a right: the role may not read the rows (the administrator's).
ServerResult readRefused(const PgConnection::Failure& failure) {
    // Only this SQLSTATE, a refused right, gets the message about rights; any other failure keeps
    // its own problem and detail.
    if (failure.sqlstate != "42501")
        return failed(failure.problem, failure.detail);
    return {false, Problem::NoRights,
            QStringLiteral("この接続先のロールには試行の行を読む権限がありません。ステーションか"
                           "監査役の接続先を使ってください（%1）。")
                .arg(failure.detail)};
}

// The run row's start time, read by the journal's reader.
QDateTime startOf(const QByteArray& header, const QByteArray& runRow) {
    // Rebuilds a one-row journal from the header and run row, so the journal reader parses the
    // start time exactly as it would for a file. A time it cannot parse gives an invalid
    // QDateTime.
    const journal::JournalText text =
        journal::readJournalText(journal::fileBytes(header, {runRow}));
    return QDateTime::fromString(text.runStart, Qt::ISODateWithMs);
}

void write(std::FILE* stream, const QString& text) {
    // Each message ends in a line feed and is flushed at once, so what goes to out and err shows
    // up as it is written.
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

QString rows(qint64 first, qint64 last) {
    // One row prints as its number and a range as first–last with an en dash: rows(3, 3) is 3,
    // rows(3, 5) is 3–5.
    return first == last ? QString::number(first) : QStringLiteral("%1–%2").arg(first).arg(last);
}

// Adds a row to the differences, joining it to the last one when it continues its range.
void note(std::vector<Difference>& out, Difference::Kind kind, const LocalJournal& journal,
          qint64 row, qint64 line) {
    // Merges only with the last difference, and only when kind, file and run match and the range
    // ends just before row. Noting rows 4, 5 and 6 as MissingOnServer gives one difference 4–6;
    // rows 4 and 6 give two.
    if (!out.empty()) {
        Difference& last = out.back();
        if (last.kind == kind && last.path == journal.path && last.runId == journal.runId &&
            last.lastRow + 1 == row) {
            last.lastRow = row;
            return;
        }
    }
    // Starts a new range. firstLine stays the file line of its first row, or 0 for rows that are
    // not in the local file.
    Difference difference;
    difference.kind = kind;
    difference.path = journal.path;
    difference.runId = journal.runId;
    difference.firstRow = row;
    difference.lastRow = row;
    difference.firstLine = line;
    out.push_back(difference);
}

// Walks both sides in step. A row that turns up further on the other side means rows between
// were removed on one side; a row found nowhere else was edited.
void compareRows(const LocalJournal& local, const ServerRun& run, std::vector<Difference>& out) {
    // Maps each row's bytes to its index. For repeated bytes the later index overwrites the
    // earlier, so lookups find the last occurrence.
    QHash<QByteArray, qint64> serverAt;
    for (qint64 i = 0; i < static_cast<qint64>(run.lines.size()); ++i)
        serverAt.insert(run.lines[i], i);
    QHash<QByteArray, qint64> localAt;
    for (qint64 i = 0; i < static_cast<qint64>(local.lines.size()); ++i)
        localAt.insert(local.lines[i], i);
    const auto localLine = [&](qint64 i) { return local.fileLines[static_cast<std::size_t>(i)]; };

    const qint64 localCount = static_cast<qint64>(local.lines.size());
    const qint64 serverCount = static_cast<qint64>(run.lines.size());
    qint64 i = 0;
    qint64 k = 0;
    // i walks the local rows and k the server's; rows are compared by their exact bytes.
    while (i < localCount && k < serverCount) {
        const QByteArray& mine = local.lines[static_cast<std::size_t>(i)];
        const QByteArray& theirs = run.lines[static_cast<std::size_t>(k)];
        if (mine == theirs) {
            ++i;
            ++k;
            continue;
        }
        if (const auto found = serverAt.constFind(mine); found != serverAt.cend() && *found > k) {
            for (; k < *found; ++k)
                note(out, Difference::Kind::MissingLocally, local, k + 1, 0);
            continue;
        }
        // The server row turns up later locally, so the local rows before it are missing on the
        // server; they keep their file lines. Example: local A B C D against server A C D notes
        // row 2 here, then C and D match.
        if (const auto found = localAt.constFind(theirs); found != localAt.cend() && *found > i) {
            for (; i < *found; ++i)
                note(out, Difference::Kind::MissingOnServer, local, i + 1, localLine(i));
            continue;
        }
        // Neither row turns up further on the other side, so the pair counts as an edit and both
        // sides step on.
        note(out, Difference::Kind::Edited, local, i + 1, localLine(i));
        ++i;
        ++k;
    }
    // Local rows left over after the server's rows run out are missing on the server.
    for (; i < localCount; ++i)
        note(out, Difference::Kind::MissingOnServer, local, i + 1, localLine(i));
    // Server rows beyond the local file's last row mean the file was cut short. Their row numbers
    // are server positions, and their line is 0.
    for (; k < serverCount; ++k)
        note(out, Difference::Kind::CutAtEnd, local, k + 1, 0);
}

} // namespace

QByteArray schemaSql() {
    return QByteArray(kSchemaSql);
}

bool addressHoldsPassword(const QString& server) {
    // An address libpq cannot read holds no password it would use: it is refused later, with
    // its reason.
    const auto settings = addressSettings(server);
    // True only when libpq reads the address and finds a password setting in it.
    return settings && settings->contains("password");
}

bool mentionsPassword(const QString& argument) {
    if (addressHoldsPassword(argument))
        return true;
    // An argument that names an existing file counts only when libpq itself found a password in it
    // above.
    if (QFileInfo::exists(argument))
        return false;
    // Looser than libpq: a password= keyword in any letter case, or a postgres or postgresql URI
    // with user:secret@ before the host, counts even when libpq cannot read the rest.
    static const QRegularExpression keyword(QStringLiteral("password\\s*="),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression userinfo(QStringLiteral("^postgres(ql)?://[^/@?#]*:[^/@?#]*@"),
                                             QRegularExpression::CaseInsensitiveOption);
    return keyword.match(argument).hasMatch() || userinfo.match(argument).hasMatch();
}

QString passwordInAddressMessage() {
    return QStringLiteral("接続先にパスワードが書かれているので使いません。パスワードは %1"
                          "（または PGPASSFILE のファイル）かサービスファイルに書いてください。 / "
                          "an address holding a password is refused: put the password in "
                          "%1, PGPASSFILE or the service file.")
        .arg(passwordFile());
}

// A URI counts by its scheme alone. Anything else needs an equals sign, must not name an existing
// file, and must parse as libpq settings. Example: host=lab dbname=x is an address; trials.csv is
// not.
bool isServerAddress(const QString& argument) {
    if (argument.startsWith(QStringLiteral("postgresql://")) ||
        argument.startsWith(QStringLiteral("postgres://")))
        return true;
    if (!argument.contains(u'=') || QFileInfo::exists(argument))
        return false;
    return addressSettings(argument).has_value();
}

QString schemaVersion() {
    static const QRegularExpression comment(
        QStringLiteral("COMMENT ON SCHEMA esptest IS '([^']*)'"));
    // The version is the quoted text of the script's COMMENT ON SCHEMA line; it is empty when the
    // script has no such line.
    return comment.match(QString::fromUtf8(schemaSql())).captured(1);
}

// Connects, then asks whether the current role is a superuser and what comment the esptest schema
// carries. From that it reports the schema as current, refuses for want of rights, or runs the
// whole schema script.
ServerResult initServer(const QString& server, std::chrono::milliseconds timeout) {
    PgConnection connection;
    if (const auto failure = connection.open(server, timeout))
        return failed(failure->problem, failure->detail);
    // Results come in binary: both are asked for as text.
    bool superuser = false;
    QString inPlace;
    const PgConnection::Statement who{
        "SELECT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user)::text, "
        "coalesce(obj_description(to_regnamespace('esptest'), 'pg_namespace'), '')",
        {}};
    if (const auto failure = connection.query(who, timeout, [&](const PgConnection::Row& row) {
            superuser = row.text(0) == QStringLiteral("true");
            inPlace = row.text(1);
        }))
        return failed(failure->problem, failure->detail);
    // For a non-superuser, success means the schema's comment equals this build's version.
    // Otherwise the result is NoRights, naming the version in place or saying there are no tables.
    if (!superuser) {
        // Whoever could apply it could also switch its guards off: that is a superuser's alone.
        if (inPlace == schemaVersion())
            return {true, Problem::None,
                    QStringLiteral(
                        "研究室のサーバーの表はこの版のもので、そろっています（表を変えられる"
                        "のはスーパーユーザーだけです） / the lab server's tables are this "
                        "version's (only a superuser may change them)")};
        return {false, Problem::NoRights,
                problemMessage(Problem::NoRights,
                               inPlace.isEmpty()
                                   ? QStringLiteral("表がありません / no tables")
                                   : QStringLiteral("%1 があります / %1 in place").arg(inPlace))};
    }
    if (const auto failure = connection.script(schemaSql(), timeout)) {
        // A rights refusal while the script runs still maps to NoRights; other failures keep their
        // own problem.
        const Problem problem = failure->sqlstate == "42501" ? Problem::NoRights : failure->problem;
        return failed(problem, failure->detail);
    }
    return {true, Problem::None, {}};
}

QByteArray ServerRun::journal() const {
    // The file is rebuilt from the stored header and lines with the journal reader's fileBytes.
    return journal::fileBytes(header, lines);
}

QString ServerRun::fileName() const {
    // The start time as yyyyMMdd-HHmmss, or unknown when it could not be read, followed by the run
    // id. Two runs can share a name only when both stamps are unknown and the ids match.
    const QString stamp = started.isValid() ? started.toString(QStringLiteral("yyyyMMdd-HHmmss"))
                                            : QStringLiteral("unknown");
    return QStringLiteral("trials-%1-%2.csv").arg(stamp, runId);
}

// Reads every row of esptest.journal_rows, ordered by run and position, and fills one ServerRun
// per run from its consecutive rows. station comes from the run's first row, header from the last
// row where it is not null, and rows always equals the number of lines read.
ServerRuns fetchRuns(const QString& server, std::chrono::milliseconds timeout) {
    ServerRuns result;
    PgConnection connection;
    if (const auto failure = connection.open(server, timeout)) {
        static_cast<ServerResult&>(result) = failed(failure->problem, failure->detail);
        return result;
    }
    std::map<QString, ServerRun> runs;
    ServerRun* current = nullptr;
    const PgConnection::Statement select{
        "SELECT r.run_id, r.position::text, r.station, r.line, r.header "
        "FROM esptest.journal_rows AS r ORDER BY r.run_id, r.position",
        {}};
    const auto failure = connection.query(select, timeout, [&](const PgConnection::Row& row) {
        const QString runId = row.text(0);
        // Rows arrive sorted by run id, so a change of id starts the next run. current points into
        // the std::map, whose elements stay in place as others are added.
        if (!current || current->runId != runId) {
            current = &runs[runId];
            current->runId = runId;
            current->station = row.text(2);
        }
        if (!row.isNull(4))
            current->header = row.bytes(4);
        current->lines.push_back(row.bytes(3));
        current->rows = static_cast<qint64>(current->lines.size());
    });
    if (failure) {
        static_cast<ServerResult&>(result) = readRefused(*failure);
        return result;
    }
    // The map yields runs in run-id order, and each run's start is read from its first row.
    for (auto& [id, run] : runs) {
        if (!run.lines.empty())
            run.started = startOf(run.header, run.lines.front());
        result.runs.push_back(std::move(run));
    }
    // The stable sort puts runs with a readable start first, oldest first. Runs without a start,
    // and runs with equal starts, keep their run-id order.
    std::stable_sort(result.runs.begin(), result.runs.end(),
                     [](const ServerRun& a, const ServerRun& b) {
                         if (a.started.isValid() != b.started.isValid())
                             return a.started.isValid();
                         return a.started < b.started;
                     });
    result.ok = true;
    return result;
}

// Writes each run to folder/<encoded station>/<fileName>, one result per run in the same order. A
// failure for one run sets that run's reason, and the other runs are still written.
std::vector<ExportedRun> exportRuns(const std::vector<ServerRun>& runs, const QString& folder) {
    std::vector<ExportedRun> exported;
    exported.reserve(runs.size());
    for (const ServerRun& run : runs) {
        ExportedRun out;
        out.runId = run.runId;
        out.station = run.station;
        // A role's name may hold any character: percent-encoded (dots too, so that "." and ".."
        // stay names), it is one folder name of its own.
        QString name = QString::fromLatin1(QUrl::toPercentEncoding(run.station, {}, "."));
        if (name.isEmpty())
            name = QStringLiteral("%");
        const QString station = QDir(folder).filePath(name);
        const QString path = QDir(station).filePath(run.fileName());
        QFile file(path);
        // The station's folder is made before the file is opened; nonzero means it could not be
        // made.
        if (platform::makeFolders(station) != 0) {
            out.reason = QStringLiteral("フォルダを作れません / cannot make the folder %1")
                             .arg(platform::shownFileName(station));
        } else if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Never over another run's file: two runs that claim one name are both named.
            out.reason = file.exists() ? QStringLiteral(
                                             "同じ名前の実行がもう書き出されています / another run "
                                             "was written under the same name: %1")
                                             .arg(platform::shownFileName(path))
                                       : file.errorString();
        } else if (const QByteArray bytes = run.journal();
                   file.write(bytes) != bytes.size() || !file.flush()) {
            out.reason = file.errorString();
        } else {
            out.ok = true;
            out.path = path;
        }
        exported.push_back(out);
    }
    return exported;
}

// Reads at most kMaxJournalBytes and parses the bytes with the journal reader. The file must be
// chained, free of faults, hold rows, and start with a run row; the first check that fails gives
// the reason. On success, lines and fileLines run in parallel: row n's bytes and the file line
// where it starts.
LocalJournal readLocalJournal(const QString& path) {
    LocalJournal local;
    local.path = path;
    const platform::FileContents contents = platform::readFile(path, kMaxJournalBytes);
    if (!contents.ok) {
        local.reason = messages::fileProblemText(contents.problem);
        return local;
    }
    journal::JournalText text = journal::readJournalText(contents.bytes);
    if (!journal::isChained(text.result.format)) {
        local.reason =
            QStringLiteral("試行ごとの記録（実行の番号と鎖の値のあるもの）ではありません");
        return local;
    }
    if (text.result.fault) {
        local.reason = QStringLiteral("%1 行目が読めません: %2")
                           .arg(text.result.fault.line)
                           .arg(messages::journalFaultText(text.result.fault));
        return local;
    }
    if (text.rows.empty()) {
        local.reason = QStringLiteral("行がありません");
        return local;
    }
    if (text.runId.isEmpty()) {
        local.reason = QStringLiteral("1 行目が実行の行（run）ではありません");
        return local;
    }
    local.ok = true;
    local.runId = text.runId;
    local.header = text.header;
    local.lines.reserve(text.rows.size());
    local.fileLines.reserve(text.rows.size());
    for (journal::JournalText::Line& row : text.rows) {
        local.lines.push_back(std::move(row.bytes));
        local.fileLines.push_back(row.line);
    }
    return local;
}

// A path that is not a folder is read as it is and kept even when unreadable. A folder is
// searched, subfolders included, for *.csv files, which are sorted by path; only those that read
// as journals are kept.
std::vector<LocalJournal> readLocalJournals(const QStringList& paths) {
    std::vector<LocalJournal> journals;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isDir()) {
            journals.push_back(readLocalJournal(path));
            continue;
        }
        QStringList found;
        QDirIterator files(path, {QStringLiteral("*.csv")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            found << files.next();
        found.sort();
        for (const QString& file : found) {
            LocalJournal journal = readLocalJournal(file);
            if (journal.ok)
                journals.push_back(std::move(journal));
        }
    }
    return journals;
}

// Matches local journals to server runs by run id. An unreadable journal gives one Unreadable
// difference, and a run the server lacks marks all its rows MissingOnServer. Otherwise the header
// and rows are compared, and a journal that adds no differences is listed as agreeing. Each server
// run that no readable journal held becomes RunOnlyOnServer covering all its rows.
Comparison compareJournals(const std::vector<LocalJournal>& local,
                           const std::vector<ServerRun>& server) {
    Comparison comparison;
    comparison.ok = true;
    std::map<QString, const ServerRun*> byId;
    for (const ServerRun& run : server)
        byId.emplace(run.runId, &run);
    std::set<QString> held;
    for (const LocalJournal& journal : local) {
        // Counts the differences before this journal, to tell afterwards whether it added any.
        const std::size_t before = comparison.differences.size();
        if (!journal.ok) {
            Difference difference;
            difference.kind = Difference::Kind::Unreadable;
            difference.path = journal.path;
            difference.reason = journal.reason;
            comparison.differences.push_back(difference);
            continue;
        }
        // Recorded even when the server lacks the run, so that run is never reported as only on
        // the server.
        held.insert(journal.runId);
        const auto found = byId.find(journal.runId);
        if (found == byId.end()) {
            for (qint64 i = 0; i < static_cast<qint64>(journal.lines.size()); ++i)
                note(comparison.differences, Difference::Kind::MissingOnServer, journal, i + 1,
                     journal.fileLines[static_cast<std::size_t>(i)]);
            continue;
        }
        const ServerRun& run = *found->second;
        if (journal.header != run.header) {
            Difference difference;
            difference.kind = Difference::Kind::HeaderEdited;
            difference.path = journal.path;
            difference.runId = journal.runId;
            difference.firstLine = 1;
            comparison.differences.push_back(difference);
        }
        compareRows(journal, run, comparison.differences);
        if (comparison.differences.size() == before)
            comparison.agreeing << journal.path;
    }
    for (const ServerRun& run : server) {
        if (held.count(run.runId) > 0)
            continue;
        Difference difference;
        difference.kind = Difference::Kind::RunOnlyOnServer;
        difference.runId = run.runId;
        difference.station = run.station;
        difference.firstRow = 1;
        difference.lastRow = run.rows;
        comparison.differences.push_back(difference);
    }
    return comparison;
}

// Reads the local journals before connecting. On a server failure, only the fetch's ok, problem
// and message are copied into an otherwise empty comparison.
Comparison compareWithServer(const QString& server, const QStringList& paths,
                             std::chrono::milliseconds timeout) {
    const std::vector<LocalJournal> local = readLocalJournals(paths);
    const ServerRuns runs = fetchRuns(server, timeout);
    if (!runs.ok) {
        Comparison comparison;
        static_cast<ServerResult&>(comparison) = runs;
        return comparison;
    }
    return compareJournals(local, runs.runs);
}

// Formats one difference per line in Japanese and English. span is the row range, and from the
// starting file line, shown only when firstLine is above 0. For RunOnlyOnServer, lastRow is the
// run's row count.
QString describe(const Difference& d) {
    const QString file = d.path.isEmpty() ? QString() : platform::shownFileName(d.path);
    const QString span = rows(d.firstRow, d.lastRow);
    const QString from =
        d.firstLine > 0
            ? QStringLiteral("（ファイルの %1 行目から / from line %1）").arg(d.firstLine)
            : QString();
    switch (d.kind) {
    case Difference::Kind::Unreadable:
        return QStringLiteral("読めません / unreadable: %1: %2").arg(file, d.reason);
    case Difference::Kind::HeaderEdited:
        return QStringLiteral("見出しの行が違います / header differs: %1 (line 1)").arg(file);
    case Difference::Kind::Edited:
        return QStringLiteral("書き換えられた行 / rows edited: %1: 行 / rows %2%3")
            .arg(file, span, from);
    case Difference::Kind::MissingOnServer:
        return QStringLiteral("サーバーにない行 / rows missing on the server: %1: 行 / rows %2%3")
            .arg(file, span, from);
    case Difference::Kind::MissingLocally:
        return QStringLiteral("手元にない行 / rows missing locally: %1: 行 / rows %2")
            .arg(file, span);
    case Difference::Kind::CutAtEnd:
        return QStringLiteral(
                   "末尾が切れています / cut at its end: %1: サーバーには行 %2 もあります / "
                   "the server also holds rows %2")
            .arg(file, span);
    case Difference::Kind::RunOnlyOnServer:
        return QStringLiteral("手元にない実行 / run missing locally: %1（%2 行、ステーション %3 / "
                              "%2 rows, station %3）")
            .arg(d.runId)
            .arg(d.lastRow)
            .arg(d.station);
    }
    return {};
}

// Returns nullopt when the first argument is not a server command, and otherwise an exit code. The
// password check comes before the usage checks, so such an address is refused whatever else
// follows it.
std::optional<int> runServerCommand(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    if (arguments.isEmpty())
        return std::nullopt;
    const QString& command = arguments.front();
    if ((command == QStringLiteral("--init-server") || command == QStringLiteral("--compare")) &&
        arguments.size() >= 2 && mentionsPassword(arguments[1])) {
        write(err, passwordInAddressMessage());
        return kExitUsage;
    }
    if (command == QStringLiteral("--init-server")) {
        if (arguments.size() != 2) {
            write(err, QStringLiteral("使い方 / usage: esptest-analyze --init-server URL"));
            return kExitUsage;
        }
        const ServerResult result = initServer(arguments[1]);
        if (!result.ok) {
            write(err, result.message);
            return kExitDiffers;
        }
        write(out, !result.message.isEmpty()
                       ? result.message
                       : QStringLiteral("研究室のサーバーの表を用意しました / the lab server's "
                                        "tables are in place"));
        return kExitAgrees;
    }
    if (command == QStringLiteral("--compare")) {
        if (arguments.size() < 3) {
            write(err, QStringLiteral("使い方 / usage: esptest-analyze --compare URL JOURNAL..."));
            return kExitUsage;
        }
        // Journals are read before connecting, so when none is found the command ends with 1
        // without reaching the server.
        const std::vector<LocalJournal> local = readLocalJournals(arguments.mid(2));
        if (local.empty()) {
            write(err, QStringLiteral("試行ごとの記録が見つかりません / no journal found"));
            return kExitDiffers;
        }
        const ServerRuns runs = fetchRuns(arguments[1]);
        if (!runs.ok) {
            write(err, runs.message);
            return kExitDiffers;
        }
        const Comparison comparison = compareJournals(local, runs.runs);
        for (const QString& path : comparison.agreeing)
            write(out, QStringLiteral("一致 / agrees: %1").arg(platform::shownFileName(path)));
        for (const Difference& difference : comparison.differences)
            write(out, describe(difference));
        if (comparison.agrees()) {
            write(out, QStringLiteral("すべてサーバーと一致します / every journal agrees with the "
                                      "server (%1)")
                           .arg(comparison.agreeing.size()));
            return kExitAgrees;
        }
        // The count is of differences, and one difference may cover a range of rows.
        write(out, QStringLiteral("サーバーと違うところがあります / the journals and the server "
                                  "differ (%1)")
                       .arg(comparison.differences.size()));
        return kExitDiffers;
    }
    return std::nullopt;
}

} // namespace esp::deposit
