// The deposit against a real PostgreSQL server of the test's own (scripts/lab-server.sh): the
// roles and what each is refused, the schema, the server refusing forged rows and changes, rows
// read back byte for byte, a server stopped mid-run, each refusal named in one Japanese message
// with nothing lost, a server that takes the connection and never answers, a first start that
// failed, and a folder of an earlier version brought up to date.

#include "deposit/depositor.h"
#include "deposit/labserver.h"
#include "deposit/pgconnection.h"
#include "journal/journalreader.h"
#include "support/chainedjournal.h"
#include "support/labserver.h"
#include "support/qtprinters.h"
#include "support/silentserver.h"
#include "support/stationjournal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

using namespace esp::deposit;
using esp::test::ChainedJournal;
using esp::test::LabServer;
using esp::test::StationJournal;
namespace deposit = esp::deposit;
using namespace std::chrono_literals;

namespace {

LabServer* server = nullptr;

// What a station's window says of the status.
QString message(const DepositStatus& status) {
    return stationMessage(status.problem, status.detail);
}

// The deposit's settings for tests: retries come quickly.
DepositOptions options(const QString& url, const QString& recordFolder) {
    DepositOptions o;
    o.server = url;
    o.recordFolder = recordFolder;
    o.connectTimeout = 10s;
    o.answerTimeout = 20s;
    o.firstRetry = 100ms;
    o.lastRetry = 400ms;
    return o;
}

// Waits for `condition`, looking every 20 ms, for at most `limit` (a bound for a hang, not a
// speed goal).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The journal the server holds for `runId`, as bytes.
QByteArray serverJournal(const QString& runId) {
    const ServerRuns runs = fetchRuns(server->auditorUrl());
    for (const ServerRun& run : runs.runs) {
        if (run.runId == runId)
            return run.journal();
    }
    return {};
}

qint64 serverRows(const QString& runId) {
    return server->count("SELECT count(*) FROM esptest.journal_rows WHERE run_id = '" +
                         runId.toLatin1() + "'");
}

// A password file of the test's own: libpq wants it to be the user's alone.
QString writePassfile(const QString& path, const QByteArray& lines) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(lines);
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

// The password the server's pgpass holds for `role`.
QByteArray passwordOf(const LabServer& lab, const QString& role) {
    QFile file(lab.passfile());
    file.open(QIODevice::ReadOnly);
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() == 5 && fields[3] == role.toLatin1())
            return fields[4];
    }
    return {};
}

// Runs `sql` through `url`: the server's SQLSTATE and words, or nothing when it went through.
struct Refusal {
    QByteArray sqlstate;
    QString detail;
};
Refusal runSql(const QString& url, const QByteArray& sql) {
    PgConnection connection;
    if (const auto failure = connection.open(url, 30s))
        return {"connect", failure->detail};
    if (const auto failure = connection.script(sql, 30s))
        return {failure->sqlstate, failure->detail};
    return {};
}

// Inserts one journal row as a station would: the SQLSTATE when refused, else the rows stored.
std::pair<QByteArray, qint64> insertRow(const QString& url, const QString& runId, qint64 position,
                                        const QByteArray& line) {
    PgConnection connection;
    if (const auto failure = connection.open(url, 30s))
        return {"connect " + failure->detail.toUtf8(), -1};
    const QByteArray header = ChainedJournal::header().chopped(2);
    PgConnection::Statement statement{
        "INSERT INTO esptest.journal_rows (run_id, position, line, header) "
        "VALUES ($1, $2, $3, $4)",
        {{runId.toLatin1(), false},
         {QByteArray::number(position), false},
         {line, true},
         {position == 1 ? std::optional<QByteArray>(header) : std::nullopt, true}}};
    std::vector<qint64> affected;
    if (const auto failure = connection.pipeline({statement}, 30s, &affected))
        return {failure->sqlstate, -1};
    return {QByteArray(), affected.front()};
}

// The rows of a run, without their CR LF: the run row, then `trials` trials.
std::vector<QByteArray> runRows(ChainedJournal& chained, int trials) {
    std::vector<QByteArray> rows = {chained.runRow().chopped(2)};
    for (int trial = 1; trial <= trials; ++trial)
        rows.push_back(chained.trialRow(trial, true, trial % 2 == 0).chopped(2));
    return rows;
}

// Runs esptest-analyze: its exit status and what it wrote on both streams.
struct Analyzed {
    int status = -1;
    QByteArray out;
    QByteArray err;
};
Analyzed analyze(const QStringList& arguments) {
    QProcess analyzer;
    analyzer.start(QStringLiteral(ESP_ANALYZE_EXECUTABLE), arguments);
    if (!analyzer.waitForFinished(120'000))
        return {};
    return {analyzer.exitStatus() == QProcess::NormalExit ? analyzer.exitCode() : -1,
            analyzer.readAllStandardOutput(), analyzer.readAllStandardError()};
}

class LabServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new LabServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server->running())
            server->start();
        ASSERT_TRUE(server->running()) << server->output().toStdString();
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(LabServerTest, ScriptMakesOneRolePerStationAndPrintsAddressesWithoutPasswords) {
    // start: the administrator's address, then the auditor's; add-station: the station's.
    EXPECT_EQ(server->adminUrl(), server->url(QStringLiteral("lab_admin")));
    EXPECT_EQ(server->auditorUrl(), server->url(QStringLiteral("lab_auditor")));
    EXPECT_EQ(server->stationUrl(), server->url(QStringLiteral("station01")));
    EXPECT_EQ(QFile::permissions(server->passfile()) & 0x0077, 0) << "pgpass is the caller's alone";
    for (const char* role : {"lab_admin", "lab_auditor", "station01"}) {
        const QByteArray password = passwordOf(*server, QString::fromLatin1(role));
        ASSERT_EQ(password.size(), 64) << role;
        for (const QString& url : {server->adminUrl(), server->auditorUrl(), server->stationUrl()})
            EXPECT_FALSE(url.contains(QString::fromLatin1(password))) << role;
    }
    EXPECT_EQ(server->count("SELECT count(*) FROM pg_roles WHERE rolname = 'station'"), 0)
        << "no role shared by the stations";

    // Outside input never becomes SQL: the script and the server each refuse what is not a plain
    // name, and a name already taken.
    for (const char* name : {"Bad", "a;drop", "x y", "pg_x", "esptest_x", "1st", "ステーション", "",
                             "a\"b", "lab_auditor", "station01",
                             "a123456789012345678901234567890123456789012345678901234567890123"}) {
        EXPECT_TRUE(server->addStation(QString::fromUtf8(name)).isEmpty()) << name;
    }
    const struct {
        const char* sql;
        QByteArray sqlstate;
    } enrolments[] = {
        {"SELECT esptest.add_station('a\"; DROP TABLE esptest.journal_rows; --')", "42602"},
        {"SELECT esptest.add_station('Lab_auditor')", "42602"},
        {"SELECT esptest.add_station('lab_auditor')", "42710"},
        {"SELECT esptest.add_station(NULL)", "42602"},
        // Only a superuser makes auditors and administrators.
        {"SELECT esptest.enrol('watcher', 'auditor')", "42501"},
        {"CREATE ROLE sneaky LOGIN", "42501"},
        {"GRANT esptest_auditor TO lab_admin", "42501"},
        {"ALTER ROLE station01 PASSWORD 'known'", "42501"},
    };
    for (const auto& enrolment : enrolments)
        EXPECT_EQ(runSql(server->adminUrl(), enrolment.sql).sqlstate, enrolment.sqlstate)
            << enrolment.sql;
    EXPECT_EQ(server->count("SELECT count(*) FROM esptest.journal_rows"),
              server->count("SELECT count(*) FROM esptest.journal_rows")); // the table is there

    // Every enrolment is logged, with who made it: the auditor and the administrator read the
    // log, a station does not.
    EXPECT_EQ(server->count("SELECT count(*) FROM esptest.role_log WHERE role = 'station01' AND "
                            "action = 'station enrolled' AND by_role = 'lab_admin'"),
              1);
    EXPECT_EQ(server->count("SELECT count(*) FROM esptest.role_log WHERE role = 'lab_auditor' AND "
                            "action = 'auditor enrolled'"),
              1);
    EXPECT_EQ(runSql(server->adminUrl(), "SELECT * FROM esptest.role_log").sqlstate, QByteArray());
    EXPECT_EQ(runSql(server->stationUrl(), "SELECT * FROM esptest.role_log").sqlstate, "42501");

    // Nobody outside the three groups connects; nobody makes temporary tables.
    ASSERT_EQ(server->superuser("CREATE ROLE outsider LOGIN PASSWORD 'outsider-password'"),
              QString());
    const QString outsiderPass = writePassfile(m_dir.filePath(QStringLiteral("outsider.pgpass")),
                                               "*:" + QByteArray::number(server->port()) +
                                                   ":*:outsider:outsider-password\n");
    for (const char* database : {"esptest", "postgres", "template1"})
        EXPECT_EQ(fetchRuns(server->url(QStringLiteral("outsider"), QString::fromLatin1(database),
                                        outsiderPass))
                      .problem,
                  Problem::NotAllowed)
            << database;
    for (const QString& url : {server->stationUrl(), server->auditorUrl(), server->adminUrl()})
        EXPECT_EQ(runSql(url, "CREATE TEMP TABLE scratch (a int)").sqlstate, "42501");
}

TEST_F(LabServerTest, OnlyASuperuserAppliesTheSchemaAndTheAdministratorSeesItInPlace) {
    const QString super = server->superuserUrl();
    for (int i = 0; i < 2; ++i) {
        const ServerResult applied = initServer(super);
        EXPECT_TRUE(applied.ok) << applied.message.toStdString();
    }
    const ServerResult checked = initServer(server->adminUrl());
    EXPECT_TRUE(checked.ok) << checked.message.toStdString();
    EXPECT_TRUE(checked.message.contains(QStringLiteral("スーパーユーザーだけ")));
    EXPECT_TRUE(initServer(server->stationUrl()).ok); // a station may look too
    // Where the tables are not there (or are another version's), the administrator is told that
    // a superuser must apply them.
    ASSERT_EQ(server->superuser("CREATE DATABASE esptest_fresh"), QString());
    const QString fresh = server->url(QStringLiteral("lab_admin"), QStringLiteral("esptest_fresh"));
    const ServerResult refused = initServer(fresh);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.problem, Problem::NoRights);
    EXPECT_TRUE(refused.message.startsWith(
        QStringLiteral("研究室のサーバーの表を用意・更新できるのはスーパーユーザーだけです")))
        << refused.message.toStdString();
    // Applied once more, nothing changed: one line in the log for the version.
    EXPECT_EQ(server->count("SELECT count(*) FROM esptest.role_log WHERE action LIKE 'schema %'"),
              1);

    // Through esptest-analyze's entry point: exit status 0, 0, 1, and 2 for a usage error.
    std::FILE* sink = std::tmpfile();
    EXPECT_EQ(runServerCommand({QStringLiteral("--init-server"), super}, sink, sink), 0);
    EXPECT_EQ(runServerCommand({QStringLiteral("--init-server"), server->adminUrl()}, sink, sink),
              0);
    EXPECT_EQ(runServerCommand({QStringLiteral("--init-server"), fresh}, sink, sink), 1);
    EXPECT_EQ(runServerCommand({QStringLiteral("--init-server")}, sink, sink), 2);
    std::fclose(sink);
}

// Station A writing into B's run, reading B's rows, changing or removing rows, switching a
// trigger off; the administrator and the auditor trying the same: each refused, by name.
TEST_F(LabServerTest, EachRoleIsRefusedWhatItMayNotDo) {
    const QString alpha = server->addStation(QStringLiteral("alpha"));
    const QString beta = server->addStation(QStringLiteral("beta"));
    ASSERT_FALSE(alpha.isEmpty()) << server->output().toStdString();
    ASSERT_FALSE(beta.isEmpty()) << server->output().toStdString();

    ChainedJournal chained;
    const std::vector<QByteArray> rows = runRows(chained, 5);
    ChainedJournal betas;
    const std::vector<QByteArray> betaRows = runRows(betas, 5);
    const QString runId = chained.runId();
    for (qint64 position = 1; position <= 3; ++position) {
        ASSERT_EQ(insertRow(alpha, runId, position, rows[position - 1]).first, QByteArray());
        ASSERT_EQ(insertRow(beta, betas.runId(), position, betaRows[position - 1]).first,
                  QByteArray());
    }

    ChainedJournal other;
    const QByteArray otherRun = other.runRow().chopped(2);
    QByteArray edited = rows[3];
    edited[0] = '7';
    ChainedJournal late;
    QByteArray lateRun = late.runRow().chopped(2);
    lateRun.replace("T", "X"); // the start time changed after the chain was made

    struct Forgery {
        const char* what;
        QString url;
        QString runId;
        qint64 position;
        QByteArray line;
        QByteArray sqlstate;
    };
    const Forgery forgeries[] = {
        {"a byte changed", alpha, runId, 4, edited, "ES001"},
        {"a row skipped", alpha, runId, 5, rows[4], "ES001"},
        {"rows swapped", alpha, runId, 4, rows[4], "ES001"},
        {"a stored row sent again with other bytes", alpha, runId, 2, rows[3], "ES002"},
        {"a run row whose chain does not start from its seed", alpha, late.runId(), 1, lateRun,
         "ES001"},
        {"a run row under another run's id", alpha, ChainedJournal().runId(), 1, otherRun, "ES001"},
        {"no chain value", alpha, ChainedJournal().runId(), 1, "x,y", "ES001"},
        {"A continuing B's run", alpha, betas.runId(), 4, betaRows[3], "ES003"},
        {"A sending B's run row again", alpha, betas.runId(), 1, betaRows[0], "ES003"},
        {"A sending B's stored row again", alpha, betas.runId(), 3, betaRows[2], "ES003"},
        {"the administrator adding a row", server->adminUrl(), runId, 4, rows[3], "42501"},
        {"the auditor adding a row", server->auditorUrl(), runId, 4, rows[3], "42501"},
        {"the auditor starting a run", server->auditorUrl(), other.runId(), 1, otherRun, "42501"},
    };
    for (const Forgery& forgery : forgeries)
        EXPECT_EQ(insertRow(forgery.url, forgery.runId, forgery.position, forgery.line).first,
                  forgery.sqlstate)
            << forgery.what;

    // A station reads its own rows only; the auditor reads all.
    const auto runIds = [](const QString& url) {
        QStringList ids;
        const ServerRuns runs = fetchRuns(url);
        EXPECT_TRUE(runs.ok) << runs.message.toStdString();
        for (const ServerRun& run : runs.runs)
            ids << run.runId;
        return ids;
    };
    EXPECT_EQ(runIds(alpha), QStringList({runId}));
    EXPECT_EQ(runIds(beta), QStringList({betas.runId()}));
    EXPECT_TRUE(runIds(server->auditorUrl()).contains(runId));
    EXPECT_TRUE(runIds(server->auditorUrl()).contains(betas.runId()));
    PgConnection reader;
    ASSERT_FALSE(reader.open(alpha, 30s));
    qint64 seen = -1;
    ASSERT_FALSE(
        reader.query({"SELECT count(*)::text FROM esptest.journal_rows WHERE run_id = $1",
                      {{betas.runId().toLatin1(), false}}},
                     30s, [&](const PgConnection::Row& row) { seen = row.text(0).toLongLong(); }));
    EXPECT_EQ(seen, 0) << "A sees none of B's rows";
    const ServerRuns adminReads = fetchRuns(server->adminUrl());
    EXPECT_FALSE(adminReads.ok);
    EXPECT_EQ(adminReads.problem, Problem::NoRights);
    EXPECT_TRUE(adminReads.message.contains(QStringLiteral("読む権限がありません")))
        << adminReads.message.toStdString();

    // Changes: refused by the server's rights, each naming the table; a superuser alone gets
    // past the rights, and then meets the trigger.
    const QByteArray changes[] = {
        "UPDATE esptest.journal_rows SET line = 'x'",
        "UPDATE esptest.journal_rows SET station = 'someone'",
        "DELETE FROM esptest.journal_rows",
        "TRUNCATE esptest.journal_rows",
        "ALTER TABLE esptest.journal_rows DISABLE TRIGGER journal_rows_append_only",
        "ALTER TABLE esptest.journal_rows DISABLE ROW LEVEL SECURITY",
        "DROP TABLE esptest.journal_rows",
        "DELETE FROM esptest.role_log",
    };
    for (const QByteArray& sql : changes) {
        for (const QString& url : {alpha, server->adminUrl(), server->auditorUrl()}) {
            const Refusal refusal = runSql(url, sql);
            EXPECT_EQ(refusal.sqlstate, "42501") << sql.toStdString() << " " << url.toStdString();
            EXPECT_TRUE(refusal.detail.contains(QStringLiteral("journal_rows")) ||
                        refusal.detail.contains(QStringLiteral("role_log")))
                << refusal.detail.toStdString();
        }
    }
    const QString super = server->superuserUrl();
    for (const QByteArray& sql : {QByteArray("UPDATE esptest.journal_rows SET line = 'x'"),
                                  QByteArray("DELETE FROM esptest.journal_rows"),
                                  QByteArray("DELETE FROM esptest.role_log")})
        EXPECT_EQ(runSql(super, sql).sqlstate, "ES004") << sql.toStdString();

    // The true row 4 goes in; sent again, it is stored once.
    EXPECT_EQ(insertRow(alpha, runId, 4, rows[3]), std::make_pair(QByteArray(), qint64{1}));
    EXPECT_EQ(insertRow(alpha, runId, 4, rows[3]), std::make_pair(QByteArray(), qint64{0}));
    EXPECT_EQ(serverRows(runId), 4);
    EXPECT_EQ(
        server->count("SELECT count(DISTINCT station) FROM esptest.journal_rows WHERE run_id = '" +
                      runId.toLatin1() + "'"),
        1);

    // A depositor under A's role with a copy of B's journal: refused by name, and A's own run
    // goes on.
    QDir().mkpath(m_dir.filePath(QStringLiteral("copy")));
    const QString copy = m_dir.filePath(QStringLiteral("copy/trials-copy.csv"));
    QFile copyFile(copy);
    ASSERT_TRUE(copyFile.open(QIODevice::WriteOnly));
    copyFile.write(esp::journal::fileBytes(ChainedJournal::header().chopped(2), betaRows));
    copyFile.close();
    Depositor depositor(options(alpha, m_dir.filePath(QStringLiteral("records"))));
    depositor.start();
    depositor.rowsWritten(copy, static_cast<qint64>(betaRows.size()));
    ASSERT_TRUE(eventually([&] { return depositor.status().problem == Problem::RowRefused; }))
        << message(depositor.status()).toStdString();
    EXPECT_EQ(depositor.status().detail,
              esp::platform::shownFileName(copy) +
                  QStringLiteral(" の 2 行目：ほかのステーションのロールが始めた実行です"));
    EXPECT_EQ(serverRows(betas.runId()), 3);
}

TEST(LabServerCompare, EachStationComparesItsOwnRunsAndTheAuditorAll) {
    LabServer lab;
    ASSERT_TRUE(lab.running()) << lab.output().toStdString();
    QTemporaryDir dir;
    // Two stations, each with its own role and its own journals.
    struct Station {
        QString url;
        QString folder;
        QStringList runs;
    };
    std::vector<Station> stations;
    for (const QString& name : {QStringLiteral("north"), QStringLiteral("south")}) {
        Station station{lab.addStation(name), dir.filePath(name), {}};
        ASSERT_FALSE(station.url.isEmpty()) << lab.output().toStdString();
        Depositor depositor(options(station.url, dir.filePath(name + QStringLiteral("-records"))));
        depositor.start();
        for (int run = 0; run < 2; ++run) {
            StationJournal journal(station.folder, depositor);
            ASSERT_TRUE(journal.trials(10 + run));
            station.runs << journal.runId();
        }
        ASSERT_TRUE(depositor.waitUntilDeposited(60s)) << message(depositor.status()).toStdString();
        stations.push_back(station);
    }

    std::FILE* out = std::tmpfile();
    // Each station's own journals agree with what its address can read, whatever the other
    // deposited.
    for (const Station& station : stations) {
        EXPECT_EQ(
            runServerCommand({QStringLiteral("--compare"), station.url, station.folder}, out, out),
            0);
        const Comparison own = compareWithServer(station.url, {station.folder});
        EXPECT_TRUE(own.agrees());
        EXPECT_EQ(own.agreeing.size(), 2);
    }
    // The auditor compares every run: all journals agree; one station's alone leaves the other's
    // runs named as missing.
    EXPECT_EQ(runServerCommand({QStringLiteral("--compare"), lab.auditorUrl(), stations[0].folder,
                                stations[1].folder},
                               out, out),
              0);
    const Comparison partial = compareWithServer(lab.auditorUrl(), {stations[0].folder});
    ASSERT_EQ(partial.differences.size(), 2u);
    for (const Difference& difference : partial.differences) {
        EXPECT_EQ(difference.kind, Difference::Kind::RunOnlyOnServer);
        EXPECT_EQ(difference.station, QStringLiteral("south"));
        EXPECT_TRUE(stations[1].runs.contains(difference.runId));
    }
    // A journal deleted whole shows with the station's own address.
    QFile::remove(
        QDir(stations[0].folder).entryInfoList({QStringLiteral("*.csv")}).front().filePath());
    const Comparison deleted = compareWithServer(stations[0].url, {stations[0].folder});
    ASSERT_EQ(deleted.differences.size(), 1u);
    EXPECT_EQ(deleted.differences.front().kind, Difference::Kind::RunOnlyOnServer);
    EXPECT_EQ(runServerCommand({QStringLiteral("--compare"), stations[0].url, stations[0].folder},
                               out, out),
              1);
    std::fclose(out);
}

TEST_F(LabServerTest, RowsArriveAndReadBackByteForByte) {
    // A station whose every run is in `folder`, so that the comparison finds nothing missing.
    const QString station = server->addStation(QStringLiteral("reads_back"));
    const QString folder = m_dir.filePath(QStringLiteral("station"));
    Depositor depositor(options(station, m_dir.filePath(QStringLiteral("records"))));
    std::atomic_int notices = 0; // emitted from the worker's thread too
    QObject::connect(&depositor, &Depositor::statusChanged, [&] { ++notices; });
    depositor.start();
    StationJournal journal(folder, depositor);
    ASSERT_TRUE(journal.trials(40));
    ASSERT_TRUE(journal.add(
        journal.chained().saveRow(QStringLiteral("/home/実験 \"A\",\r\n1.txt"), 1, 40)));
    ASSERT_TRUE(journal.add(journal.chained().subjectRow(QStringLiteral("/home/実験.txt"),
                                                         QStringLiteral("=SUM(A1)"), 1, 40)));
    ASSERT_TRUE(journal.trials(10));
    ASSERT_TRUE(depositor.waitUntilDeposited(60s)) << message(depositor.status()).toStdString();
    const DepositStatus status = depositor.status();
    EXPECT_EQ(status.waiting, 0);
    EXPECT_EQ(status.deposited, 53);
    EXPECT_EQ(status.problem, Problem::None);
    EXPECT_GT(notices, 0);

    EXPECT_EQ(serverJournal(journal.runId()), journal.bytes());
    const Comparison same = compareWithServer(station, {folder});
    EXPECT_TRUE(same.agrees()) << same.message.toStdString()
                               << (same.differences.empty()
                                       ? std::string()
                                       : describe(same.differences.front()).toStdString());
    EXPECT_EQ(same.agreeing, QStringList({journal.path()}));

    // A copy edited, one cut short: the command says so and exits 1.
    const QString damaged = m_dir.filePath(QStringLiteral("damaged"));
    QDir().mkpath(damaged);
    QByteArray edited = journal.bytes();
    edited.replace(",○,×,", ",○,○,");
    QFile editedFile(damaged + QStringLiteral("/edited.csv"));
    editedFile.open(QIODevice::WriteOnly);
    editedFile.write(edited);
    editedFile.close();
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(runServerCommand({QStringLiteral("--compare"), station, folder}, out, out), 0);
    EXPECT_EQ(runServerCommand({QStringLiteral("--compare"), station, damaged}, out, out), 1);
    std::fclose(out);
}

// A row goes to the server only once the journal's writer has reported it on disk: rows already
// in the file beyond that wait, however long.
TEST_F(LabServerTest, RowsGoOnlyOnceTheWriterReportsThemOnDisk) {
    const QString station = server->addStation(QStringLiteral("durable"));
    ChainedJournal chained;
    const QString path = m_dir.filePath(QStringLiteral("trials-durable.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(esp::test::chainedJournalBytes(chained, 9)); // the run row and 9 trials
    file.close();

    Depositor depositor(options(station, m_dir.filePath(QStringLiteral("records"))));
    depositor.start();
    depositor.rowsWritten(path, 4);
    ASSERT_TRUE(depositor.waitUntilDeposited(60s)) << message(depositor.status()).toStdString();
    QThread::msleep(300); // time enough for any row that would wrongly go
    EXPECT_EQ(serverRows(chained.runId()), 4);
    EXPECT_EQ(depositor.status().waiting, 0);
    depositor.rowsWritten(path, 10);
    ASSERT_TRUE(depositor.waitUntilDeposited(60s)) << message(depositor.status()).toStdString();
    EXPECT_EQ(serverRows(chained.runId()), 10);
}

// esptest-analyze reads a station's runs from the server and gives, run by run, the figures the
// same runs' journals give; two runs whose ids begin alike and that began in the same second are
// two runs, each under its whole id.
TEST_F(LabServerTest, AnalysisFromTheServerGivesTheJournalsFiguresForEveryRun) {
    const QString station = server->addStation(QStringLiteral("analysed"));
    const QString folder = m_dir.filePath(QStringLiteral("analysed-station"));
    Depositor depositor(options(station, m_dir.filePath(QStringLiteral("records"))));
    depositor.start();
    const QDateTime second = QDateTime::currentDateTime().addSecs(-3600);
    QStringList runs;
    QStringList journals;
    for (int run = 0; run < 3; ++run) {
        // The first two share the first 8 hex digits of their ids and their start second.
        const QString id = run < 2 ? QStringLiteral("0123abcd") + esp::test::newRunId().mid(8)
                                   : esp::test::newRunId();
        ChainedJournal chained(id,
                               run < 2 ? second.addMSecs(run * 10) : QDateTime::currentDateTime());
        StationJournal journal(folder, depositor, chained);
        ASSERT_TRUE(journal.trials(30 + 7 * run));
        runs << journal.runId();
        journals << journal.path();
    }
    ASSERT_TRUE(depositor.waitUntilDeposited(60s)) << message(depositor.status()).toStdString();

    const auto analyse = [](const QString& input) {
        const Analyzed analyzed = analyze({QStringLiteral("--format=json"), input});
        EXPECT_EQ(analyzed.status, 0) << analyzed.err.toStdString();
        return QJsonDocument::fromJson(analyzed.out).object();
    };
    for (const QString& address : {station, server->auditorUrl()}) {
        const QJsonArray fromServer = analyse(address).value(QStringLiteral("files")).toArray();
        if (address == station) {
            EXPECT_EQ(fromServer.size(), 3);
        }
        for (qsizetype i = 0; i < runs.size(); ++i) {
            QJsonObject local =
                analyse(journals[i]).value(QStringLiteral("files")).toArray()[0].toObject();
            QJsonObject found;
            int named = 0;
            for (const QJsonValue& file : fromServer) {
                // The server's run is named after its start and its whole id.
                if (file.toObject().value(QStringLiteral("file")).toString().contains(runs[i])) {
                    found = file.toObject();
                    ++named;
                }
            }
            ASSERT_EQ(named, 1) << runs[i].toStdString();
            found.remove(QStringLiteral("file"));
            local.remove(QStringLiteral("file"));
            EXPECT_EQ(found, local);
            EXPECT_EQ(found.value(QStringLiteral("trials")).toInt(), 30 + 7 * i);
        }
    }
}

TEST_F(LabServerTest, AJournalEditedBeforeItWentStopsAtTheEditAndTheOthersGoOn) {
    const QString station = server->addStation(QStringLiteral("edits"));
    const auto writeJournal = [&](const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    // Row 6 (file line 7) changed after it was chained: it no longer continues row 5.
    ChainedJournal edited;
    QByteArray bytes = esp::test::chainedJournalBytes(edited, 10);
    std::vector<qint64> ends;
    esp::journal::RecordSplitter splitter;
    splitter.feed(bytes, [&](const esp::journal::Record& record) { ends.push_back(record.end); });
    const qint64 row6 = ends[5]; // the end of row 5 is where row 6 starts
    bytes[row6] = bytes[row6] == '5' ? '4' : '5';
    const QString editedPath = writeJournal(QStringLiteral("trials-edited.csv"), bytes);

    Depositor depositor(options(station, m_dir.filePath(QStringLiteral("records"))));
    depositor.start();
    depositor.rowsWritten(editedPath, 11);
    StationJournal clean(m_dir.filePath(QStringLiteral("station")), depositor);
    ASSERT_TRUE(clean.trials(20));
    ASSERT_TRUE(eventually([&] {
        return depositor.status().problem == Problem::RowRefused && serverRows(clean.runId()) == 21;
    })) << message(depositor.status()).toStdString();
    EXPECT_EQ(serverRows(edited.runId()), 5); // the rows before the edit went
    EXPECT_EQ(depositor.status().waiting, 6);
    EXPECT_EQ(message(depositor.status()),
              stationMessage(Problem::RowRefused,
                             esp::platform::shownFileName(editedPath) +
                                 QStringLiteral(" の 7 行目：前の行とつながっていません")));

    // A journal whose rows carry no chain value is not sent at all.
    const QString unchained =
        writeJournal(QStringLiteral("trials-unchained.csv"),
                     ChainedJournal::header() + ",2026-12-14T10:00:00.000+09:00,,,,,,,run," +
                         esp::test::newRunId().toLatin1() + ",,,,,,,\r\n");
    Depositor other(options(station, m_dir.filePath(QStringLiteral("records-2"))));
    other.start();
    other.rowsWritten(unchained, 1);
    ASSERT_TRUE(eventually([&] { return other.status().problem == Problem::LocalJournal; }));
    EXPECT_EQ(message(other.status()),
              stationMessage(Problem::LocalJournal,
                             esp::platform::shownFileName(unchained) +
                                 QStringLiteral(" の 2 行目に鎖の値がありません")));
    EXPECT_EQ(other.status().waiting, 1);

    // Text the program never writes (a stray quote in row 4, file line 5) is not sent.
    ChainedJournal quoted;
    QByteArray strayQuote = esp::test::chainedJournalBytes(quoted, 5);
    strayQuote.insert(ends[3] + 5, '"');
    const QString strayPath = writeJournal(QStringLiteral("trials-quote.csv"), strayQuote);
    Depositor third(options(station, m_dir.filePath(QStringLiteral("records-3"))));
    third.start();
    third.rowsWritten(strayPath, 6);
    ASSERT_TRUE(eventually([&] { return third.status().problem == Problem::LocalJournal; }));
    EXPECT_EQ(message(third.status()),
              stationMessage(Problem::LocalJournal,
                             esp::platform::shownFileName(strayPath) +
                                 QStringLiteral(" の 5 行目が読めません: ") +
                                 QStringLiteral("引用符（\"）の使い方が、このプログラムの書くもの"
                                                "と違います。")));
    EXPECT_EQ(serverRows(quoted.runId()), 0);
}

TEST_F(LabServerTest, ServerStoppedMidRunEveryRowArrivesOnceInOrder) {
    Depositor depositor(options(server->stationUrl(), m_dir.filePath(QStringLiteral("records"))));
    depositor.start();
    StationJournal journal(m_dir.filePath(QStringLiteral("station")), depositor);
    ASSERT_TRUE(journal.trials(100));
    ASSERT_TRUE(depositor.waitUntilDeposited(60s));

    ASSERT_TRUE(server->stop());
    // Trials go on; the rows wait, and the experimenter hears why.
    ASSERT_TRUE(journal.trials(150));
    EXPECT_GE(depositor.status().waiting, 1);
    ASSERT_TRUE(eventually([&] { return depositor.status().problem == Problem::Unreachable; }))
        << message(depositor.status()).toStdString();
    EXPECT_TRUE(
        message(depositor.status()).startsWith(QStringLiteral("研究室のサーバーにつながりません")));
    EXPECT_EQ(depositor.status().waiting, 150);
    ASSERT_TRUE(journal.trials(50));

    ASSERT_TRUE(server->start()) << server->output().toStdString();
    ASSERT_TRUE(depositor.waitUntilDeposited(60s)) << message(depositor.status()).toStdString();
    EXPECT_EQ(depositor.status().problem, Problem::None);
    EXPECT_EQ(serverRows(journal.runId()), 301);
    EXPECT_EQ(serverJournal(journal.runId()), journal.bytes());
    // In order: no row was stored before the one it follows.
    EXPECT_EQ(
        server->count("SELECT count(*) FROM (SELECT deposited_at < lag(deposited_at) OVER "
                      "(ORDER BY position) AS early FROM esptest.journal_rows WHERE run_id = '" +
                      journal.runId().toLatin1() + "') AS t WHERE early"),
        0);
}

TEST_F(LabServerTest, EachRefusalIsNamedInOneMessageAndNothingIsLost) {
    const QByteArray password = passwordOf(*server, QStringLiteral("station01"));
    ASSERT_FALSE(password.isEmpty());
    const QByteArray port = QByteArray::number(server->port());
    // A role that may connect and add nothing: an administrator's.
    ASSERT_EQ(server->superuser("CREATE ROLE reader LOGIN PASSWORD '" + password +
                                "' IN ROLE esptest_admin"),
              QString());
    ASSERT_EQ(server->superuser("CREATE DATABASE esptest_bare"), QString());
    const QString readerPass = writePassfile(m_dir.filePath(QStringLiteral("reader.pgpass")),
                                             "*:" + port + ":*:reader:" + password + "\n");

    struct Case {
        const char* name;
        Problem problem;
        QString url;
        std::function<void()> mend;
        QString cause; // the message's opening words
    };
    const QString wrongFile = m_dir.filePath(QStringLiteral("wrong.pgpass"));
    const QString emptyFile = m_dir.filePath(QStringLiteral("empty.pgpass"));
    const QString wrongPassword = QStringLiteral("not-the-password-7Q");
    writePassfile(wrongFile, "*:" + port + ":*:station01:" + wrongPassword.toLatin1() + "\n");
    writePassfile(emptyFile, "");
    const QByteArray right = "*:" + port + ":*:station01:" + password + "\n";
    const Case cases[] = {
        {"wrong password", Problem::WrongPassword,
         server->url(QStringLiteral("station01"), QStringLiteral("esptest"), wrongFile),
         [&] { writePassfile(wrongFile, right); },
         QStringLiteral("研究室のサーバーがパスワードを受け付けません")},
        {"no password", Problem::NoPassword,
         server->url(QStringLiteral("station01"), QStringLiteral("esptest"), emptyFile),
         [&] { writePassfile(emptyFile, right); },
         QStringLiteral("研究室のサーバーがパスワードを求めていますが、見つかりません")},
        {"no INSERT right", Problem::NoInsertRight,
         server->url(QStringLiteral("reader"), QStringLiteral("esptest"), readerPass),
         [&] {
             EXPECT_EQ(server->superuser("REVOKE esptest_admin FROM reader;"
                                         "GRANT esptest_station TO reader;"),
                       QString());
         },
         QStringLiteral(
             "研究室のサーバーがこのユーザーに試行の書き込み（INSERT）を許していません")},
        {"missing schema", Problem::MissingSchema,
         server->url(QStringLiteral("station01"), QStringLiteral("esptest_bare")),
         [&] {
             // Only a superuser applies it; the station's role is one in every database.
             const ServerResult before = initServer(
                 server->url(QStringLiteral("lab_admin"), QStringLiteral("esptest_bare")));
             EXPECT_EQ(before.problem, Problem::NoRights);
             EXPECT_EQ(server->superuser(schemaSql(), QStringLiteral("esptest_bare")), QString());
         },
         QStringLiteral("研究室のサーバーに試行を入れる表がありません")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString records =
            m_dir.filePath(QStringLiteral("records-") + QString::fromLatin1(c.name));
        QStringList messages; // every message shown, gathered from whichever thread sent it
        std::mutex gathering;
        Depositor depositor(options(c.url, records));
        QObject::connect(&depositor, &Depositor::statusChanged, [&] {
            const std::lock_guard lock(gathering);
            messages << message(depositor.status());
        });
        depositor.start();
        StationJournal journal(
            m_dir.filePath(QStringLiteral("station-") + QString::fromLatin1(c.name)), depositor);
        ASSERT_TRUE(journal.trials(20));
        ASSERT_TRUE(eventually([&] { return depositor.status().problem == c.problem; }))
            << message(depositor.status()).toStdString();
        const DepositStatus status = depositor.status();
        EXPECT_EQ(status.waiting, 21);
        const QString said = message(status);
        EXPECT_EQ(said, stationMessage(c.problem)) << said.toStdString();
        EXPECT_TRUE(said.startsWith(c.cause)) << said.toStdString();
        EXPECT_TRUE(said.endsWith(QStringLiteral("試行はこのコンピューターに記録されています。")));
        {
            const std::lock_guard lock(gathering);
            for (const QString& message : messages) {
                EXPECT_FALSE(message.contains(QString::fromLatin1(password)));
                EXPECT_FALSE(message.contains(wrongPassword));
            }
        }

        // Mended, the rows go through by themselves: none was lost.
        c.mend();
        ASSERT_TRUE(depositor.waitUntilDeposited(60s))
            << message(depositor.status()).toStdString() << " "
            << depositor.status().detail.toStdString();
        EXPECT_EQ(depositor.status().problem, Problem::None);
        const ServerRuns runs = fetchRuns(c.url);
        ASSERT_TRUE(runs.ok) << runs.message.toStdString();
        QByteArray held;
        for (const ServerRun& run : runs.runs) {
            if (run.runId == journal.runId())
                held = run.journal();
        }
        EXPECT_EQ(held, journal.bytes());
    }
}

TEST_F(LabServerTest, ServerThatNeverAnswersLeavesTheCallerFreeAndTheRowsWaiting) {
    esp::test::SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    DepositOptions o =
        options(QStringLiteral("postgresql://station01@127.0.0.1:%1/esptest?passfile=%2")
                    .arg(silent.port())
                    .arg(server->passfile()),
                m_dir.filePath(QStringLiteral("records")));
    o.connectTimeout = 120s; // far longer than the test: the worker stays stuck in its wait
    auto depositor = std::make_unique<Depositor>(o);
    depositor->start();
    StationJournal journal(m_dir.filePath(QStringLiteral("station")), *depositor);
    ASSERT_TRUE(journal.trials(10));
    ASSERT_TRUE(eventually([&] { return silent.accepted() == 1 && silent.received() > 0; }));

    // The worker now waits on a connection that will never answer; the trials go on.
    ASSERT_TRUE(journal.trials(200));
    EXPECT_EQ(depositor->status().waiting, 211);
    EXPECT_EQ(silent.accepted(), 1);
    EXPECT_EQ(silent.open(), 1);

    // Closing the program does not wait for the server either.
    const auto before = std::chrono::steady_clock::now();
    depositor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);

    // With a short deadline the experimenter hears of it, and the rows still wait.
    o.connectTimeout = 300ms;
    Depositor again(o);
    again.start();
    again.rowsWritten(journal.path(), journal.rows());
    ASSERT_TRUE(eventually([&] { return again.status().problem == Problem::NoAnswer; }));
    EXPECT_EQ(message(again.status()), stationMessage(Problem::NoAnswer));
    EXPECT_EQ(again.status().waiting, 211);

    // Pointed at the real server, every row arrives.
    Depositor real(options(server->stationUrl(), m_dir.filePath(QStringLiteral("records-real"))));
    real.start();
    real.rowsWritten(journal.path(), journal.rows());
    ASSERT_TRUE(real.waitUntilDeposited(60s)) << message(real.status()).toStdString();
    EXPECT_EQ(serverJournal(journal.runId()), journal.bytes());
}

TEST(LabServerAddresses, TlsAndServiceNamesAsLibpqReadsThem) {
    LabServer tls(true);
    ASSERT_TRUE(tls.running()) << tls.output().toStdString();
    EXPECT_EQ(tls.stationUrl(), tls.url(QStringLiteral("station01")));
    EXPECT_TRUE(tls.stationUrl().contains(QStringLiteral("sslmode=verify-full")));
    QTemporaryDir dir;

    // A service file names the server; the address is only "service=lab".
    const QString serviceFile = dir.filePath(QStringLiteral("pg_service.conf"));
    QFile file(serviceFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[lab]\nhost=localhost\nhostaddr=127.0.0.1\nport=%1\ndbname=esptest\n"
                              "user=station01\npassfile=%2\nsslmode=verify-full\nsslrootcert=%3\n")
                   .arg(tls.port())
                   .arg(tls.passfile(), tls.rootCertificate())
                   .toUtf8());
    file.close();
    qputenv("PGSERVICEFILE", serviceFile.toLocal8Bit());
    {
        Depositor depositor(
            options(QStringLiteral("service=lab"), dir.filePath(QStringLiteral("records"))));
        depositor.start();
        StationJournal journal(dir.filePath(QStringLiteral("station")), depositor);
        ASSERT_TRUE(journal.trials(30));
        ASSERT_TRUE(depositor.waitUntilDeposited(60s)) << message(depositor.status()).toStdString();
        const ServerRuns runs = fetchRuns(QStringLiteral("service=lab"));
        ASSERT_TRUE(runs.ok) << runs.message.toStdString();
        ASSERT_EQ(runs.runs.size(), 1u);
        EXPECT_EQ(runs.runs.front().journal(), journal.bytes());
        // The address leads over TLS.
        deposit::PgConnection station;
        ASSERT_FALSE(station.open(QStringLiteral("service=lab"), 30s));
        QString encrypted;
        ASSERT_FALSE(
            station.query({"SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()", {}},
                          30s, [&](const PgConnection::Row& row) { encrypted = row.text(0); }));
        EXPECT_EQ(encrypted, QStringLiteral("true"));
    }
    qunsetenv("PGSERVICEFILE");

    // A certificate that does not name the host asked for, and a connection without TLS, are
    // refused with libpq's and the server's reasons.
    const QString elsewhere = QStringLiteral("host=wrong.example hostaddr=127.0.0.1 port=%1 "
                                             "dbname=esptest user=station01 passfile=%2 "
                                             "sslmode=verify-full sslrootcert=%3")
                                  .arg(tls.port())
                                  .arg(tls.passfile(), tls.rootCertificate());
    const ServerResult wrongHost = fetchRuns(elsewhere);
    EXPECT_EQ(wrongHost.problem, Problem::Unreachable);
    EXPECT_TRUE(wrongHost.message.contains(QStringLiteral("does not match host name")))
        << wrongHost.message.toStdString();
    QString plain = tls.stationUrl();
    plain.replace(QStringLiteral("sslmode=verify-full"), QStringLiteral("sslmode=disable"));
    EXPECT_EQ(fetchRuns(plain).problem, Problem::NotAllowed);
}

namespace {

// lab-server.sh run on a folder of the test's own: its exit status and all it printed.
struct Script {
    int status = -1;
    QString out;
    QString err;
};
Script labServer(const QStringList& arguments, int port = 0) {
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ESP_LAB_PORT"));
    if (port > 0)
        environment.insert(QStringLiteral("ESP_LAB_PORT"), QString::number(port));
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"),
                 QStringList{QStringLiteral(ESP_SOURCE_DIR "/scripts/lab-server.sh")} << arguments);
    if (!script.waitForFinished(300'000)) {
        script.kill();
        script.waitForFinished();
    }
    return {script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1,
            QString::fromUtf8(script.readAllStandardOutput()),
            QString::fromUtf8(script.readAllStandardError())};
}

// A folder the server's own user (when the tests run as root) can reach.
QString reachableFolder(QTemporaryDir& dir) {
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ExeOther |
                                          QFileDevice::ReadOther | QFileDevice::ExeGroup |
                                          QFileDevice::ReadGroup);
    return dir.filePath(QStringLiteral("server"));
}

} // namespace

// The first start finds its port taken: it stops and says how to go on; the next start, on a free
// port, finishes the very same folder into a whole server.
TEST(LabServerScript, AFailedFirstStartIsFinishedByTheNextStart) {
    QTemporaryDir dir;
    const QString folder = reachableFolder(dir);
    esp::test::SilentServer taken; // listens on its port and never answers
    ASSERT_GT(taken.port(), 0);
    const Script failed = labServer({QStringLiteral("start"), folder}, taken.port());
    EXPECT_NE(failed.status, 0) << failed.err.toStdString();
    EXPECT_TRUE(failed.out.isEmpty()) << failed.out.toStdString();
    EXPECT_TRUE(failed.err.contains(QStringLiteral("ESP_LAB_PORT"))) << failed.err.toStdString();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pgpass")));
    // Nothing else may start it half-made.
    EXPECT_NE(labServer({QStringLiteral("add-station"), QStringLiteral("early"), folder}).status,
              0);

    // A free port: the next start finishes it.
    int port = 0;
    {
        esp::test::SilentServer probe;
        port = probe.port();
    }
    const Script started = labServer({QStringLiteral("start"), folder}, port);
    ASSERT_EQ(started.status, 0) << started.err.toStdString();
    const QStringList lines = started.out.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << started.out.toStdString();
    EXPECT_TRUE(
        lines[0].startsWith(QStringLiteral("postgresql://lab_admin@127.0.0.1:%1/").arg(port)));
    EXPECT_TRUE(
        lines[1].startsWith(QStringLiteral("postgresql://lab_auditor@127.0.0.1:%1/").arg(port)));
    const Script added = labServer({QStringLiteral("add-station"), QStringLiteral("late"), folder});
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    const QString station = added.out.trimmed().split(u'\n').last();

    // Whole: a station deposits, the auditor reads it, the administrator checks the schema.
    QTemporaryDir work;
    Depositor depositor(options(station, work.filePath(QStringLiteral("records"))));
    depositor.start();
    StationJournal journal(work.filePath(QStringLiteral("station")), depositor);
    ASSERT_TRUE(journal.trials(5));
    ASSERT_TRUE(depositor.waitUntilDeposited(60s)) << message(depositor.status()).toStdString();
    const ServerRuns runs = fetchRuns(lines[1]);
    ASSERT_TRUE(runs.ok) << runs.message.toStdString();
    ASSERT_EQ(runs.runs.size(), 1u);
    EXPECT_EQ(runs.runs.front().journal(), journal.bytes());
    EXPECT_TRUE(initServer(lines[0]).ok);

    // Once made, the folder keeps its port.
    const Script again = labServer({QStringLiteral("start"), folder}, taken.port());
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(again.out.trimmed().split(u'\n'), lines);
    EXPECT_EQ(labServer({QStringLiteral("stop"), folder}).status, 0);
}

// A server the earlier version made (one role "station" for every computer, the administrator
// owning the tables and able to make roles) is brought up to date by the next start, its rows
// kept and the shared role named.
TEST(LabServerScript, AnEarlierVersionsServerIsUpgradedInPlace) {
    LabServer lab;
    ASSERT_TRUE(lab.running()) << lab.output().toStdString();
    QTemporaryDir dir;
    const QString password = esp::test::newRunId();
    // The earlier layout, as that version's script and schema left it.
    ASSERT_EQ(lab.superuser(
                  "ALTER ROLE lab_admin CREATEROLE CREATEDB; REVOKE esptest_admin FROM lab_admin;"
                  "ALTER DATABASE esptest OWNER TO lab_admin;"
                  "ALTER SCHEMA esptest OWNER TO lab_admin;"
                  "ALTER TABLE esptest.journal_rows OWNER TO lab_admin;"
                  "ALTER FUNCTION esptest.journal_rows_check() OWNER TO lab_admin;"
                  "ALTER FUNCTION esptest.journal_rows_append_only() OWNER TO lab_admin;"
                  "ALTER TABLE esptest.journal_rows DISABLE ROW LEVEL SECURITY;"
                  "GRANT CONNECT, TEMPORARY ON DATABASE esptest TO PUBLIC;"
                  "COMMENT ON SCHEMA esptest IS NULL;"
                  "CREATE ROLE station LOGIN PASSWORD '" +
                  password.toLatin1() +
                  "';"
                  "GRANT USAGE ON SCHEMA esptest TO station;"
                  "GRANT SELECT, INSERT ON esptest.journal_rows TO station;"),
              QString());
    const QString shared = lab.url(QStringLiteral("station"), QStringLiteral("esptest"),
                                   writePassfile(dir.filePath(QStringLiteral("shared.pgpass")),
                                                 "*:" + QByteArray::number(lab.port()) +
                                                     ":*:station:" + password.toLatin1() + "\n"));
    ChainedJournal earlier;
    const std::vector<QByteArray> rows = runRows(earlier, 4);
    for (qint64 position = 1; position <= 3; ++position)
        ASSERT_EQ(insertRow(shared, earlier.runId(), position, rows[position - 1]).first,
                  QByteArray());
    ASSERT_EQ(runSql(lab.adminUrl(), "CREATE ROLE made_by_admin LOGIN").sqlstate, QByteArray());

    ASSERT_TRUE(lab.start()) << lab.output().toStdString();
    EXPECT_TRUE(lab.output().contains(QStringLiteral("retire-station station")))
        << lab.output().toStdString();
    // The administrator keeps neither the tables nor the making of roles.
    for (const QByteArray& sql :
         {QByteArray("CREATE ROLE another LOGIN"),
          QByteArray("ALTER TABLE esptest.journal_rows DISABLE TRIGGER journal_rows_append_only"),
          QByteArray("SELECT count(*) FROM esptest.journal_rows"),
          QByteArray("CREATE TEMP TABLE scratch (a int)")})
        EXPECT_EQ(runSql(lab.adminUrl(), sql).sqlstate, "42501") << sql.toStdString();
    EXPECT_EQ(lab.count("SELECT count(*) FROM pg_roles WHERE rolname = 'lab_admin' AND "
                        "(rolcreaterole OR rolcreatedb)"),
              0);
    EXPECT_EQ(lab.count("SELECT count(*) FROM pg_database WHERE datname = 'esptest' AND "
                        "datdba = 'esptest_owner'::regrole"),
              1);
    // The shared role is a station of its own: its waiting rows still go, it reads only its own.
    EXPECT_EQ(insertRow(shared, earlier.runId(), 4, rows[3]).first, QByteArray());
    EXPECT_EQ(lab.count("SELECT count(*) FROM esptest.journal_rows WHERE station = 'station'"), 4);
    const ServerRuns sharedReads = fetchRuns(shared);
    ASSERT_TRUE(sharedReads.ok) << sharedReads.message.toStdString();
    EXPECT_EQ(sharedReads.runs.size(), 1u);
    EXPECT_EQ(lab.count("SELECT count(*) FROM esptest.role_log WHERE action LIKE "
                        "'%earlier version%' AND role IN ('station', 'lab_admin')"),
              2);
    // Retired, it logs in no more; its rows stay.
    EXPECT_EQ(labServer({QStringLiteral("retire-station"), QStringLiteral("station"), lab.folder()})
                  .status,
              0);
    EXPECT_EQ(fetchRuns(shared).problem, Problem::NotAllowed);
    EXPECT_EQ(lab.count("SELECT count(*) FROM esptest.journal_rows WHERE station = 'station'"), 4);
}

// esptest-analyze refuses an address with a password in it, and never shows it, whatever it was
// asked to do with it.
TEST(LabServerAddresses, AnalyzerRefusesAPasswordInAnAddressAndNeverShowsIt) {
    const QString secret = QStringLiteral("Sekrit-7f3a");
    const QStringList addresses = {
        QStringLiteral("postgresql://station07:%1@127.0.0.1:1/esptest").arg(secret),
        QStringLiteral("host=127.0.0.1 port=1 dbname=esptest password=%1").arg(secret),
        QStringLiteral("host=127.0.0.1 password = '%1' dbname='unterminated").arg(secret),
        QStringLiteral("postgresql://127.0.0.1:1/esptest?password=%1&bogus=1").arg(secret),
    };
    QTemporaryDir dir;
    for (const QString& address : addresses) {
        for (const QStringList& arguments :
             {QStringList{address}, QStringList{QStringLiteral("--format=json"), address},
              QStringList{QStringLiteral("--init-server"), address},
              QStringList{QStringLiteral("--compare"), address, dir.path()}}) {
            const Analyzed analyzed = analyze(arguments);
            EXPECT_EQ(analyzed.status, 2) << arguments.join(u' ').toStdString();
            EXPECT_FALSE(analyzed.out.contains(secret.toUtf8()));
            EXPECT_FALSE(analyzed.err.contains(secret.toUtf8())) << analyzed.err.toStdString();
            EXPECT_TRUE(QString::fromUtf8(analyzed.err).contains(QStringLiteral("パスワード")))
                << analyzed.err.toStdString();
        }
    }
}
