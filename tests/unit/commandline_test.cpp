#include "app/commandline.h"
#include "app/software.h"
#include "platform/filename.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using esp::app::CommandLine;
using esp::app::parseCommandLine;

namespace {

TEST(CommandLine, ReadsAFileAndTheTwoOptions) {
    using Action = CommandLine::Action;
    struct Case {
        QStringList arguments;
        Action action;
        QString file;
        QString error;
    };
    const Case cases[] = {
        {{}, Action::Run, {}, {}},
        {{"kekka.txt"}, Action::Run, "kekka.txt", {}},
        {{"結果 1.txt"}, Action::Run, "結果 1.txt", {}},
        {{"--help"}, Action::Help, {}, {}},
        {{"-h"}, Action::Help, {}, {}},
        {{"--version"}, Action::Version, {}, {}},
        {{"-v"}, Action::Version, {}, {}},
        {{"kekka.txt", "--version", "--bogus"}, Action::Version, {}, {}},
        {{"--version", "--help"}, Action::Help, {}, {}},
        {{"--", "--help"}, Action::Run, "--help", {}},
        {{"--", "-"}, Action::Run, "-", {}},
        {{"-"}, Action::Run, "-", {}},
        {{"--bogus"}, Action::Error, {}, "「--bogus」というオプションはありません。"},
        {{"a.txt", "b.txt"},
         Action::Error,
         {},
         "開ける結果のファイルは一つだけです（「a.txt」と「b.txt」）。"},
        {{""}, Action::Error, {}, "ファイル名が空です。"},
        {{"--plan"}, Action::Error, {}, "「--plan」の後に値がありません。"},
        {{"--deposit", ""}, Action::Error, {}, "「--deposit」の後が空です。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine result = parseCommandLine(c.arguments);
        EXPECT_EQ(result.action, c.action);
        EXPECT_EQ(result.file, c.file);
        EXPECT_EQ(result.error, c.error);
    }
}

// A plan and a lab server come with their values, in either spelling, beside a file.
TEST(CommandLine, PlanAndDepositTakeAValue) {
    const CommandLine a =
        parseCommandLine({"--plan", "plan.json", "--deposit=service=esplab", "kekka.txt"});
    EXPECT_EQ(a.action, CommandLine::Action::Run);
    EXPECT_EQ(a.plan, "plan.json");
    EXPECT_EQ(a.deposit, "service=esplab");
    EXPECT_EQ(a.file, "kekka.txt");
    const CommandLine b = parseCommandLine({"--plan=-odd.json", "--deposit", "--"});
    EXPECT_EQ(b.plan, "-odd.json");
    EXPECT_EQ(b.deposit, "--");
    EXPECT_TRUE(b.file.isEmpty());
}

// Names are bytes on POSIX systems only; Windows gives the wide command line.
#ifndef Q_OS_WIN
// The command line as the system gives it: bytes, not text. A name that is not UTF-8 comes
// through unchanged, and a relative one is made absolute.
TEST(CommandLine, ReadsFileNamesByteForByte) {
    const char* const argv[] = {"esptest", "--", "/tmp/bad\xff.txt"};
    const CommandLine read = esp::app::readCommandLine(3, argv);
    EXPECT_EQ(read.action, CommandLine::Action::Run);
    EXPECT_EQ(esp::platform::encodeFileName(read.file), QByteArray("/tmp/bad\xff.txt"));

    const char* const relative[] = {"esptest", "-reverse"};
    EXPECT_EQ(esp::app::readCommandLine(2, relative).action, CommandLine::Action::Error);
    const char* const protectedName[] = {"esptest", "--", "-reverse"};
    const QString file = esp::app::readCommandLine(3, protectedName).file;
    EXPECT_TRUE(file.startsWith(u'/'));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/-reverse")));
}
#endif

TEST(CommandLine, HelpNamesTheFileAndEveryOption) {
    const QString usage = esp::app::usageText();
    EXPECT_TRUE(usage.startsWith(u"使い方 / Usage: esptest [--plan 計画 / PLAN]"));
    for (const char* option : {"--help", "--version", "--plan", "--deposit", "別のファイル"})
        EXPECT_TRUE(usage.contains(QString::fromUtf8(option))) << option;
    EXPECT_TRUE(esp::app::versionText().startsWith(u"esptest "));
}

} // namespace

// ---- The program's own name for its journal ----

namespace {

// Each test setting in effect is named, as the program takes it; one that does not read as a
// setting is not in effect.
TEST(Software, TestSettingsInEffectAreNamed) {
    struct Case {
        const char* seed;
        const char* clock;
        QString text;
    };
    const Case cases[] = {
        {nullptr, nullptr, {}},
        {"7", nullptr, QStringLiteral("ESP_RANDOM_SEED=7")},
        {" 42 ", "2026-12-14T10:00:00+09:00",
         QStringLiteral("ESP_RANDOM_SEED=42 ESP_CLOCK_AT=2026-12-14T10:00:00.000+09:00")},
        {"seven", "yesterday", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        c.seed ? qputenv("ESP_RANDOM_SEED", c.seed) : qunsetenv("ESP_RANDOM_SEED");
        c.clock ? qputenv("ESP_CLOCK_AT", c.clock) : qunsetenv("ESP_CLOCK_AT");
        const esp::app::TestSettings settings = esp::app::readTestSettings();
        EXPECT_EQ(settings.text(), c.text);
        EXPECT_EQ(settings.clockAt.isValid(), c.text.contains(QStringLiteral("ESP_CLOCK_AT")));
    }
    qunsetenv("ESP_RANDOM_SEED");
    qunsetenv("ESP_CLOCK_AT");
}

// The executable's SHA-256, worked out on a thread of its own; a file that cannot be read is
// said to be unknown, never left out.
TEST(Software, NamesTheVersionCommitAndTheExecutablesHash) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("esptest"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray bytes(3 * 1024 * 1024 + 17, 'x');
    file.write(bytes);
    file.close();

    esp::app::SoftwareIdentity identity(path, QStringLiteral("ESP_RANDOM_SEED=7"));
    identity.start();
    const esp::journal::Software software = identity.value();
    EXPECT_EQ(software.version, esp::app::programVersion());
    EXPECT_FALSE(software.version.isEmpty());
    EXPECT_EQ(software.commit, esp::app::sourceCommit());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(unknown|[0-9a-f]{40}(-dirty)?)$"))
                    .match(software.commit)
                    .hasMatch())
        << software.commit.toStdString();
    EXPECT_EQ(software.sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(software.testSettings, QStringLiteral("ESP_RANDOM_SEED=7"));
    EXPECT_EQ(identity.value(), software); // worked out once

    // Asked before anyone began it: it begins, and waits.
    EXPECT_EQ(esp::app::SoftwareIdentity(dir.filePath(QStringLiteral("gone")), {}).value().sha256,
              QStringLiteral("unknown"));
    // Begun and left at once: the program's end does not wait for it.
    esp::app::SoftwareIdentity(path, {}).start();
}

} // namespace
