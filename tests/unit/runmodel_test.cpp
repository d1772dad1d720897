// The model of the run without any window: sequences of the user's actions, and what they leave
// in the results file, the journal and the walk the graph shows.

#include "deposit/depositor.h"
#include "journal/journalreader.h"
#include "journal/journalwriter.h"
#include "platform/codepage.h"
#include "run/runmodel.h"
#include "support/fakes.h"
#include "support/trialplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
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
          m_model(m_clock, m_random, &m_journal, QStringLiteral("r1")) {}

    QString path(const char* name) const { return m_files.filePath(QString::fromUtf8(name)); }

    // One trial: `guess` ("o" or "x") on a target of `target`, answered in the first cycle
    // (counter 1 for "x", 2 for "o"), before the reaction timer can tick.
    void trial(const char* guess, const char* target) {
        const bool odd = QLatin1String(target) == QLatin1String("x");
        m_random.m_value = odd ? 0.2f : 0.7f; // the counter starts at 0 or 1
        ASSERT_TRUE(esp::test::playTrial(
            m_model.engine(),
            QLatin1String(guess) == QLatin1String("o") ? Response::Circle : Response::Cross, odd));
    }
    // "記録する", answering "はい" to overwriting, as the window would ask.
    esp::run::SaveOutcome save(const char* name) {
        m_model.setFileName(name ? path(name) : QString());
        esp::run::SaveOutcome outcome = m_model.save();
        if (outcome.kind == esp::run::SaveOutcome::Kind::ConfirmOverwrite)
            outcome = m_model.save(esp::results::Overwrite::Allowed);
        return outcome;
    }
    // "次", answering "はい" to appending without a name.
    esp::run::AppendOutcome next(const QString& name) {
        m_model.setName(name);
        esp::run::AppendOutcome outcome = m_model.appendSubject();
        if (outcome.kind == esp::run::AppendOutcome::Kind::ConfirmNameless)
            outcome = m_model.appendSubject(esp::run::Nameless::Allowed);
        return outcome;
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
            fields.removeLast();              // the chain value, checked elsewhere
            fields.resize(fields.size() - 4); // the software, checked in its own test
            fields.removeAt(9);               // run
            fields.removeAt(1);               // time
            row = fields.join(u',');
        }
        return rows;
    }

    QTemporaryDir m_data;
    QTemporaryDir m_files;
    esp::test::FakeClock m_clock;
    esp::test::FakeRandom m_random;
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
        {"no file name: nothing saved, nothing journaled, and the outcome says why",
         [](RunFixture& run) {
             run.trial("o", "o");
             EXPECT_EQ(run.save(nullptr).kind, esp::run::SaveOutcome::Kind::NoFileName);
         },
         [](RunFixture& run) {
             EXPECT_FALSE(run.m_model.savedFile());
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
    EXPECT_FALSE(run.m_model.quitQuestion());
    run.trial("o", "o");
    const std::optional<esp::run::QuitQuestion> question = run.m_model.quitQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->unsavedTrials, 1);
    EXPECT_EQ(question->journal, run.m_journal.path());
    run.save("a.txt");
    EXPECT_FALSE(run.m_model.quitQuestion());

    RunModel unjournaled(run.m_clock, run.m_random);
    ASSERT_TRUE(esp::test::playTrial(unjournaled.engine(), Response::Circle));
    ASSERT_TRUE(unjournaled.quitQuestion());
    EXPECT_TRUE(unjournaled.quitQuestion()->journal.isEmpty());
}

// What "記録する", "次" and "別のファイル" come to, as values: each question is asked of the window
// first, nothing is written until it is answered, and every failure names its cause.
TEST(RunModel, OutcomesOfSavingAndAppending) {
    using Save = esp::run::SaveOutcome::Kind;
    using Append = esp::run::AppendOutcome::Kind;
    using Written = esp::results::ResultsWrite::Outcome;
    using esp::platform::FileProblem;
    struct Outcome {
        const char* name;
        std::function<void(RunFixture&)> check;
    };
    const Outcome cases[] = {
        {"an existing file is replaced only once allowed",
         [](RunFixture& run) {
             run.save("a.txt");
             run.trial("o", "o");
             const esp::run::SaveOutcome asked = run.m_model.save();
             EXPECT_EQ(asked.kind, Save::ConfirmOverwrite);
             EXPECT_EQ(asked.path, run.path("a.txt"));
             EXPECT_FALSE(run.fileText("a.txt").contains(QStringLiteral("oo○")));
             EXPECT_EQ(run.m_model.unsavedTrials(), 1);
             EXPECT_EQ(run.m_model.save(esp::results::Overwrite::Allowed).kind, Save::Saved);
             EXPECT_TRUE(run.fileText("a.txt").contains(QStringLiteral("oo○")));
             EXPECT_EQ(run.m_model.unsavedTrials(), 0);
         }},
        {"characters the file cannot hold are named with their box",
         [](RunFixture& run) {
             run.m_model.setComment(QStringLiteral("𠮷と🙂"));
             const esp::run::SaveOutcome outcome = run.save("a.txt");
             EXPECT_EQ(outcome.kind, Save::NotWritten);
             EXPECT_EQ(outcome.write.outcome, Written::Unencodable);
             ASSERT_EQ(outcome.write.unwritable.size(), 1u);
             EXPECT_EQ(outcome.write.unwritable[0].boxCaption, QStringLiteral("コメント"));
             EXPECT_EQ(outcome.write.unwritable[0].characters, QStringLiteral("𠮷🙂"));
             EXPECT_FALSE(QFile::exists(run.path("a.txt")));
         }},
        {"a folder that is not there refuses the save with its cause",
         [](RunFixture& run) {
             const esp::run::SaveOutcome outcome = run.save("missing/a.txt");
             EXPECT_EQ(outcome.kind, Save::NotWritten);
             EXPECT_EQ(outcome.write.outcome, Written::Refused);
             EXPECT_EQ(outcome.write.problem.kind, FileProblem::Kind::System);
             EXPECT_EQ(outcome.write.problem.error, ENOENT);
             EXPECT_FALSE(run.m_model.savedFile());
         }},
        {"nothing saved: nothing to append to, and nothing asked",
         [](RunFixture& run) {
             run.m_model.setName(QString());
             EXPECT_EQ(run.m_model.appendSubject().kind, Append::NothingSaved);
         }},
        {"no name: appended only once allowed",
         [](RunFixture& run) {
             run.save("a.txt");
             run.m_model.setName(QString());
             const esp::run::AppendOutcome asked = run.m_model.appendSubject();
             EXPECT_EQ(asked.kind, Append::ConfirmNameless);
             EXPECT_EQ(asked.path, run.path("a.txt"));
             EXPECT_FALSE(run.fileText("a.txt").contains(QStringLiteral("氏名")));
             EXPECT_EQ(run.m_model.appendSubject(esp::run::Nameless::Allowed).kind,
                       Append::Appended);
             EXPECT_TRUE(run.fileText("a.txt").contains(QStringLiteral("氏名")));
         }},
        {"an append the file system refuses keeps the details",
         [](RunFixture& run) {
             run.save("a.txt");
             ASSERT_TRUE(QFile::remove(run.path("a.txt")));
             ASSERT_TRUE(QDir(run.m_files.path()).mkdir(QStringLiteral("a.txt")));
             const esp::run::AppendOutcome outcome = run.next(QStringLiteral("山田"));
             EXPECT_EQ(outcome.kind, Append::NotWritten);
             EXPECT_EQ(outcome.write.outcome, Written::Refused);
             EXPECT_EQ(outcome.write.problem.error, EISDIR);
             EXPECT_EQ(run.m_model.details().name, QStringLiteral("山田"));
         }},
        {"a file that cannot be read is named with its cause, and what shows stays",
         [](RunFixture& run) {
             EXPECT_FALSE(run.m_model.showSavedFile()); // nothing saved, nothing shown
             run.open("other.txt", kOtherFile);
             const esp::run::FileOpening opening = run.m_model.openFile(run.path("missing.txt"));
             EXPECT_FALSE(opening);
             EXPECT_EQ(opening.problem, FileProblem::system(FileProblem::Action::Read, ENOENT));
             EXPECT_EQ(run.m_model.shownFile().path, run.path("other.txt"));
             EXPECT_TRUE(run.m_model.showSavedFile()); // what was shown before
         }},
    };
    for (const Outcome& c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture run;
        c.check(run);
    }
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

// Rows waiting for the lab server are counted for the window. Trouble with the server is one
// outage, whatever its cause meanwhile, and ends when the server takes rows again; the trial under
// way notices none of it.
TEST(RunModel, DepositIsCountedAndEachOutageBeginsAndEndsOnce) {
    using Sink = esp::run::Outage::Sink;
    // Outlives the run: the journal's thread may still hand it the last trial's row.
    FakeDeposit deposit;
    RunFixture run;
    QStringList seen;
    QObject::connect(&run.m_model, &RunModel::outageBegan, [&](Sink) { seen << "began"; });
    QObject::connect(&run.m_model, &RunModel::outageChanged, [&](Sink) { seen << "changed"; });
    QObject::connect(&run.m_model, &RunModel::outageEnded, [&](Sink) { seen << "ended"; });
    run.m_model.depositTo(deposit);
    EXPECT_EQ(run.m_model.rowsAwaitingDeposit(), qint64(0));
    run.trial("o", "o");
    ASSERT_TRUE(run.m_journal.flush(10s));
    EXPECT_EQ(deposit.m_rows, 2); // the run's row and the trial, once on disk

    struct Step {
        esp::deposit::Problem problem;
        qint64 waiting;
        QStringList seen; // what the run signals at this status
    };
    using esp::deposit::Problem;
    const Step steps[] = {
        {Problem::Unreachable, 2, {"began"}},
        {Problem::Unreachable, 3, {}}, // the same trouble, more rows
        {Problem::NoAnswer, 3, {"changed"}},
        {Problem::None, 0, {"ended"}},
        {Problem::None, 0, {}},
        {Problem::WrongPassword, 1, {"began"}}, // a new outage
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(int(step.problem));
        seen.clear();
        deposit.m_status.problem = step.problem;
        deposit.m_status.waiting = step.waiting;
        // Mid-trial: the trial goes on, and the run says what it has to say at once.
        esp::test::TrialPlay play;
        play.start = [&] {
            ASSERT_TRUE(run.m_model.engine().start());
            run.m_model.refreshDeposit();
            EXPECT_EQ(seen, step.seen);
            EXPECT_EQ(run.m_model.rowsAwaitingDeposit(), step.waiting);
        };
        play.respond = [&] { EXPECT_TRUE(run.m_model.engine().respond(Response::Circle)); };
        ASSERT_TRUE(esp::test::playTrial(run.m_model.engine(), play));
        const std::optional<esp::run::Outage>& outage = run.m_model.outage(Sink::LabServer);
        ASSERT_TRUE(outage);
        EXPECT_EQ(outage->over(), step.problem == Problem::None);
        if (step.problem != Problem::None) {
            EXPECT_EQ(outage->depositProblem, step.problem);
        }
    }
    EXPECT_FALSE(run.m_model.outage(Sink::Journal));
}

// A journal that cannot be written is one outage, begun at the first failure, whatever the trials
// do meanwhile; it ends when writing works again, with every row kept.
TEST(RunModel, JournalOutageBeginsAndEndsOnce) {
    using Sink = esp::run::Outage::Sink;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString blocker = folder.filePath(QStringLiteral("file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    esp::test::FakeClock clock;
    esp::test::FakeRandom random;
    esp::journal::JournalWriter journal(blocker + QStringLiteral("/esptest"), clock.now());
    RunModel model(clock, random, &journal, QStringLiteral("r1"));
    int began = 0;
    int ended = 0;
    QObject::connect(&model, &RunModel::outageBegan, [&](Sink sink) {
        EXPECT_EQ(sink, Sink::Journal);
        ++began;
    });
    QObject::connect(&model, &RunModel::outageEnded, [&](Sink) { ++ended; });
    const auto play = [&] { ASSERT_TRUE(esp::test::playTrial(model.engine(), Response::Cross)); };
    for (int i = 0; i < 3; ++i)
        play();
    EXPECT_FALSE(journal.flush(2s));
    QCoreApplication::sendPostedEvents(); // the writer's news, from its thread
    EXPECT_EQ(began, 1);
    const std::optional<esp::run::Outage>& outage = model.outage(Sink::Journal);
    ASSERT_TRUE(outage);
    EXPECT_NE(outage->journalError, 0); // the system's own: ENOTDIR here, EACCES on Windows
    EXPECT_EQ(outage->journal, journal.path());
    EXPECT_FALSE(outage->over());

    ASSERT_TRUE(QFile::remove(blocker));
    play();
    ASSERT_TRUE(journal.flush(10s));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(began, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(model.outage(Sink::Journal)->over());
    EXPECT_EQ(journal.written(), 5); // the run's row and four trials, none lost
}

// The run row names the software it was given, asked once, when that row is written.
TEST(RunModel, TheRunRowNamesTheSoftware) {
    RunFixture run;
    int asked = 0;
    run.m_model.nameSoftware([&asked] {
        ++asked;
        return esp::journal::Software{QStringLiteral("0.1"), QString(40, u'a'), QString(64, u'b'),
                                      QStringLiteral("ESP_RANDOM_SEED=3")};
    });
    EXPECT_EQ(asked, 0); // not before the run row
    run.trial("o", "o");
    run.trial("o", "x");
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(run.m_journal.flush(10s));
    const QList<QByteArray> lines = readBytes(run.m_journal.path()).split('\n');
    const auto fields = esp::journal::recordFields(lines[1].chopped(1));
    ASSERT_TRUE(fields);
    const auto at = [&](esp::journal::Column column) {
        return (
            *fields)[std::size_t(esp::journal::columnIndex(esp::journal::kWrittenFormat, column))];
    };
    EXPECT_EQ(at(esp::journal::Column::Event), "run");
    EXPECT_EQ(at(esp::journal::Column::Version), "0.1");
    EXPECT_EQ(at(esp::journal::Column::Sha256), QByteArray(64, 'b'));
    EXPECT_EQ(at(esp::journal::Column::TestSettings), "ESP_RANDOM_SEED=3");
}

} // namespace
