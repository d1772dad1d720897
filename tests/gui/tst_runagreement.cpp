// The real windows, offscreen, driven through random sequences of what a user does: trials, the
// chance button, comments, saves (with and without a name, over earlier files or not), "次" with
// and without a name, other files opened, the graph window closed and brought back. After every
// step the results file on disk, the journal rows it covers and the walk the graph window shows
// must agree. Each sequence is replayable from its seed: ESP_SEED=N runs that one seed.

#include "app/startup.h"
#include "graph/walk.h"
#include "journal/journalformat.h"
#include "journal/journalwriter.h"
#include "platform/codepage.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/textbox.h"
#include "results/resultsformat.h"
#include "results/resultsreader.h"
#include "run/runmodel.h"
#include "support/windowfakes.h"
#include "support/windowplay.h"
#include "windows/detailscontrols.h"
#include "windows/detailswindow.h"
#include "windows/graphcontrols.h"
#include "windows/graphwindow.h"
#include "windows/trialcontrols.h"
#include "windows/trialwindow.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <random>

using esp::platform::TextBox;

namespace {

// Number of random user actions played per seed; after each one, checkAgreement compares disk,
// journal and graph, so a failure points at the step that broke agreement.
constexpr int kSteps = 150;

// A file that cannot be opened reads as an empty array rather than failing, so a missing results
// file simply yields no text and no marks.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One trial row of the journal, reduced to its running number and the mark it stands for: ○ when
// column 4 holds "1", × otherwise.
struct JournalTrial {
    int number;
    QString mark;
};
// One save row of the journal: the full path saved to and the first and last trial numbers it
// covered; first stays 0 when the save covered no trials.
struct JournalSave {
    QString file;
    int first = 0;
    int last = 0;
};

} // namespace

// Each data row rebuilds folders, journal, model and program from scratch, so nothing carries over
// from one seed to the next.
class RunAgreementTest : public QObject {
    Q_OBJECT

    esp::test::FakeClock m_clock{0.25};
    esp::test::FakeRandom m_random;
    esp::test::FakePrompts m_prompts;
    esp::test::FakeFileChooser m_chooser;
    esp::test::FakePrintTarget m_printer;
    // Holds the results files a.txt and b.txt and the otherN.txt files; the journal lives in
    // m_data, kept apart from it.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QTemporaryDir> m_data;
    // The model gets the raw journal pointer and the program a reference to the model, so these
    // three are reset in reverse order at the end of each seed.
    std::unique_ptr<esp::journal::JournalWriter> m_journal;
    std::unique_ptr<esp::run::RunModel> m_model;
    std::unique_ptr<esp::app::Program> m_program;
    // Seeded per data row; every random choice goes through pick, so one seed always replays the
    // same sequence of steps.
    std::mt19937 m_engine;
    // A readable list of the steps taken, printed with the seed when a check fails so the run can
    // be replayed with ESP_SEED.
    QStringList m_log;
    // Gives each opened file a fresh name (other1.txt, other2.txt, ...), so no file of the run is
    // ever overwritten by an open step.
    int m_otherFiles = 0;

    // A value from 0 to n-1, so n must be positive; in step, pick(10) gives cases 0 to 2 a trial,
    // making trials three steps in ten.
    int pick(int n) { return int(m_engine() % uint(n)); }
    // Full path inside m_folder; the journal records saves by full path, and checkAgreement
    // matches its save rows against these strings.
    QString path(const QString& name) const { return m_folder->filePath(name); }
    QWidget& trial() { return m_program->trialWindow(); }
    // Looks the control up by object name and wraps it as a TextBox.
    TextBox* trialBox(const char* name) {
        return TextBox::of(trial().findChild<QWidget*>(QString::fromLatin1(name)));
    }
    QPushButton* trialButton(const char* name) {
        return trial().findChild<QPushButton*>(QString::fromLatin1(name));
    }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Performs one random user action, logging it first so the log ends with the step that broke
    // agreement.
    void step() {
        switch (pick(10)) {
        case 0:
        case 1:
        case 2: {
            // The log shows the button first and the target second, so "trial ox" is the circle
            // button answered on an odd counter.
            const bool circle = pick(2) == 0;
            const bool odd = pick(2) == 0;
            m_log << QStringLiteral("trial %1%2")
                         .arg(QChar(circle ? u'o' : u'x'))
                         .arg(QChar(odd ? u'x' : u'o'));
            // playTrial returns false when the trial could not be played; QVERIFY then returns
            // from step only, and the loop stops on the failure flag.
            QVERIFY(esp::test::playTrial(
                trial(), m_model->engine(),
                circle ? esp::windows::kCircleButton : esp::windows::kCrossButton, odd));
            break;
        }
        case 3:
            m_log << QStringLiteral("chance");
            click(trialButton(esp::windows::kChanceButton));
            break;
        case 4: {
            // The empty name exercises the save refused for want of a name; it is not passed
            // through path, so the box really is empty.
            static const char* const names[] = {"a.txt", "b.txt", ""};
            const QString name = QString::fromLatin1(names[pick(3)]);
            // The answer is read only if the save asks to overwrite: yes for values 1 to 3, no for
            // 0.
            m_prompts.m_answer = pick(4) != 0; // sometimes the overwrite is declined
            m_log << QStringLiteral("save \"%1\" %2").arg(name).arg(m_prompts.m_answer);
            // Non-empty names become full paths in m_folder, so the journal's save rows can be
            // matched against path("a.txt") and path("b.txt").
            trialBox(esp::windows::kFileNameBox)->setText(name.isEmpty() ? name : path(name));
            // One save in three also changes the comment, to c0 up to c99.
            if (pick(3) == 0)
                trialBox(esp::windows::kCommentBox)->setText(QStringLiteral("c%1").arg(pick(100)));
            click(trialButton(esp::windows::kSaveButton));
            break;
        }
        case 5: {
            // "次" is played only while the details window shows; otherwise the step is logged as
            // skipped without drawing further numbers, which keeps replay from the seed
            // deterministic.
            if (!m_program->detailsWindow().isVisible()) {
                m_log << QStringLiteral("(no details)");
                break;
            }
            // Empty one time in three, so "次" without a name brings its question, which m_answer
            // answers.
            const QString name = pick(3) == 0 ? QString() : QStringLiteral("山田%1").arg(pick(9));
            m_prompts.m_answer = pick(2) == 0;
            m_log << QStringLiteral("next \"%1\" %2").arg(name).arg(m_prompts.m_answer);
            QWidget& details = m_program->detailsWindow();
            TextBox::of(details.findChild<QWidget*>(esp::windows::kNameBox))->setText(name);
            click(details.findChild<QPushButton*>(esp::windows::kNextButton));
            break;
        }
        case 6: {
            // From 0 to 11 trial groups, each three characters long, written as oo○ or ox×; the
            // log's letters.size() / 3 is the number of trials the file holds.
            QString letters;
            for (int i = pick(12); i > 0; --i)
                letters += pick(2) ? QStringLiteral("oo○") : QStringLiteral("ox×");
            // Only the record and the last field are filled; the other six fields are empty
            // strings.
            const esp::results::ResultsValues values{"", "", "", "", letters, "", "", "他"};
            const QString name = QStringLiteral("other%1.txt").arg(++m_otherFiles);
            QFile file(path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is written as code-page bytes from resultsLine, in the same form as the
            // files a save writes.
            file.write(esp::platform::toCodePage(esp::results::resultsLine(values)).bytes);
            file.close();
            m_log << QStringLiteral("open %1 (%2)").arg(name).arg(letters.size() / 3);
            // With the graph window open, the file goes through its other-file button and the fake
            // chooser's answer; otherwise showResultsFile opens the graph window itself.
            if (m_program->graphWindow().isVisible()) {
                m_chooser.m_open = path(name);
                click(m_program->graphWindow().findChild<QPushButton*>(
                    esp::windows::kOtherFileButton));
            } else {
                m_program->showResultsFile(path(name)); // as from the command line
            }
            break;
        }
        case 7:
            m_log << QStringLiteral("close graph");
            m_program->graphWindow().close();
            break;
        // Alt+G reaches the trial window only while it is the active window, so it is activated
        // first.
        case 8:
            m_log << QStringLiteral("graph key");
            trial().activateWindow();
            QTest::keyClick(&trial(), Qt::Key_G, Qt::AltModifier);
            break;
        default:
            m_log << QStringLiteral("close details");
            m_program->detailsWindow().close();
            break;
        }
    }

    // Reads the journal as it is on disk after a flush bounded by ten seconds. Rows end in CRLF,
    // so the split leaves the header first and an empty piece last; fewer than two pieces means no
    // rows yet.
    void parseJournal(QList<JournalTrial>& trials, QList<JournalSave>& saves) {
        QVERIFY(m_journal->flush(std::chrono::seconds(10)));
        const QByteArray bytes = readBytes(m_journal->path());
        QStringList rows = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        if (rows.size() < 2)
            return;
        rows.removeFirst();
        QCOMPARE(rows.takeLast(), QString());
        for (const QString& row : rows) {
            const QStringList f = row.split(u',');
            // Fields are taken by position: 0 is the trial number, 4 the hit flag, 8 the kind of
            // row, 11 the file, and 13 and 14 the first and last trials covered.
            QCOMPARE(f.size(), esp::journal::columnCount(esp::journal::kWrittenFormat));
            if (f[8] == QStringLiteral("trial")) {
                trials.append({f[0].toInt(), f[4] == QStringLiteral("1") ? QStringLiteral("○")
                                                                         : QStringLiteral("×")});
                // Trial numbers must run 1, 2, 3, ..., so index i of the list holds trial i + 1;
                // checkAgreement's slicing of marks relies on this.
                QCOMPARE(trials.last().number, int(trials.size())); // in order, none missing
            } else if (f[8] == QStringLiteral("save")) {
                saves.append({f[11], f[13].toInt(), f[14].toInt()});
            }
        }
    }

    // Compares what the trial window shows, each saved file and the graph window with the journal.
    // Checks fail by returning from this helper, so the caller checks the failure flag.
    void checkAgreement() {
        QList<JournalTrial> trials;
        QList<JournalSave> saves;
        parseJournal(trials, saves);
        QString marks;
        for (const JournalTrial& t : trials)
            marks += t.mark;

        // The trial window shows what the journal holds.
        QCOMPARE(trialBox(esp::windows::kTrialCountBox)->text(),
                 trials.isEmpty() ? QString() : QString::number(trials.size()));
        // The marks read from the record box must equal the marks of all journal trials, in order.
        QCOMPARE(esp::results::extractMarks(trialBox(esp::windows::kRecordBox)->text() +
                                            QStringLiteral("コメント")),
                 marks);

        // Each file the run saved holds the trials its last save row covers, as they were.
        for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
            // Only the latest save row naming the file counts; with no such row the file must not
            // exist, so a refused or declined save must leave no file behind.
            const JournalSave* last = nullptr;
            for (const JournalSave& s : saves) {
                if (s.file == path(name))
                    last = &s;
            }
            if (!last) {
                QVERIFY(!QFile::exists(path(name)));
                continue;
            }
            const QString text = esp::results::decodeResultsText(readBytes(path(name)));
            // Trial numbers are 1-based: a save covering trials 2 to 4 gives mid(1, 3), the second
            // to fourth marks; first == 0 means no trials and no marks.
            const QString expected = last->first == 0
                                         ? QString()
                                         : marks.mid(last->first - 1, last->last - last->first + 1);
            QCOMPARE(esp::results::extractMarks(text), expected);
            // The file starts with the trial-count label, then the last trial covered and a space.
            // With no trials the number is empty and trimmed drops the trailing space, so only the
            // label is required.
            QVERIFY(
                text.startsWith(QStringLiteral("試行数　%1 ")
                                    .arg(last->last == 0 ? QString() : QString::number(last->last))
                                    .trimmed()));
        }

        // The graph shows a file's text and exactly that file's walk, as the file is on disk.
        if (!m_program->graphWindow().isVisible())
            return;
        esp::windows::GraphWindow& graph = m_program->graphWindow();
        const QString shownName =
            TextBox::of(graph.findChild<QWidget*>(esp::windows::kGraphFileNameBox))->text();
        // Read afresh on every check, so the graph must match the file as it is now, even after a
        // later overwrite; an unreadable file gives empty text and marks.
        const QString diskText = esp::results::decodeResultsText(readBytes(shownName));
        const QString diskMarks = esp::results::extractMarks(diskText);
        // The run's own saved files are walked with Double precision and opened files with Single;
        // graph.walk() must equal walkValues exactly, with no tolerance.
        const bool saved = shownName == path(QStringLiteral("a.txt")) ||
                           shownName == path(QStringLiteral("b.txt"));
        QCOMPARE(graph.walk(),
                 esp::graph::walkValues(diskMarks, saved ? esp::graph::StepPrecision::Double
                                                         : esp::graph::StepPrecision::Single));
        const QString boxText =
            TextBox::of(graph.findChild<QWidget*>(esp::windows::kFileTextBox))->text();
        // The text box may hold more before the file's text, but it must end with the whole
        // decoded file.
        QVERIFY(boxText.endsWith(diskText));
    }

private slots:
    void initTestCase() { esp::platform::installFontSubstitutes(); }

    // ESP_SEED replaces the four fixed seeds with that one seed, for replaying a failure printed
    // by everyStepAgrees.
    void everyStepAgrees_data() {
        QTest::addColumn<uint>("seed");
        if (qEnvironmentVariableIsSet("ESP_SEED")) {
            QTest::newRow("ESP_SEED") << qEnvironmentVariable("ESP_SEED").toUInt();
            return;
        }
        for (const uint seed : {1u, 19u, 20261215u, 4000000007u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void everyStepAgrees() {
        QFETCH(uint, seed);
        m_engine.seed(seed);
        m_log.clear();
        m_otherFiles = 0;
        // Clears the last seed's prepared answer and recorded messages and questions.
        m_prompts = {};
        m_folder = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
        // The journal is opened at the fake clock's time; the model writes its rows there under
        // the run name "r".
        m_journal = std::make_unique<esp::journal::JournalWriter>(m_data->path(), m_clock.now());
        m_model = std::make_unique<esp::run::RunModel>(m_clock, m_random, m_journal.get(),
                                                       QStringLiteral("r"));
        m_program = std::make_unique<esp::app::Program>(*m_model, m_prompts, m_chooser, m_printer);
        m_program->start();
        // Clicks and key presses need a shown window, so the first step waits until the trial
        // window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&trial()));

        for (int i = 0; i < kSteps; ++i) {
            step();
            checkAgreement();
            // QVERIFY and QCOMPARE inside step, parseJournal and checkAgreement return only from
            // those helpers, so the loop tests the failure flag itself and prints the seed with
            // the steps taken.
            if (QTest::currentTestFailed()) {
                qWarning("seed %u, steps: %s", seed, qPrintable(m_log.join(QStringLiteral("; "))));
                break;
            }
        }
        // The sequence did what it is for.
        QList<JournalTrial> trials;
        QList<JournalSave> saves;
        parseJournal(trials, saves);
        // A seed that played fewer than 10 trials or 2 saves would show agreement without
        // exercising it, so such a seed fails.
        QVERIFY2(trials.size() >= 10 && saves.size() >= 2,
                 qPrintable(QStringLiteral("seed %1: %2 trials, %3 saves")
                                .arg(seed)
                                .arg(trials.size())
                                .arg(saves.size())));
        // Reverse order of construction, so nothing outlives the object it refers to.
        m_program.reset();
        m_model.reset();
        m_journal.reset();
    }
};

QTEST_MAIN(RunAgreementTest)
#include "tst_runagreement.moc"
