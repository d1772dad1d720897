// The deposit against a real PostgreSQL server of the test's own (scripts/lab-server.sh): the
// schema, the server refusing forged rows and changes, rows read back byte for byte, a server
// stopped mid-run, each refusal named in one Japanese message with nothing lost, and a server
// that takes the connection and never answers.

#include "deposit/depositor.h"
#include "deposit/journaltext.h"
#include "deposit/labserver.h"
#include "deposit/pgconnection.h"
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
    const ServerRuns runs = fetchRuns(server->adminUrl());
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

// A station role of the test's own, given the two grants README shows, with its password in a
// file of its own; returns its address.
QString newStation(const QString& role, const QString& folder) {
    const QByteArray password = esp::test::newRunId().toLatin1();
    const QByteArray name = role.toLatin1();
    const QString error = server->admin("CREATE ROLE " + name + " LOGIN PASSWORD '" + password +
                                        "';"
                                        "GRANT USAGE ON SCHEMA esptest TO " +
                                        name +
                                        ";"
                                        "GRANT SELECT, INSERT ON esptest.journal_rows TO " +
                                        name + ";");
    if (!error.isEmpty())
        return error;
    const QString passfile = writePassfile(QDir(folder).filePath(role + QStringLiteral(".pgpass")),
                                           "*:" + QByteArray::number(server->port()) +
                                               ":*:" + name + ":" + password + "\n");
    return server->url(role, QStringLiteral("esptest"), passfile);
}

QByteArray stationPassword() {
    QFile file(server->passfile());
    file.open(QIODevice::ReadOnly);
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.contains(":station:"))
            return line.mid(line.lastIndexOf(':') + 1);
    }
    return {};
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

TEST_F(LabServerTest, ScriptPrintsTheAddressesAndTheSchemaAppliesAgainOnlyForItsOwner) {
    EXPECT_EQ(server->stationUrl(), server->url(QStringLiteral("station")));
    EXPECT_FALSE(server->stationUrl().contains(QString::fromLatin1(stationPassword())));

    for (int i = 0; i < 2; ++i) {
        const ServerResult applied = initServer(server->adminUrl());
        EXPECT_TRUE(applied.ok) << applied.message.toStdString();
    }
    const ServerResult refused = initServer(server->stationUrl());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.problem, Problem::NoRights);
    EXPECT_TRUE(
        refused.message.startsWith(QStringLiteral("研究室のサーバーで表を作る権限がありません")))
        << refused.message.toStdString();

    // Through esptest-analyze's entry point: exit status 0, then 1.
    std::FILE* sink = std::tmpfile();
    EXPECT_EQ(runServerCommand({QStringLiteral("--init-server"), server->adminUrl()}, sink, sink),
              0);
    EXPECT_EQ(runServerCommand({QStringLiteral("--init-server"), server->stationUrl()}, sink, sink),
              1);
    EXPECT_EQ(runServerCommand({QStringLiteral("--init-server")}, sink, sink), 2);
    std::fclose(sink);
}

TEST_F(LabServerTest, ServerRefusesForgedRowsAndEveryChange) {
    const QString station = newStation(QStringLiteral("forger"), m_dir.path());
    const QString station2 = newStation(QStringLiteral("forger2"), m_dir.path());

    ChainedJournal chained;
    const QByteArray runRow = chained.runRow().chopped(2);
    std::vector<QByteArray> rows = {runRow};
    for (int trial = 1; trial <= 5; ++trial)
        rows.push_back(chained.trialRow(trial, true, trial % 2 == 0).chopped(2));
    const QByteArray header = ChainedJournal::header().chopped(2);

    const auto insert = [&](const QString& url, const QString& runId, qint64 position,
                            const QByteArray& line) -> std::pair<QByteArray, qint64> {
        PgConnection connection;
        if (const auto failure = connection.open(url, 30s))
            return {"connect " + failure->detail.toUtf8(), -1};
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
    };
    const auto run = [&](const QString& url, const QByteArray& sql) {
        PgConnection connection;
        if (const auto failure = connection.open(url, 30s))
            return QByteArray("connect");
        const auto failure = connection.script(sql, 30s);
        return failure ? failure->sqlstate : QByteArray();
    };
    const QString runId = chained.runId();
    for (qint64 position = 1; position <= 3; ++position)
        ASSERT_EQ(insert(station, runId, position, rows[position - 1]).first, QByteArray());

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
        {"a byte changed", station, runId, 4, edited, "ES001"},
        {"a row skipped", station, runId, 5, rows[4], "ES001"},
        {"rows swapped", station, runId, 4, rows[4], "ES001"},
        {"a stored row sent again with other bytes", station, runId, 2, rows[3], "ES002"},
        {"a run row whose chain does not start from its seed", station, late.runId(), 1, lateRun,
         "ES001"},
        {"a run row under another run's id", station, ChainedJournal().runId(), 1, otherRun,
         "ES001"},
        {"another role continuing the run", station2, runId, 4, rows[3], "ES003"},
        {"no chain value", station, ChainedJournal().runId(), 1, "x,y", "ES001"},
    };
    for (const Forgery& forgery : forgeries)
        EXPECT_EQ(insert(forgery.url, forgery.runId, forgery.position, forgery.line).first,
                  forgery.sqlstate)
            << forgery.what;

    const QByteArray changes[] = {
        "UPDATE esptest.journal_rows SET line = 'x'",
        "UPDATE esptest.journal_rows SET station = 'someone'",
        "DELETE FROM esptest.journal_rows",
        "TRUNCATE esptest.journal_rows",
    };
    for (const QByteArray& sql : changes) {
        EXPECT_EQ(run(station, sql), "42501") << "station: " << sql.toStdString();
        EXPECT_EQ(run(server->adminUrl(), sql), "ES004") << "owner: " << sql.toStdString();
    }

    // The true row 4 goes in; sent again, it is stored once.
    EXPECT_EQ(insert(station, runId, 4, rows[3]), std::make_pair(QByteArray(), qint64{1}));
    EXPECT_EQ(insert(station, runId, 4, rows[3]), std::make_pair(QByteArray(), qint64{0}));
    EXPECT_EQ(serverRows(runId), 4);
    EXPECT_EQ(
        server->count("SELECT count(DISTINCT station) FROM esptest.journal_rows WHERE run_id = '" +
                      runId.toLatin1() + "'"),
        1);
}

TEST_F(LabServerTest, RowsArriveAndReadBackByteForByte) {
    // A station whose every run is in `folder`, so that the comparison finds nothing missing.
    const QString station = newStation(QStringLiteral("reads_back"), m_dir.path());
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

// esptest-analyze reads every station's runs from the server and gives, run by run, the figures
// the same runs' journals give. (The server holds the other tests' runs too.)
TEST_F(LabServerTest, AnalysisFromTheServerGivesTheJournalsFigures) {
    const QString station = newStation(QStringLiteral("analysed"), m_dir.path());
    const QString folder = m_dir.filePath(QStringLiteral("analysed-station"));
    Depositor depositor(options(station, m_dir.filePath(QStringLiteral("records"))));
    depositor.start();
    QStringList runs;
    QStringList journals;
    for (int run = 0; run < 2; ++run) {
        StationJournal journal(folder, depositor);
        ASSERT_TRUE(journal.trials(30 + 7 * run));
        runs << journal.runId();
        journals << journal.path();
    }
    ASSERT_TRUE(depositor.waitUntilDeposited(60s)) << message(depositor.status()).toStdString();

    const auto analyse = [](const QString& input) {
        QProcess analyzer;
        analyzer.start(QStringLiteral(ESP_ANALYZE_EXECUTABLE),
                       {QStringLiteral("--format=json"), input});
        EXPECT_TRUE(analyzer.waitForFinished(60'000));
        EXPECT_EQ(analyzer.exitCode(), 0) << analyzer.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(analyzer.readAllStandardOutput()).object();
    };
    const QJsonArray fromServer = analyse(station).value(QStringLiteral("files")).toArray();
    for (qsizetype i = 0; i < runs.size(); ++i) {
        QJsonObject local =
            analyse(journals[i]).value(QStringLiteral("files")).toArray()[0].toObject();
        QJsonObject found;
        for (const QJsonValue& file : fromServer) {
            // The server's run is named after its start and the first digits of its id.
            if (file.toObject().value(QStringLiteral("file")).toString().contains(runs[i].left(8)))
                found = file.toObject();
        }
        ASSERT_FALSE(found.isEmpty()) << runs[i].toStdString();
        found.remove(QStringLiteral("file"));
        local.remove(QStringLiteral("file"));
        EXPECT_EQ(found, local);
        EXPECT_EQ(found.value(QStringLiteral("trials")).toInt(), 30 + 7 * i);
    }
}

TEST_F(LabServerTest, AJournalEditedBeforeItWentStopsAtTheEditAndTheOthersGoOn) {
    const QString station = newStation(QStringLiteral("edits"), m_dir.path());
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
    std::vector<JournalLine> lines;
    splitRecords(bytes, 0, 1, lines);
    const qint64 row6 = lines[5].end; // the end of row 5 is where row 6 starts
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
              stationMessage(Problem::RowRefused, esp::platform::shownFileName(editedPath) +
                                                      QStringLiteral(" の 7 行目")));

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
    const QByteArray password = stationPassword();
    ASSERT_FALSE(password.isEmpty());
    const QByteArray port = QByteArray::number(server->port());
    ASSERT_EQ(server->admin("CREATE ROLE reader LOGIN PASSWORD '" + password +
                            "'; GRANT USAGE ON SCHEMA esptest TO reader;"
                            "GRANT SELECT ON esptest.journal_rows TO reader;"),
              QString());
    ASSERT_EQ(server->admin("CREATE DATABASE esptest_bare"), QString());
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
    writePassfile(wrongFile, "*:" + port + ":*:station:" + wrongPassword.toLatin1() + "\n");
    writePassfile(emptyFile, "");
    const QByteArray right = "*:" + port + ":*:station:" + password + "\n";
    const Case cases[] = {
        {"wrong password", Problem::WrongPassword,
         server->url(QStringLiteral("station"), QStringLiteral("esptest"), wrongFile),
         [&] { writePassfile(wrongFile, right); },
         QStringLiteral("研究室のサーバーがパスワードを受け付けません")},
        {"no password", Problem::NoPassword,
         server->url(QStringLiteral("station"), QStringLiteral("esptest"), emptyFile),
         [&] { writePassfile(emptyFile, right); },
         QStringLiteral("研究室のサーバーがパスワードを求めていますが、見つかりません")},
        {"no INSERT right", Problem::NoInsertRight,
         server->url(QStringLiteral("reader"), QStringLiteral("esptest"), readerPass),
         [&] {
             EXPECT_EQ(server->admin("GRANT INSERT ON esptest.journal_rows TO reader;"), QString());
         },
         QStringLiteral(
             "研究室のサーバーがこのユーザーに試行の書き込み（INSERT）を許していません")},
        {"missing schema", Problem::MissingSchema,
         server->url(QStringLiteral("station"), QStringLiteral("esptest_bare")),
         [&] {
             const ServerResult applied = initServer(
                 server->url(QStringLiteral("lab_admin"), QStringLiteral("esptest_bare")));
             EXPECT_TRUE(applied.ok) << applied.message.toStdString();
             EXPECT_EQ(server->admin("GRANT USAGE ON SCHEMA esptest TO station;"
                                     "GRANT SELECT, INSERT ON esptest.journal_rows TO station;",
                                     QStringLiteral("esptest_bare")),
                       QString());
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
        options(QStringLiteral("postgresql://station@127.0.0.1:%1/esptest?passfile=%2")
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
    EXPECT_EQ(tls.stationUrl(), tls.url(QStringLiteral("station")));
    EXPECT_TRUE(tls.stationUrl().contains(QStringLiteral("sslmode=verify-full")));
    QTemporaryDir dir;

    // A service file names the server; the address is only "service=lab".
    const QString serviceFile = dir.filePath(QStringLiteral("pg_service.conf"));
    QFile file(serviceFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[lab]\nhost=localhost\nhostaddr=127.0.0.1\nport=%1\ndbname=esptest\n"
                              "user=station\npassfile=%2\nsslmode=verify-full\nsslrootcert=%3\n")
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
                                             "dbname=esptest user=station passfile=%2 "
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
