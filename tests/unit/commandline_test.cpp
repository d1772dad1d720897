#include "app/commandline.h"
#include "platform/filename.h"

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

TEST(CommandLine, HelpNamesTheFileAndEveryOption) {
    const QString usage = esp::app::usageText();
    EXPECT_TRUE(usage.startsWith(u"使い方 / Usage: esptest [--plan 計画 / PLAN]"));
    for (const char* option : {"--help", "--version", "--plan", "--deposit", "別のファイル"})
        EXPECT_TRUE(usage.contains(QString::fromUtf8(option))) << option;
    EXPECT_TRUE(esp::app::versionText().startsWith(u"esptest "));
}

} // namespace
