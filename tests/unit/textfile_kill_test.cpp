// kill -9 at random instants while a save or an append is being written: the file must hold
// exactly the earlier or exactly the new contents, and the folder nothing else once the next
// write has run (with an anonymous temporary, nothing else even before).

#include "platform/textfile.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using esp::platform::appendToFile;
using esp::platform::replaceFile;
using esp::platform::WriteOptions;
using esp::test::contents;
using esp::test::entries;

namespace {

constexpr int kKills = 50;        // kills that must land before the write ends, per case
constexpr int kMaxAttempts = 200; // tries at most, counting the kills that came too late

enum class Operation { Replace, Append };

struct KillCase {
    const char* name;
    Operation operation;
    bool namedTemporary;
};

void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

// A few MiB of lines, different for every `seed`, so that a torn file cannot pass for either.
QByteArray block(qsizetype bytes, char seed) {
    QByteArray text;
    text.reserve(bytes);
    for (int line = 0; text.size() < bytes; ++line)
        text += QByteArray(60, char('a' + (seed + line) % 26)) + "\r\n";
    text.truncate(bytes);
    return text;
}

// A child writing. It says 'g' just before it starts and 'd' once the write has returned, so
// that a kill can be told apart from one that came after the write (while the child exits).
struct Writer {
    pid_t pid = -1;
    int pipe = -1;
};

Writer startWriter(const QString& path, const KillCase& c, const QByteArray& bytes) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(20);
        WriteOptions options;
        options.namedTemporary = c.namedTemporary;
        if (::write(fds[1], "g", 1) != 1)
            ::_exit(2);
        const bool ok = c.operation == Operation::Replace ? replaceFile(path, bytes, options).ok
                                                          : appendToFile(path, bytes, options).ok;
        ::_exit(ok && ::write(fds[1], "d", 1) == 1 ? 0 : 1);
    }
    ::close(fds[1]);
    char go = 0;
    while (pid > 0 && ::read(fds[0], &go, 1) < 0 && errno == EINTR) {
    }
    return {pid, fds[0]};
}

// Waits for the child to end; true when its write had returned.
bool finish(const Writer& writer, int* status = nullptr) {
    char done = 0;
    ssize_t got = 0;
    while ((got = ::read(writer.pipe, &done, 1)) < 0 && errno == EINTR) {
    }
    ::close(writer.pipe);
    int ended = 0;
    while (::waitpid(writer.pid, &ended, 0) < 0 && errno == EINTR) {
    }
    if (status)
        *status = ended;
    return got == 1 && done == 'd';
}

class KillTest : public testing::TestWithParam<KillCase> {};

TEST_P(KillTest, LeavesEarlierOrNewContentsAndNothingElse) {
    const KillCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("結果.txt"));
    const QByteArray earlier = block(1024 * 1024, 0);
    const QByteArray written =
        c.operation == Operation::Replace ? block(2 * 1024 * 1024, 7) : block(256 * 1024, 13);
    const QByteArray later = c.operation == Operation::Replace ? written : earlier + written;
    ASSERT_TRUE(replaceFile(path, earlier).ok);

    // How long one write takes, so that the kills spread over all of it.
    std::vector<qint64> spans;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        const Writer writer = startWriter(path, c, written);
        ASSERT_GT(writer.pid, 0);
        timer.start();
        ASSERT_TRUE(finish(writer));
        spans.push_back(timer.nsecsElapsed() / 1000);
        ASSERT_EQ(contents(path), later);
        ASSERT_TRUE(replaceFile(path, earlier).ok);
    }
    std::sort(spans.begin(), spans.end());
    qint64 span = std::max<qint64>(spans[1], 100);

    std::mt19937 random(12);
    int killed = 0, late = 0, torn = 0, leftBehind = 0, unclean = 0, failed = 0;
    for (int attempt = 0; attempt < kMaxAttempts && killed < kKills; ++attempt) {
        const Writer writer = startWriter(path, c, written);
        ASSERT_GT(writer.pid, 0);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<qint64>(0, span)(random)));
        ::kill(writer.pid, SIGKILL);
        int status = 0;
        if (finish(writer, &status)) {
            ++late;
            span = std::max<qint64>(span * 9 / 10, 100); // aim earlier: writes got faster
        } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            ++killed;
        } else {
            ++failed;
        }

        const QByteArray now = contents(path);
        if (now != earlier && now != later)
            ++torn;
        // Anything besides the file must be one of our hidden temporaries, killed between
        // being complete and being renamed; the next write removes it.
        QStringList others = entries(dir.path());
        others.removeOne(QStringLiteral("結果.txt"));
        for (const QString& other : others) {
            if (other.startsWith(QStringLiteral(".結果.txt.esp-")) && other.endsWith(".tmp")) {
                ++leftBehind;
                // An anonymous temporary gets its name only once it is complete.
                if (!c.namedTemporary) {
                    EXPECT_EQ(contents(dir.filePath(other)), later)
                        << "incomplete " << other.toStdString();
                }
            } else {
                ADD_FAILURE() << "unexpected " << other.toStdString();
            }
        }
        ASSERT_TRUE(replaceFile(path, earlier).ok);
        if (entries(dir.path()) != QStringList{QStringLiteral("結果.txt")})
            ++unclean;
    }
    std::printf("[ kills    ] %s: %d killed mid-write, %d finished first, %d torn, "
                "%d hidden temporaries left by a kill (all removed by the next write)\n",
                c.name, killed, late, torn, leftBehind);
    EXPECT_GE(killed, kKills);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(unclean, 0);
    EXPECT_EQ(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    TextFile, KillTest,
    testing::Values(KillCase{"replace", Operation::Replace, false},
                    KillCase{"append", Operation::Append, false},
                    KillCase{"replace_named_temporary", Operation::Replace, true},
                    KillCase{"append_named_temporary", Operation::Append, true}),
    [](const testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

} // namespace
