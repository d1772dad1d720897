// What a clumsy or hostile user, or another copy of the program, can do to a save: names that
// are no plain file, folders that cannot be written, files of other users, leftovers of killed
// runs, and writers at the same time. Operations that could hang run in a child process with a
// deadline, so a hang fails its test instead of stopping the suite.

#include "platform/textfile.h"
#include "support/childprocess.h"
#include "support/filereasons.h"
#include "support/files.h"
#include "support/filesizelimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using esp::messages::writeErrorText;
using esp::platform::appendToFile;
using esp::platform::inspectSaveTarget;
using esp::platform::replaceFile;
using esp::test::contents;
using esp::test::entries;
using esp::test::put;
using esp::test::reason;
using esp::test::runInChild;

namespace {

const QByteArray kLine("氏名　山田\r\n");

QByteArray name(const QString& path) {
    return QFile::encodeName(path);
}

// The reasons that the save check, a replacement and an append give for `path`,
// found in a child with a deadline.
struct Reasons {
    QString check, replace, append;
};

Reasons reasonsFor(const QString& path, bool unprivileged = false) {
    const auto outcome = runInChild(
        [&path] {
            const auto target = inspectSaveTarget(path);
            const QStringList reasons{reason(target.check), reason(replaceFile(path, kLine)),
                                      reason(appendToFile(path, kLine))};
            return reasons.join(u'\x1f').toUtf8();
        },
        5, unprivileged);
    EXPECT_FALSE(outcome.timedOut) << "hung on " << path.toStdString();
    EXPECT_TRUE(outcome.exited && outcome.exitCode == 0) << "child ended by " << outcome.signal;
    const QStringList lines = QString::fromUtf8(outcome.output).split(u'\x1f');
    if (lines.size() != 3)
        return {QStringLiteral("<no answer>"), {}, {}};
    return {lines[0], lines[1], lines[2]};
}

bool isLink(const QString& path) {
    struct stat st {};
    return ::lstat(name(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isPipe(const QString& path) {
    struct stat st {};
    return ::lstat(name(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A folder that "nobody" can look into, for the tests that drop root's privileges.
bool openToAll(const QTemporaryDir& dir) {
    return dir.isValid() && ::chmod(name(dir.path()).constData(), 0755) == 0;
}

// A process id that no process has now.
pid_t deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(TextFileFaults, NamesThatAreNoPlainFileAreRefusedAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto at = [&dir](const char* file) { return dir.filePath(QString::fromUtf8(file)); };
    ASSERT_EQ(::mkfifo(name(at("pipe")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("pipe", name(at("to-pipe")).constData()), 0);
    ASSERT_EQ(::symlink("loop-b", name(at("loop-a")).constData()), 0);
    ASSERT_EQ(::symlink("loop-a", name(at("loop-b")).constData()), 0);
    ASSERT_EQ(::symlink("self", name(at("self")).constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QStringList before = entries(dir.path());

    const QString replace = QStringLiteral("ふつうのファイルではないので、置き換えられません。");
    const QString append = QStringLiteral("ふつうのファイルではないので、書き足せません。");
    const QString loop = QStringLiteral("シンボリックリンクが循環しています。");
    struct Case {
        QString path;
        QString check, replace, append;
    };
    std::vector<Case> cases = {
        {at("pipe"), replace, replace, append},    // no reader: an open to write would wait
        {at("to-pipe"), replace, replace, append}, // the link is followed to the pipe
        {at("loop-a"), loop, loop, loop},
        {at("self"), loop, loop, loop},
        {at("folder"), writeErrorText(EISDIR), writeErrorText(EISDIR), writeErrorText(EISDIR)},
        {at("folder") + u'/', writeErrorText(EISDIR), writeErrorText(EISDIR),
         writeErrorText(EISDIR)},
    };
    for (const char* system : {"/dev/full", "/dev/null", "/proc/self/status", "/sys/power/state"}) {
        if (QFileInfo::exists(QString::fromUtf8(system)))
            cases.push_back({QString::fromUtf8(system), replace, replace, append});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Reasons reasons = reasonsFor(c.path);
        EXPECT_EQ(reasons.check, c.check);
        EXPECT_EQ(reasons.replace, c.replace);
        EXPECT_EQ(reasons.append, c.append);
    }
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_TRUE(isPipe(at("pipe")));
    for (const char* link : {"to-pipe", "loop-a", "loop-b", "self"})
        EXPECT_TRUE(isLink(at(link))) << link;
}

TEST(TextFileFaults, LinksAreFollowedAndNeverReplaced) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString file = dir.filePath(QStringLiteral("sub/real.txt"));
    put(file, "earlier\n");
    // A chain: link → ../link2 in a folder → sub/real.txt, the last one absolute.
    ASSERT_EQ(::symlink(name(file).constData(), name(dir.filePath("sub/link2")).constData()), 0);
    ASSERT_EQ(::symlink("sub/link2", name(dir.filePath("link")).constData()), 0);

    const auto target = inspectSaveTarget(dir.filePath(QStringLiteral("link")));
    EXPECT_TRUE(target.check.ok) << reason(target.check).toStdString();
    EXPECT_TRUE(target.exists);
    ASSERT_TRUE(replaceFile(dir.filePath(QStringLiteral("link")), "new\n").ok);
    ASSERT_TRUE(appendToFile(dir.filePath(QStringLiteral("link")), "more\n").ok);

    EXPECT_EQ(contents(file), "new\nmore\n");
    EXPECT_TRUE(isLink(dir.filePath(QStringLiteral("link"))));
    EXPECT_TRUE(isLink(dir.filePath(QStringLiteral("sub/link2"))));
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("sub"))), QStringList({"link2", "real.txt"}));
}

// Permissions bind even when the suite runs as root: the operations then run as "nobody".
TEST(TextFileFaults, PermissionDenied) {
    QTemporaryDir dir;
    ASSERT_TRUE(openToAll(dir));
    const QString shut = dir.filePath(QStringLiteral("shut"));
    const QString readOnly = dir.filePath(QStringLiteral("readonly.txt"));
    const QString open = shut + QStringLiteral("/open.txt");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("shut")));
    put(readOnly, "kept");
    put(open, "kept");
    ASSERT_EQ(::chmod(name(readOnly).constData(), 0444), 0);
    ASSERT_EQ(::chmod(name(open).constData(), 0666), 0);
    ASSERT_EQ(::chmod(name(shut).constData(), 0555), 0);

    const QString folder =
        QStringLiteral("このファイルのあるフォルダに書き込む権限がありません。\n"
                       "書き込める別のフォルダを選んで、そこに記録してください。");
    struct Case {
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {readOnly, writeErrorText(EACCES)},
        {shut + QStringLiteral("/new.txt"), folder},
        // The file itself may be written, but its new contents are made beside it.
        {open, folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Reasons reasons = reasonsFor(c.path, true);
        EXPECT_EQ(reasons.check, c.reason);
        EXPECT_EQ(reasons.replace, c.reason);
        EXPECT_EQ(reasons.append, c.reason);
    }
    EXPECT_EQ(contents(readOnly), "kept");
    EXPECT_EQ(contents(open), "kept");
    EXPECT_EQ(entries(shut), QStringList{"open.txt"});
    ::chmod(name(shut).constData(), 0755); // so the folder can be cleaned up
}

TEST(TextFileFaults, ReplacedFileKeepsOwnerGroupAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("theirs.txt"));
    const std::function<bool()> writes[] = {[&path] { return replaceFile(path, kLine).ok; },
                                            [&path] { return appendToFile(path, kLine).ok; }};
    for (const mode_t mode : {mode_t(0640), mode_t(02664)}) {
        for (const auto& write : writes) {
            put(path, "earlier\r\n");
            ASSERT_EQ(::chown(name(path).constData(), 4242, 4343), 0);
            ASSERT_EQ(::chmod(name(path).constData(), mode), 0);

            ASSERT_TRUE(write());

            struct stat st {};
            ASSERT_EQ(::stat(name(path).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, 4242u);
            EXPECT_EQ(st.st_gid, 4343u);
            EXPECT_EQ(st.st_mode & 07777, mode);
        }
    }
    EXPECT_EQ(entries(dir.path()), QStringList{"theirs.txt"});
}

TEST(TextFileFaults, NextWriteRemovesOnlyOurOwnStaleTemporaries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray dead = QByteArray::number(deadPid());
    const auto at = [&dir](const QByteArray& file) {
        return dir.filePath(QFile::decodeName(file));
    };

    const QByteArray stale[] = {
        ".r.txt.esp-" + dead + "-3k9z.tmp",
        ".other name.txt.esp-" + dead + "-a0.tmp", // any file's: the folder is what is locked
    };
    const QByteArray kept[] = {
        ".r.txt.esp-1-3k9z.tmp",             // its writer is alive
        ".r.txt.esp-" + dead + "-3K9Z.tmp",  // not our pattern
        ".r.txt.esp-" + dead + "-.tmp",      // not our pattern
        ".r.txt.esp-x" + dead + "-3k9z.tmp", // not our pattern
        "r.txt.esp-" + dead + "-3k9z.tmp",   // not hidden
        ".r.txt.esp-" + dead + "-3k9z.tmp~", // not ours
        ".r.txt.3k9z.tmp",                   // another program's, or an old one's: cannot tell
        ".folder.esp-" + dead + "-3k9z.tmp", // a folder
        ".link.esp-" + dead + "-3k9z.tmp",   // a link
    };
    for (const QByteArray& file : stale)
        put(at(file), "stale");
    for (const QByteArray& file : kept) {
        if (file.startsWith(".folder"))
            ASSERT_TRUE(QDir(dir.path()).mkdir(QFile::decodeName(file)));
        else if (file.startsWith(".link"))
            ASSERT_EQ(::symlink("r.txt", name(at(file)).constData()), 0);
        else
            put(at(file), "kept");
    }
    // A day-old leftover goes even when its process id has been taken by another process.
    const QByteArray old = ".r.txt.esp-1-old.tmp";
    put(at(old), "old");
    const timeval twoDaysAgo[2] = {{::time(nullptr) - 2 * 86400, 0},
                                   {::time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(::utimes(name(at(old)).constData(), twoDaysAgo), 0);
    // Another user's file of our pattern is theirs.
    QStringList expected{QStringLiteral("r.txt")};
    if (::geteuid() == 0) {
        const QByteArray theirs = ".r.txt.esp-" + dead + "-0ther.tmp";
        put(at(theirs), "theirs");
        ASSERT_EQ(::chown(name(at(theirs)).constData(), 4242, 4242), 0);
        expected << QFile::decodeName(theirs);
    }
    for (const QByteArray& file : kept)
        expected << QFile::decodeName(file);
    expected.sort();

    ASSERT_TRUE(replaceFile(at("r.txt"), kLine).ok);

    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_EQ(contents(at("r.txt")), kLine);
}

// Rows of several writers at once: every acknowledged line is in the file exactly once, in its
// writer's order, and a writer whose every append fails (the disk "fills" for it alone) takes
// nothing away from the others.
TEST(TextFileFaults, ConcurrentAppendsAllLandAndFailedOnesRemoveNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("shared.txt"));
    const QByteArray first(100, 'r'); // larger than the failing writer's limit
    put(path, first + "\r\n");

    constexpr int kWriters = 4;
    constexpr int kLines = 25;
    const int failing = kWriters - 1;
    const auto lineOf = [](int writer, int line) {
        return QByteArray("writer ") + QByteArray::number(writer) + " line " +
               QByteArray::number(line) + "\r\n";
    };
    std::vector<pid_t> pids;
    std::vector<int> pipes;
    for (int writer = 0; writer < kWriters; ++writer) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            ::alarm(30);
            std::unique_ptr<esp::test::FileSizeLimit> limit;
            if (writer == failing)
                limit = std::make_unique<esp::test::FileSizeLimit>(64);
            QByteArray acknowledged;
            for (int line = 0; line < kLines; ++line)
                acknowledged += appendToFile(path, lineOf(writer, line)).ok ? '1' : '0';
            const bool sent = ::write(fds[1], acknowledged.constData(), kLines) == kLines;
            ::_exit(sent ? 0 : 1);
        }
        ::close(fds[1]);
        pids.push_back(pid);
        pipes.push_back(fds[0]);
    }

    QByteArray expectedTail;
    std::vector<QByteArray> acknowledged(kWriters);
    for (int writer = 0; writer < kWriters; ++writer) {
        char buffer[kLines];
        EXPECT_EQ(::read(pipes[writer], buffer, kLines), kLines);
        ::close(pipes[writer]);
        acknowledged[writer] = QByteArray(buffer, kLines);
        int status = 0;
        ::waitpid(pids[writer], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << writer;
    }
    EXPECT_EQ(acknowledged[failing], QByteArray(kLines, '0'));

    const QList<QByteArray> lines = contents(path).split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), first + '\r');
    EXPECT_TRUE(lines.last().isEmpty()); // ends in a whole line
    std::vector<int> next(kWriters, 0);
    int total = 0;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i, ++total) {
        const QList<QByteArray> words = lines[i].split(' ');
        ASSERT_EQ(words.size(), 4) << lines[i].constData();
        const int writer = words[1].toInt();
        const int line = words[3].trimmed().toInt();
        ASSERT_TRUE(writer >= 0 && writer < kWriters) << lines[i].constData();
        while (next[writer] < kLines && acknowledged[writer][next[writer]] == '0')
            ++next[writer];                                   // refused lines are not in the file
        EXPECT_EQ(line, next[writer]) << "writer " << writer; // each in order, once
        EXPECT_EQ(lines[i] + '\n', lineOf(writer, line));
        ++next[writer];
    }
    int expectedTotal = 0;
    for (const QByteArray& marks : acknowledged)
        expectedTotal += int(marks.count('1'));
    EXPECT_EQ(total, expectedTotal);
    EXPECT_EQ(expectedTotal, (kWriters - 1) * kLines);
    EXPECT_EQ(entries(dir.path()), QStringList{"shared.txt"});
}

} // namespace
