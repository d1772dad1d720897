// The model of the run without any window: sequences of the user's actions, and what they leave
// in the results file, the journal and the walk the graph shows.

#include "deposit/depositor.h"
#include "journal/journalwriter.h"
#include "platform/codepage.h"
#include "run/runmodel.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using esp::run::RunModel;
using esp::run::ShownFile;
using esp::trial::Response;
using namespace std::chrono_literals;

namespace {

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RunFixture {
public:
    RunFixture()
        : m_journal(m_data.path(), m_clock.now()),
          m_model(m_clock, m_random, m_prompts, &m_journal, QStringLiteral("r1")) {}

    QString path(const char* name) const { return m_files.filePath(QString::fromUtf8(name)); }

    // One trial: `guess` ("o" or "x") on a target of `target`.
    void trial(const char* guess, const char* target) {
        m_random.m_value = 0.2f; // the counter starts at 0
        ASSERT_TRUE(m_model.beginTrial());
        const bool odd = QLatin1String(target) == QLatin1String("x");
        while ((m_model.advanceCycle() % 2 == 1) != odd) {
        }
        ASSERT_TRUE(m_model.respond(QLatin1String(guess) == QLatin1String("o") ? Response::Circle
                                                                               : Response::Cross));
        m_model.scoreTrial();
        m_model.endTrial();
    }
    void save(const char* name) {
        m_model.setFileName(name ? path(name) : QString());
        m_model.save();
    }
    void next(const QString& name) {
        m_model.setName(name);
        m_model.appendSubject();
    }
    void open(const char* name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_TRUE(m_model.openFile(path(name)));
    }
    QString fileText(const char* name) const {
        return esp::platform::fromCodePage(readBytes(path(name)));
    }
    // The journal's rows after the header, without their time and run columns.
    QStringList journalRows() {
        EXPECT_TRUE(m_journal.flush(10s));
        QStringList rows =
            QString::fromUtf8(readBytes(m_journal.path())).split(QStringLiteral("\r\n"));
        if (!rows.isEmpty())
            rows.removeFirst();
        if (!rows.isEmpty() && rows.last().isEmpty())
            rows.removeLast();
        for (QString& row : rows) {
            QStringList fields = row.split(u',');
            fields.removeLast(); // the chain value, checked elsewhere
            fields.removeAt(9);  // run
            fields.removeAt(1);  // time
            row = fields.join(u',');
        }
        return rows;
    }

    QTemporaryDir m_data;
    QTemporaryDir m_files;
    esp::test::FakeClock m_clock;
    esp::test::FakeRandom m_random;
    esp::test::FakePrompts m_prompts;
    esp::journal::JournalWriter m_journal;
    RunModel m_model;
};

struct Case {
    const char* name;
    std::function<void(RunFixture&)> actions;
    std::function<void(RunFixture&)> check;
};

// A results line of three trials, as another run would have saved it.
const QByteArray kOtherFile =
    esp::platform::toCodePage(QStringLiteral("試行数　3     的中数　3     偶然で出る率　0.1  "
                                             "超能力度9     記録　oo○oo○oo○  "
                                             "当たりの反応時間の平均0   はずれの反応時間の平均 "
                                             "  コメント　\r\n"))
        .bytes;

TEST(RunModel, ActionsAndWhatTheyLeave) {
    const Case cases[] = {
        {"three trials, saved, a subject",
         [](RunFixture& run) {
             run.trial("o", "o");
             run.trial("o", "x");
             run.trial("x", "x");
             run.m_model.setComment(QStringLiteral("よい"));
             run.save("a.txt");
             run.next(QStringLiteral("山田"));
         },
         [](RunFixture& run) {
             const QString text = run.fileText("a.txt");
             EXPECT_TRUE(text.startsWith(QStringLiteral("試行数　3     的中数　2     偶然で出る率　"
                                                        "0.28207625391157  ")))
                 << text.toStdString();
             EXPECT_TRUE(text.contains(QStringLiteral("記録　oo○ox×xx○ ")));
             EXPECT_TRUE(text.contains(QStringLiteral(" コメント　よい\r\n氏名　山田 ")));
             EXPECT_EQ(run.journalRows(),
                       (QStringList{",,,,,,,run,,,,,,", "1,○,○,1,2,0,250,trial,1,,,,,",
                                    "2,○,×,0,1,0,250,trial,1,,,,,", "3,×,×,1,1,0,250,trial,1,,,,,",
                                    ",,,,,,,save,1," + run.path("a.txt") + ",,1,3,",
                                    ",,,,,,,subject,1," + run.path("a.txt") + ",山田,1,3,"}));
             EXPECT_EQ(run.m_model.shownFile().source, ShownFile::Source::Saved);
             EXPECT_EQ(run.m_model.shownFile().marks, QStringLiteral("○×○"));
             EXPECT_EQ(run.m_model.unsavedTrials(), 0);
         }},
        {"a file opened before the trials never leaks into their walk",
         [](RunFixture& run) {
             run.open("other.txt", kOtherFile);
             run.trial("x", "o");
             run.trial("o", "o");
             run.save("a.txt");
             run.next(QStringLiteral("佐藤"));
         },
         [](RunFixture& run) {
             EXPECT_EQ(run.m_model.shownFile().path, run.path("a.txt"));
             EXPECT_EQ(run.m_model.shownFile().marks, QStringLiteral("×○"));
             EXPECT_EQ(run.m_model.markHistory(), QStringLiteral("×○"));
         }},
        {"another file after a subject shows that file; the saved one stays the one to append to",
         [](RunFixture& run) {
             run.trial("o", "o");
             run.save("a.txt");
             run.next(QStringLiteral("一"));
             run.open("other.txt", kOtherFile);
             run.next(QStringLiteral("二"));
         },
         [](RunFixture& run) {
             EXPECT_EQ(run.m_model.shownFile().path, run.path("a.txt")); // "次" shows it again
             EXPECT_EQ(run.fileText("a.txt").count(QStringLiteral("氏名")), 2);
             EXPECT_EQ(run.fileText("other.txt"), esp::platform::fromCodePage(kOtherFile));
         }},
        {"no file name: nothing saved, nothing journaled, said once",
         [](RunFixture& run) {
             run.trial("o", "o");
             run.save(nullptr);
         },
         [](RunFixture& run) {
             EXPECT_FALSE(run.m_model.savedFile());
             EXPECT_EQ(run.m_prompts.m_messages.size(), 1);
             EXPECT_EQ(run.journalRows().size(), 2); // the run and its trial
             EXPECT_EQ(run.m_model.unsavedTrials(), 1);
         }},
        {"each save covers the trials its record holds; later trials are unsaved",
         [](RunFixture& run) {
             run.trial("o", "o");
             run.trial("o", "o");
             run.save("a.txt");
             run.trial("x", "o");
             run.save("b.txt");
             run.trial("x", "x");
         },
         [](RunFixture& run) {
             const QStringList rows = run.journalRows();
             ASSERT_EQ(rows.size(), 7);
             EXPECT_EQ(rows[3], ",,,,,,,save,1," + run.path("a.txt") + ",,1,2,");
             EXPECT_EQ(rows[5], ",,,,,,,save,1," + run.path("b.txt") + ",,1,3,");
             EXPECT_EQ(run.m_model.unsavedTrials(), 1);
             EXPECT_TRUE(run.fileText("b.txt").contains(QStringLiteral("記録　oo○oo○xo×")));
         }},
        {"a save of no trials still has its figures, as the button gives them",
         [](RunFixture& run) { run.save("a.txt"); },
         [](RunFixture& run) {
             EXPECT_TRUE(run.fileText("a.txt").startsWith(
                 QStringLiteral("試行数　      的中数　      偶然で出る率　0.5           "
                                "超能力度2     記録　")))
                 << run.fileText("a.txt").toStdString();
             EXPECT_EQ(run.journalRows().last(), ",,,,,,,save,1," + run.path("a.txt") + ",,,,");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture run;
        c.actions(run);
        c.check(run);
    }
}

// The chance figures saved are those of the trials saved: a figure worked out before the last
// trial is never saved, and none is ever saved blank.
TEST(RunModel, ChanceFiguresFollowTheCount) {
    RunFixture run;
    run.m_model.workOutChance();
    EXPECT_EQ(run.m_model.probabilityText(), QStringLiteral("0.5"));
    run.trial("x", "x");
    EXPECT_TRUE(run.m_model.probabilityText().isEmpty());
    EXPECT_TRUE(run.m_model.degreeText().isEmpty());
    run.save("a.txt");
    EXPECT_EQ(run.m_model.probabilityText(), QStringLiteral("0.159138567715025"));
    EXPECT_TRUE(run.fileText("a.txt").contains(QStringLiteral("偶然で出る率　0.159138567715025")));
}

// Quitting asks only about trials that no saved file holds, and says where the journal is.
TEST(RunModel, QuittingAsksAboutUnsavedTrials) {
    RunFixture run;
    EXPECT_TRUE(run.m_model.mayQuit());
    run.trial("o", "o");
    run.m_prompts.m_answer = false;
    EXPECT_FALSE(run.m_model.mayQuit());
    ASSERT_EQ(run.m_prompts.m_questions.size(), 1);
    EXPECT_TRUE(
        run.m_prompts.m_questions[0].contains(QDir::toNativeSeparators(run.m_journal.path())));
    run.m_prompts.m_answer = true;
    run.save("a.txt");
    run.m_prompts.m_questions.clear();
    EXPECT_TRUE(run.m_model.mayQuit());
    EXPECT_TRUE(run.m_prompts.m_questions.isEmpty());
}

// A trial is begun once, takes one response, and nothing responds outside a cycle.
TEST(RunModel, OneTrialAtATime) {
    RunFixture run;
    EXPECT_FALSE(run.m_model.respond(Response::Circle));
    EXPECT_TRUE(run.m_model.beginTrial());
    EXPECT_FALSE(run.m_model.beginTrial());
    run.m_model.advanceCycle();
    EXPECT_TRUE(run.m_model.respond(Response::Cross));
    EXPECT_FALSE(run.m_model.respond(Response::Circle));
    EXPECT_EQ(run.m_model.response(), Response::Cross);
    run.m_model.scoreTrial();
    EXPECT_TRUE(run.m_model.trialUnderWay()); // until the pause is over
    EXPECT_FALSE(run.m_model.beginTrial());
    run.m_model.endTrial();
    EXPECT_TRUE(run.m_model.beginTrial());
}

} // namespace

namespace {

// A lab server's depositor as the run sees it: rows handed over, and a status set by the test,
// which has the run read it again by hand.
class FakeDeposit final : public esp::deposit::DepositSink {
public:
    void rowsWritten(const QString&, qint64 rows) override { m_rows = rows; }
    esp::deposit::DepositStatus status() const override { return m_status; }
    void watchStatus(QObject*, std::function<void()>) override {}
    std::atomic<qint64> m_rows = 0;
    esp::deposit::DepositStatus m_status;
};

// Rows waiting for the lab server are counted for the window; a server that cannot be reached is
// said once, after the trial under way, until it works again.
TEST(RunModel, DepositIsCountedAndTroubleSaidOnce) {
    // Outlives the run: the journal's thread may still hand it the last trial's row.
    FakeDeposit deposit;
    RunFixture run;
    run.m_model.depositTo(deposit);
    EXPECT_EQ(run.m_model.rowsAwaitingDeposit(), qint64(0));
    run.trial("o", "o");
    ASSERT_TRUE(run.m_journal.flush(10s));
    EXPECT_EQ(deposit.m_rows, 2); // the run's row and the trial, once on disk

    deposit.m_status.waiting = 2;
    deposit.m_status.problem = esp::deposit::Problem::Unreachable;
    ASSERT_TRUE(run.m_model.beginTrial());
    run.m_model.refreshDeposit(); // mid-trial: not yet
    EXPECT_TRUE(run.m_prompts.m_messages.isEmpty());
    EXPECT_EQ(run.m_model.rowsAwaitingDeposit(), qint64(2));
    run.m_model.advanceCycle();
    run.m_model.respond(Response::Circle);
    run.m_model.scoreTrial();
    run.m_model.endTrial();
    ASSERT_EQ(run.m_prompts.m_messages.size(), 1);
    EXPECT_TRUE(run.m_prompts.m_messages[0].contains(QStringLiteral("サーバーにつながりません。")));
    run.m_model.refreshDeposit();
    EXPECT_EQ(run.m_prompts.m_messages.size(), 1);

    deposit.m_status = {};
    run.m_model.refreshDeposit();
    EXPECT_EQ(run.m_model.rowsAwaitingDeposit(), qint64(0));
    deposit.m_status.problem = esp::deposit::Problem::WrongPassword;
    run.m_model.refreshDeposit();
    EXPECT_EQ(run.m_prompts.m_messages.size(), 2);
}

} // namespace
