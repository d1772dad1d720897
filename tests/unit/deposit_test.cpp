// The deposit's rules without a server: journals taken apart into rows and put back together,
// the chain of the test journals against values worked out apart from Qt, the comparison of local
// journals with a server's runs, server runs written out as files, and which arguments name a
// server or hold a password.

#include "deposit/address.h"
#include "deposit/labclient.h"
#include "deposit/labserver.h"
#include "journal/journalreader.h"
#include "support/chainedjournal.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace esp::deposit;
using esp::test::ChainedJournal;

namespace {

const QString kRun = QStringLiteral("0123456789abcdef0123456789abcdef");
const QDateTime kStart(QDate(2026, 12, 14), QTime(10, 0), Qt::OffsetFromUTC, 9 * 3600);

} // namespace

TEST(DepositJournal, ChainOfTheTestJournalsAsWorkedOutApart) {
    // Worked out with Python's hashlib from the format's definition.
    ChainedJournal journal(kRun, kStart);
    EXPECT_EQ(esp::test::chainSeed({}, kRun, QStringLiteral("2026-12-14T10:00:00.000+09:00")),
              "e7fca21b4564d691a0e36c01d42da4ce38b7d5f34cd419ea6e3c5ca12507714c");
    EXPECT_EQ(esp::test::chainSeed(QStringLiteral("ab").repeated(32), kRun,
                                   QStringLiteral("2026-12-14T10:00:00.000+09:00")),
              "5d0e2b46067d6ced4bc8b970a2a181ef059f014567aa4fee8bdcaba3a3837e13");
    EXPECT_EQ(journal.runRow(),
              ",2026-12-14T10:00:00.000+09:00,,,,,,,run," + kRun.toLatin1() +
                  ",,,,,,,"
                  "f22ba846146384566db26ceb36a2625e3d33605a63fb851a488bbcdefe74df00"
                  "\r\n");
    EXPECT_EQ(journal.trialRow(1, false, false, 7),
              "1,2026-12-14T10:00:01.000+09:00,×,×,1,7,0.65,601,trial," + kRun.toUtf8() +
                  ",1,,,,,,"
                  "f9401af10fbaba788c1fe3cadefd03fd8b090101c29bb8531d9f912185f83b09\r\n");
}

TEST(DepositJournal, ReadsAJournalAndPutsItBackByteForByte) {
    ChainedJournal chained(kRun, kStart);
    // Row by row: each row's chain value follows the one before.
    QByteArray bytes = ChainedJournal::header();
    bytes += chained.runRow();
    bytes += chained.trialRow(1, true, true);
    bytes += chained.saveRow(QStringLiteral("/home/実験,\"a\"\r\nb.txt"), 1, 1);
    bytes += chained.subjectRow(QStringLiteral("/tmp/x.txt"), QStringLiteral("=山田"), 1, 1);
    bytes += chained.trialRow(2, true, false);
    const esp::journal::JournalText journal = esp::journal::readJournalText(bytes);
    ASSERT_FALSE(journal.result.fault);
    EXPECT_EQ(journal.result.chain, esp::journal::ChainCheck::Ok);
    EXPECT_EQ(journal.runId, kRun);
    ASSERT_EQ(journal.rows.size(), 5u);
    EXPECT_EQ(journal.rows[3].line, 6); // the save row spans two lines
    std::vector<QByteArray> rows;
    for (const auto& row : journal.rows)
        rows.push_back(row.bytes);
    EXPECT_EQ(esp::journal::fileBytes(journal.header, rows), bytes);
    EXPECT_TRUE(rows[3].contains(",'=山田,")); // typed text that looks like a formula

    // A torn last line is no row; a blank line at the end is fine.
    EXPECT_EQ(esp::journal::readJournalText(bytes + "3,2026").rows.size(), 5u);
    EXPECT_EQ(esp::journal::readJournalText(bytes + "\r\n").rows.size(), 5u);
}

TEST(DepositJournal, RefusesWhatCannotBeDeposited) {
    ChainedJournal chained(kRun, kStart);
    const QByteArray header = ChainedJournal::header();
    QByteArray strayQuote = header + chained.runRow() + chained.trialRow(1, true, true);
    strayQuote.insert(strayQuote.lastIndexOf("2026"), '"');
    const QByteArray cases[] = {
        // a journal written before runs had ids
        "\xEF\xBB\xBFtrial,time,guess,target,hit,counter,shown_reaction_s,measured_reaction_ms\r\n"
        "1,2026-12-14T10:00:01.000+09:00,○,○,1,2,0.65,600\r\n",
        header,                                   // no row
        header + chained.trialRow(1, true, true), // row 1 is not the run row
        "not a journal\r\n",
        "",
        strayQuote, // text the writer never writes
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trials.csv"));
    for (const QByteArray& bytes : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const LocalJournal journal = readLocalJournal(path);
        EXPECT_FALSE(journal.ok) << bytes.toStdString();
        EXPECT_FALSE(journal.reason.isEmpty());
    }
}

namespace {

ServerRun serverRun(const QByteArray& journal, const QString& station = QStringLiteral("station")) {
    const esp::journal::JournalText parsed = esp::journal::readJournalText(journal);
    ServerRun run;
    run.runId = parsed.runId;
    run.station = station;
    run.header = parsed.header;
    for (const auto& row : parsed.rows)
        run.lines.push_back(row.bytes);
    run.rows = static_cast<qint64>(run.lines.size());
    return run;
}

LocalJournal localJournal(const std::vector<QByteArray>& rows, const QByteArray& header,
                          const QString& path = QStringLiteral("/lab/trials.csv")) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("trials.csv"));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(esp::journal::fileBytes(header, rows));
    out.close();
    LocalJournal journal = readLocalJournal(file);
    journal.path = path;
    return journal;
}

} // namespace

TEST(DepositCompare, EveryWayAJournalCanDifferFromTheServer) {
    ChainedJournal chained(kRun, kStart);
    const QByteArray bytes = esp::test::chainedJournalBytes(chained, 10); // 11 rows
    const ServerRun run = serverRun(bytes);
    const std::vector<QByteArray> rows = run.lines;
    using Kind = Difference::Kind;
    struct Expected {
        Kind kind;
        qint64 first, last, line;
    };
    struct Case {
        const char* name;
        std::vector<QByteArray> local;
        std::vector<Expected> expected;
    };
    auto edited = rows;
    edited[4][0] = '9'; // row 5
    auto removed = rows;
    removed.erase(removed.begin() + 4);
    auto added = rows;
    added.insert(added.begin() + 3, rows[2]); // row 3 twice
    auto swapped = rows;
    std::swap(swapped[3], swapped[4]);
    const std::vector<QByteArray> cut(rows.begin(), rows.end() - 3);
    auto longer = rows;
    ChainedJournal more = chained;
    longer.push_back(more.trialRow(11, true, true).chopped(2));
    const Case cases[] = {
        {"same", rows, {}},
        {"edited", edited, {{Kind::Edited, 5, 5, 6}}},
        {"removed", removed, {{Kind::MissingLocally, 5, 5, 0}}},
        {"added", added, {{Kind::MissingOnServer, 4, 4, 5}}},
        {"swapped", swapped, {{Kind::MissingLocally, 4, 4, 0}, {Kind::MissingOnServer, 5, 5, 6}}},
        {"cut", cut, {{Kind::CutAtEnd, 9, 11, 0}}},
        {"not sent yet", longer, {{Kind::MissingOnServer, 12, 12, 13}}},
    };
    for (const Case& c : cases) {
        const Comparison comparison = compareJournals({localJournal(c.local, run.header)}, {run});
        ASSERT_EQ(comparison.differences.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const Difference& d = comparison.differences[i];
            EXPECT_EQ(d.kind, c.expected[i].kind) << c.name;
            EXPECT_EQ(d.firstRow, c.expected[i].first) << c.name;
            EXPECT_EQ(d.lastRow, c.expected[i].last) << c.name;
            EXPECT_EQ(d.firstLine, c.expected[i].line) << c.name;
            EXPECT_FALSE(describe(d).isEmpty());
        }
        EXPECT_EQ(comparison.agrees(), c.expected.empty()) << c.name;
    }

    QByteArray header = run.header;
    header.replace("trial,", "Trial,");
    const Comparison headerEdited = compareJournals({localJournal(rows, header)}, {run});
    ASSERT_EQ(headerEdited.differences.size(), 1u);
    EXPECT_EQ(headerEdited.differences[0].kind, Kind::HeaderEdited);
}

TEST(DepositCompare, RunsAndJournalsOnOneSideOnly) {
    ChainedJournal first(esp::test::newRunId(), kStart);
    ChainedJournal second(esp::test::newRunId(), kStart.addSecs(60));
    ChainedJournal elsewhere(esp::test::newRunId(), kStart);
    ChainedJournal unsent(esp::test::newRunId(), kStart);
    const ServerRun one = serverRun(esp::test::chainedJournalBytes(first, 3));
    const ServerRun two = serverRun(esp::test::chainedJournalBytes(second, 4));
    const ServerRun other =
        serverRun(esp::test::chainedJournalBytes(elsewhere, 2), QStringLiteral("station2"));
    const ServerRun notThere = serverRun(esp::test::chainedJournalBytes(unsent, 2));

    LocalJournal unreadable;
    unreadable.path = QStringLiteral("/lab/notes.csv");
    unreadable.reason = QStringLiteral("読めません");
    const Comparison comparison =
        compareJournals({localJournal(one.lines, one.header),
                         localJournal(notThere.lines, notThere.header), unreadable},
                        {one, two, other});
    // Every run the address could read and no journal here holds is named: the second run of
    // the same station (deleted whole, perhaps), and, for an address that reads every station's
    // runs (the auditor's), the other station's run too. A station's own address never gives
    // another station's runs.
    ASSERT_EQ(comparison.differences.size(), 4u);
    EXPECT_EQ(comparison.differences[0].kind, Difference::Kind::MissingOnServer);
    EXPECT_EQ(comparison.differences[0].lastRow, 3);
    EXPECT_EQ(comparison.differences[1].kind, Difference::Kind::Unreadable);
    EXPECT_EQ(comparison.differences[2].kind, Difference::Kind::RunOnlyOnServer);
    EXPECT_EQ(comparison.differences[2].runId, two.runId);
    EXPECT_EQ(comparison.differences[2].lastRow, 5);
    EXPECT_EQ(comparison.differences[3].kind, Difference::Kind::RunOnlyOnServer);
    EXPECT_EQ(comparison.differences[3].runId, other.runId);
    EXPECT_EQ(comparison.differences[3].station, QStringLiteral("station2"));
    EXPECT_TRUE(describe(comparison.differences[3]).contains(QStringLiteral("station2")));
    EXPECT_EQ(comparison.agreeing, QStringList({QStringLiteral("/lab/trials.csv")}));
}

// Server runs written out for the analysis: each under its whole id, so that runs whose ids
// begin alike and that began in the same second are two files; each station in a folder of its
// own whatever its name holds; a run that would take another's name is named, never merged.
TEST(DepositExport, EveryRunGetsAFileOfItsOwnOrIsNamed) {
    const QString prefix = QStringLiteral("0123abcd");
    ChainedJournal first(prefix + esp::test::newRunId().mid(8), kStart);
    ChainedJournal second(prefix + esp::test::newRunId().mid(8), kStart.addMSecs(400));
    const ServerRun one = serverRun(esp::test::chainedJournalBytes(first, 3));
    const ServerRun two = serverRun(esp::test::chainedJournalBytes(second, 170));
    EXPECT_NE(one.fileName(), two.fileName());
    EXPECT_TRUE(one.fileName().contains(first.runId()));
    ServerRun dotted = serverRun(esp::test::chainedJournalBytes(first, 2), QStringLiteral(".."));
    dotted.runId = esp::test::newRunId();
    ServerRun slashed = serverRun(esp::test::chainedJournalBytes(first, 2), QStringLiteral("a/b"));
    slashed.runId = esp::test::newRunId();
    ServerRun underscored =
        serverRun(esp::test::chainedJournalBytes(first, 2), QStringLiteral("a_b"));
    underscored.runId = slashed.runId;
    const ServerRun again = one; // the same id twice

    QTemporaryDir dir;
    const std::vector<ExportedRun> exported =
        exportRuns({one, two, dotted, slashed, underscored, again}, dir.path());
    ASSERT_EQ(exported.size(), 6u);
    QSet<QString> paths;
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(exported[i].ok) << i << " " << exported[i].reason.toStdString();
        EXPECT_TRUE(exported[i].path.startsWith(dir.path() + u'/'));
        EXPECT_EQ(QFileInfo(exported[i].path).dir().absolutePath().count(u'/'),
                  QDir(dir.path()).absolutePath().count(u'/') + 1);
        paths.insert(exported[i].path);
    }
    EXPECT_EQ(paths.size(), 5);
    EXPECT_FALSE(exported[5].ok);
    EXPECT_TRUE(exported[5].reason.contains(QStringLiteral("同じ名前の実行")))
        << exported[5].reason.toStdString();
    QFile written(exported[1].path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), two.journal());
}

TEST(DepositCommandLine, AddressesThatHoldAPassword) {
    QTemporaryDir dir;
    const QString oddFile = dir.filePath(QStringLiteral("password=x"));
    QFile(oddFile).open(QIODevice::WriteOnly);
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("postgresql://station@lab.example/esptest"), false},
        {QStringLiteral("postgresql://station:secret@lab.example/esptest"), true},
        {QStringLiteral("postgres://lab.example/esptest?password=secret"), true},
        {QStringLiteral("host=lab password=secret"), true},
        {QStringLiteral("host=lab PASSWORD = 'secret"), true}, // libpq cannot read it
        {QStringLiteral("postgresql://station:secret@lab/esptest?unknown=1"), true},
        {QStringLiteral("service=lab"), false},
        {QStringLiteral("trials-20261214-100000.csv"), false},
        {oddFile, false}, // a file of that name is a file
    };
    for (const auto& [argument, holds] : cases)
        EXPECT_EQ(mentionsPassword(argument), holds) << argument.toStdString();
    EXPECT_FALSE(passwordInAddressMessage().contains(QStringLiteral("secret")));
}

TEST(DepositCommandLine, WhichArgumentsNameAServer) {
    QTemporaryDir dir;
    const QString oddFile = dir.filePath(QStringLiteral("host=x"));
    QFile(oddFile).open(QIODevice::WriteOnly);
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("postgresql://station@lab.example/esptest"), true},
        {QStringLiteral("postgres://lab/esptest?sslmode=verify-full"), true},
        {QStringLiteral("service=lab"), true},
        {QStringLiteral("host=lab.example dbname=esptest"), true},
        {QStringLiteral("trials-20261214-100000.csv"), false},
        {QStringLiteral("colour=blue"), false}, // libpq knows no such setting
        {oddFile, false},                       // a file of that name is a file
    };
    for (const auto& [argument, server] : cases)
        EXPECT_EQ(isServerAddress(argument), server) << argument.toStdString();
}

// The lab client library is taken from the first folder that holds one that loads; a file of the
// name that is not one is named in the errors, and a folder without it is passed over.
TEST(LabClient, LoadedFromTheFirstFolderThatHasIt) {
    QTemporaryDir empty;
    QTemporaryDir broken;
    ASSERT_TRUE(empty.isValid() && broken.isValid());
    QFile junk(broken.filePath(QStringLiteral(ESP_LAB_CLIENT_FILE)));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    const QString built = QStringLiteral(ESP_LAB_CLIENT_FOLDER);

    struct Case {
        QStringList folders;
        bool loaded;
        int errors;
    };
    const Case cases[] = {
        {{}, false, 0},
        {{empty.path()}, false, 0}, // built or installed without it
        {{empty.path(), broken.path()}, false, 1},
        {{broken.path(), built}, true, 1},
        {{built, broken.path()}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folders.join(u' ').toStdString());
        const LabClientLoading loading = loadLabClient(c.folders);
        EXPECT_EQ(loading.client != nullptr, c.loaded);
        EXPECT_EQ(loading.errors.size(), c.errors) << loading.errors.join(u'\n').toStdString();
        EXPECT_EQ(loading.tried.size(), c.loaded ? c.folders.indexOf(built) + 1 : c.folders.size());
    }

    const LabClient* client = loadLabClient({built}).client;
    ASSERT_TRUE(client);
    // The program checks its addresses through it, as the analyzer does without it.
    for (const QString& address :
         {QStringLiteral("postgresql://lab.example/esptest"),
          QStringLiteral("host=lab dbname=esptest password=secret"),
          QStringLiteral("postgresql://me:secret@lab/esptest"), QStringLiteral("host='unclosed")})
        EXPECT_EQ(client->checkAddress(address), depositAddressFault(address));
    EXPECT_EQ(client->checkAddress(QStringLiteral("host='unclosed")), AddressFault::Unreadable);
}

// A deposit address is checked before the first trial: one libpq cannot read, or one with a
// password in it, is refused, and the reason never repeats the address.
TEST(DepositAddress, UnreadableOrWithAPasswordIsRefused) {
    const std::pair<QString, AddressFault> cases[] = {
        {QStringLiteral("service=lab"), AddressFault::None},
        {QStringLiteral("postgresql://station@lab.example/esptest?sslmode=verify-full"),
         AddressFault::None},
        {QStringLiteral("host=lab.example dbname=esptest user=station"), AddressFault::None},
        {QStringLiteral("postgresql://station:secret@lab.example/esptest"),
         AddressFault::HoldsPassword},
        {QStringLiteral("host=lab password=secret"), AddressFault::HoldsPassword},
        {QStringLiteral("postgresql://lab/esptest?password=secret"), AddressFault::HoldsPassword},
        {QStringLiteral("colour=blue"), AddressFault::Unreadable},
        {QStringLiteral("host='lab password=secret"), AddressFault::Unreadable}, // open quote
        {QStringLiteral("lab.example"), AddressFault::Unreadable},
        // libpq reads the port only when it connects.
        {QStringLiteral("postgresql://lab:notaport/esptest"), AddressFault::None},
    };
    for (const auto& [address, fault] : cases) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(depositAddressFault(address), fault);
        EXPECT_FALSE(addressFaultText(fault).contains(QStringLiteral("secret")));
    }
    // The password file named is the one libpq reads on this system.
#ifdef _WIN32
    EXPECT_EQ(passwordFile(), QStringLiteral("%APPDATA%\\postgresql\\pgpass.conf"));
#else
    EXPECT_EQ(passwordFile(), QStringLiteral("~/.pgpass"));
#endif
    EXPECT_TRUE(addressFaultText(AddressFault::HoldsPassword).contains(passwordFile()));
    EXPECT_TRUE(passwordInAddressMessage().contains(passwordFile()));
    EXPECT_TRUE(addressFaultText(AddressFault::Unreadable)
                    .startsWith(QStringLiteral("研究室のサーバーの接続先が読めません。")));
}
