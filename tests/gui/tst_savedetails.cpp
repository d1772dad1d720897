// Start-up, saving the results file and the details window, on the offscreen platform with
// real files in a temporary folder. Questions are answered by a fake.

#include "app/startup.h"
#include "journal/journalformat.h"
#include "journal/journalreader.h"
#include "journal/journalwriter.h"
#include "plan/studyplan.h"
#include "platform/codepage.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/textbox.h"
#include "results/resultsformat.h"
#include "run/runmodel.h"
#include "windows/detailscontrols.h"
#include "windows/detailswindow.h"
#include "windows/graphcontrols.h"
#include "windows/graphwindow.h"
#ifndef Q_OS_WIN
#include "support/filesizelimit.h"
#endif
#include "support/windowfakes.h"
#include "support/windowplay.h"
#include "windows/trialcontrols.h"
#include "windows/trialwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using esp::platform::TextBox;
using esp::test::FakeClock;
using esp::test::FakePrompts;
using esp::test::FakeRandom;

namespace {

// A missing or unopenable file reads as an empty array, which the byte comparisons below treat as
// no content.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY here returns only from this helper; the QFile closes at the end of the call, so the
// bytes are on disk when it returns.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// init builds a fresh temporary folder, journal, model and program before each test, and cleanup
// tears them down in reverse.
class SaveDetailsTest : public QObject {
    Q_OBJECT

private:
    // The wall time is set in init and moved by setWallClock; the details window's date and time
    // boxes and the journal's timestamps are compared against it.
    FakeClock m_clock;
    FakeRandom m_random;
    FakePrompts m_prompts;
    esp::test::FakeFileChooser m_chooser;
    esp::test::FakePrintTarget m_printer;
    std::unique_ptr<QTemporaryDir> m_folder;
    // Kept apart from m_folder so tests can check that m_folder is empty or holds exactly the
    // files the run saved.
    std::unique_ptr<QTemporaryDir> m_journalFolder;
    std::unique_ptr<esp::journal::JournalWriter> m_journal;
    std::unique_ptr<esp::run::RunModel> m_model;
    std::unique_ptr<esp::app::Program> m_program;

    QWidget& trialWindow() { return m_program->trialWindow(); }
    esp::windows::DetailsWindow& detailsWindow() { return m_program->detailsWindow(); }
    TextBox* trialBox(const char* name) {
        return TextBox::of(trialWindow().findChild<QWidget*>(QString::fromLatin1(name)));
    }
    TextBox* detailsBox(const char* name) {
        return TextBox::of(detailsWindow().findChild<QWidget*>(QString::fromLatin1(name)));
    }
    // A missing button fails the test and returns before any click.
    void click(QWidget& window, const char* name) {
        auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void save() { click(trialWindow(), esp::windows::kSaveButton); }
    void next() { click(detailsWindow(), esp::windows::kNextButton); }
    QString path(const char* name) const { return m_folder->filePath(QString::fromLatin1(name)); }
    // Gives the box focus and sends real keystrokes, so its key handling runs; setFileName sets
    // the text directly.
    void typeFileName(const QString& name) {
        QWidget* box = trialBox(esp::windows::kFileNameBox)->widget();
        box->setFocus();
        QTest::keyClicks(box, name);
    }
    // Decodes the whole file from the code page; a missing file gives empty text.
    QString fileText(const QString& file) { return esp::platform::fromCodePage(readBytes(file)); }
    QPushButton* trialButton(const char* name) {
        return trialWindow().findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // One trial, answered in the first cycle whose counter gives the wanted target: "o" on an
    // even counter, "x" on an odd one.
    void runTrial(const char* response, const QString& target) {
        QVERIFY(esp::test::playTrial(trialWindow(), m_model->engine(), response,
                                     target == QStringLiteral("x")));
    }
    // As typed: the box's change step runs, just as for a keystroke.
    void setFileName(const QString& name) { trialBox(esp::windows::kFileNameBox)->setText(name); }
    // Only the day of the month and the time change; the year and month stay as set in init.
    void setWallClock(int day, const QTime& time) {
        m_clock.m_wall = QDateTime(QDate(2027, 1, day), time);
    }
    QString detailsText(const char* name) { return detailsBox(name)->text(); }

private slots:
    void initTestCase() {
        esp::platform::installFontSubstitutes();
        // Dates and times must not follow the system locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The journal is opened at the fake clock's time, which names its file, and the model is
    // created as run "run1"; the trial window must be exposed before any clicks are sent.
    void init() {
        m_prompts = {};
        m_clock.m_wall = QDateTime(QDate(2027, 1, 2), QTime(9, 5, 7));
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_journalFolder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_journalFolder->isValid());
        m_journal =
            std::make_unique<esp::journal::JournalWriter>(m_journalFolder->path(), m_clock.now());
        m_model = std::make_unique<esp::run::RunModel>(m_clock, m_random, m_journal.get(),
                                                       QStringLiteral("run1"));
        m_program = std::make_unique<esp::app::Program>(*m_model, m_prompts, m_chooser, m_printer);
        m_program->start();
        QVERIFY(QTest::qWaitForWindowExposed(&trialWindow()));
    }

    // Program before model before journal, since each refers to the next; the folders go last,
    // after the journal has released its file.
    void cleanup() {
        m_program.reset();
        m_model.reset();
        m_journal.reset();
        m_journalFolder.reset();
        m_folder.reset();
    }

    // The details window is built but hidden, with its date and time boxes already filled from the
    // fake clock and the name and birth date empty.
    void startUpShowsOnlyTheTrialWindow() {
        QVERIFY(trialWindow().isVisible());
        QVERIFY(!detailsWindow().isVisible());
        QCOMPARE(detailsWindow().objectName(), QString::fromLatin1(esp::windows::kDetailsForm));
        QCOMPARE(detailsWindow().windowTitle(), QString());
        QCOMPARE(detailsBox(esp::windows::kDateBox)->text(), QStringLiteral("2027/01/02"));
        QCOMPARE(detailsBox(esp::windows::kTimeBox)->text(), QStringLiteral("9:05:07"));
        QCOMPARE(detailsBox(esp::windows::kNameBox)->text(), QString());
        QCOMPARE(detailsBox(esp::windows::kBirthDateBox)->text(), QString());
    }

    // `esptest FILE`: the graph window shows the file as "別のファイル" would, over the trial
    // window; a file that cannot be read brings the same message and no graph window.
    void fileFromTheCommandLineOpensInTheGraphWindow() {
        // Three trials, whose marks are ○, ×, ○; the last field is the comment.
        const esp::results::ResultsValues results{"3",         "2",   "0.5", "2",
                                                  "oo○ox×xx○", "0.6", "0.7", "よい"};
        const QByteArray bytes =
            esp::platform::toCodePage(esp::results::resultsLine(results)).bytes;
        writeBytes(path("kekka.txt"), bytes);
        // A relative path, as typed on a command line; the graph window shows the full path,
        // compared with path("kekka.txt").
        const QString relative = QDir::current().relativeFilePath(path("kekka.txt"));
        m_program->showResultsFile(relative);

        esp::windows::GraphWindow& graph = m_program->graphWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&graph));
        QVERIFY(trialWindow().isVisible());
        // Both windows in reach: the graph leaves the trial window's title bar and left edge.
        QVERIFY(graph.screen()->availableGeometry().contains(graph.frameGeometry()));
        QVERIFY(!graph.frameGeometry().contains(trialWindow().frameGeometry().topLeft() +
                                                QPoint(8, 8)));
        auto graphBox = [&](const char* name) {
            return TextBox::of(graph.findChild<QWidget*>(QString::fromLatin1(name)));
        };
        QCOMPARE(graphBox(esp::windows::kFileTextBox)->text(), esp::platform::fromCodePage(bytes));
        QCOMPARE(graphBox(esp::windows::kGraphFileNameBox)->text(), path("kekka.txt"));
        // The walk starts at 0 and moves 0.1 up for ○ and down for ×, so ○×○ gives 0, 0.1, 0, 0.1.
        QCOMPARE(graph.walk(), (QList<float>{0.0f, 0.1f, 0.0f, 0.1f}));
        QVERIFY(m_prompts.m_messages.isEmpty());

        graph.close();
        // The message is recorded as title, a bar, then the text, with the path in native
        // separators; no graph window appears.
        m_program->showResultsFile(path("missing.txt"));
        QVERIFY(!graph.isVisible());
        QCOMPARE(m_prompts.m_messages,
                 QStringList(QStringLiteral("別のファイル|「%1」を読み込めませんでした。\n"
                                            "ファイルがありません。")
                                 .arg(QDir::toNativeSeparators(path("missing.txt")))));
        // A file shown before the run's trials never gets into them.
        QVERIFY(m_model->markHistory().isEmpty());
    }

    void detailsLayout() {
        QWidget& window = detailsWindow();
        QCOMPARE(window.size(), QSize(452, 396)); // 6780 × 5940 twips
        // Geometry is checked in pixels; the caption, read from the "text" property, only where
        // one is given.
        struct Expected {
            const char* name;
            QRect pixels;
            const char* caption;
        };
        const Expected expected[] = {
            {esp::windows::kNameBox, {152, 48, 177, 33}, nullptr},
            {esp::windows::kDateBox, {152, 136, 138, 30}, nullptr}, // wide enough for 2026/12/14
            {esp::windows::kTimeBox, {318, 136, 105, 30}, nullptr},
            {esp::windows::kNextButton, {156, 216, 161, 57}, "次"},
            {esp::windows::kBirthDateLabel,
             {20, 92, 129, 36},
             "　　生年月日      　(入れなくても良い)"},
        };
        for (const auto& e : expected) {
            QWidget* control = window.findChild<QWidget*>(QString::fromLatin1(e.name));
            QVERIFY2(control, e.name);
            QCOMPARE(control->geometry(), e.pixels);
            if (e.caption) {
                const QString caption = control->property("text").toString();
                QCOMPARE(caption, QString::fromUtf8(e.caption));
            }
        }
        // The longest date and time fit on the box's one line: nothing wraps out of view.
        const std::pair<const char*, const char*> longest[] = {
            {esp::windows::kDateBox, "2026/12/28"}, {esp::windows::kTimeBox, "20:00:00"}};
        for (const auto& [name, text] : longest) {
            auto* box = window.findChild<QPlainTextEdit*>(QString::fromLatin1(name));
            // The usable width is the box's contents width less the document margin on both sides;
            // the widest date and time must fit in it, so they do not wrap.
            const qreal room = box->contentsRect().width() - 2 * box->document()->documentMargin();
            QVERIFY2(box->fontMetrics().horizontalAdvance(QString::fromLatin1(text)) <= room, name);
        }
    }

    // Any key typed into the time box replaces its text with the clock's time now, so typing "x"
    // shows the time set just before.
    void typingIntoTheTimeBoxShowsTheCurrentTime() {
        m_clock.m_wall = QDateTime(QDate(2027, 1, 2), QTime(14, 30, 0));
        QWidget* time = detailsBox(esp::windows::kTimeBox)->widget();
        QTest::keyClicks(time, QStringLiteral("x"));
        QCOMPARE(detailsBox(esp::windows::kTimeBox)->text(), QStringLiteral("14:30:00"));
    }

    // The file holds what the run holds: the record of the trials played, the comment typed,
    // and the chance figures of those trials, worked out by the save when the button was not
    // pressed since the last trial (the screen then shows them too).
    void saveWritesTheResultsLineAndShowsDetails() {
        using namespace esp::trial;
        using namespace esp::windows;
        click(trialWindow(), kChanceButton); // 0.5 and 2, for no trials: stale at once
        runTrial(kCircleButton, QStringLiteral("o"));
        runTrial(kCircleButton, QStringLiteral("x"));
        // The two trials after the chance press clear its figure from the probability box.
        QCOMPARE(trialBox(kProbabilityBox)->text(), QString());
        // The comment holds a line break, which the file is expected to hold as CRLF.
        trialBox(kCommentBox)->setText(QStringLiteral("よろしく\n二行目"));
        typeFileName(path("results.txt"));
        save();

        QTRY_VERIFY(detailsWindow().isVisible());
        QVERIFY(m_prompts.m_questions.isEmpty());
        const QByteArray bytes = readBytes(path("results.txt"));
        // The file is compared as code-page bytes from its first bytes: the trial-count label and
        // the two trials.
        QVERIFY(bytes.startsWith(esp::platform::toCodePage(u"試行数　2 ").bytes));
        const QString text = esp::platform::fromCodePage(bytes);
        QVERIFY(text.contains(QStringLiteral("偶然で出る率　0.5 ")));
        QVERIFY(text.contains(QStringLiteral("超能力度2 ")));
        QVERIFY(text.contains(QStringLiteral("記録　oo○ox× ")));
        // The comment comes last in the results line; its typed line break and the line's end are
        // both written as CRLF.
        QVERIFY(text.endsWith(QStringLiteral(" コメント　よろしく\r\n二行目\r\n")));
        QCOMPARE(esp::results::extractMarks(text), QStringLiteral("○×"));
        // The save worked out the chance figures itself and also put them on screen, as the test's
        // opening comment says.
        QCOMPARE(trialBox(kProbabilityBox)->text(), QStringLiteral("0.5"));
        QCOMPARE(trialBox(kDegreeBox)->text(), QStringLiteral("2"));
        QCOMPARE(m_model->fileName(), path("results.txt"));
    }

    // With no file name there is nothing to save to: the user is told so, and nothing opens.
    // Enter in the file-name box saves.
    void emptyFileNameIsExplainedAndEnterSaves() {
        // With the file-name box empty, the save shows one message, writes nothing and opens no
        // details window.
        save();
        QCOMPARE(m_prompts.m_messages.size(), 1);
        QVERIFY2(m_prompts.m_messages[0].startsWith(
                     QStringLiteral("記録する|「記録するファイル名」にファイル名が入っていない")),
                 qPrintable(m_prompts.m_messages[0]));
        QVERIFY(!detailsWindow().isVisible());
        QVERIFY(QDir(m_folder->path()).isEmpty());

        typeFileName(path("r.txt"));
        // Return in the file-name box saves to the typed path, and the box keeps that path.
        QTest::keyClick(trialBox(esp::windows::kFileNameBox)->widget(), Qt::Key_Return);
        QTRY_VERIFY(detailsWindow().isVisible());
        QVERIFY(QFile::exists(path("r.txt")));
        QCOMPARE(trialBox(esp::windows::kFileNameBox)->text(), path("r.txt"));
    }

    // Two subjects, one after the other in one run of the program, each saved to a file of its
    // own: both files hold exactly what belongs to their subject, byte for byte.
    void twoSubjectsInOneRun() {
        using namespace esp::trial;
        using namespace esp::windows;
        const QString a = path("一人目.txt");
        const QString b = path("二人目.txt");

        // Subject 1: two trials, the chance figure, one more trial, then the save, which works
        // the figure out afresh for the three trials.
        runTrial(kCircleButton, QStringLiteral("o")); // oo○
        runTrial(kCrossButton, QStringLiteral("o"));  // xo×
        click(trialWindow(), kChanceButton);
        QCOMPARE(trialBox(kRecordBox)->text(), QStringLiteral("oo○xo×"));
        QCOMPARE(trialBox(kProbabilityBox)->text(), QStringLiteral("0.5"));
        runTrial(kCircleButton, QStringLiteral("o")); // oo○: the 0.5 of 1 in 2 is stale now
        QCOMPARE(trialBox(kProbabilityBox)->text(), QString());
        QCOMPARE(trialBox(kDegreeBox)->text(), QString());
        trialBox(kCommentBox)->setText(QStringLiteral("一人目"));
        setFileName(a);
        // The clock is moved just before the save, so the date and time boxes show the moment of
        // the save, not of start-up.
        setWallClock(2, QTime(20, 58, 0));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        QCOMPARE(detailsText(esp::windows::kDateBox), QStringLiteral("2027/01/02"));
        QCOMPARE(detailsText(esp::windows::kTimeBox), QStringLiteral("20:58:00"));
        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("山田太郎"));
        detailsBox(esp::windows::kBirthDateBox)->setText(QStringLiteral("1990/04/01"));
        // Moved before "次", so the cleared details window shows the later time.
        setWallClock(2, QTime(20, 59, 30));
        next();
        // Ready for subject 2: nothing of subject 1 is left, and the time is the time now.
        QCOMPARE(detailsText(esp::windows::kNameBox), QString());
        QCOMPARE(detailsText(esp::windows::kBirthDateBox), QString());
        QCOMPARE(detailsText(esp::windows::kTimeBox), QStringLiteral("20:59:30"));

        // Subject 2, after midnight: one more trial (the tallies run on), the figure, the save.
        setWallClock(3, QTime(0, 10, 0));
        runTrial(kCrossButton, QStringLiteral("x")); // xx○
        click(trialWindow(), kChanceButton);
        trialBox(kCommentBox)->setText(QStringLiteral("二人目"));
        setFileName(b);
        setWallClock(3, QTime(0, 12, 5));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        QCOMPARE(detailsText(esp::windows::kDateBox), QStringLiteral("2027/01/03"));
        QCOMPARE(detailsText(esp::windows::kTimeBox), QStringLiteral("0:12:05"));
        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("鈴木花子"));
        next();
        QVERIFY(m_prompts.m_messages.isEmpty());
        QVERIFY(m_prompts.m_questions.isEmpty());

        // The stale 0.5 is not saved beside subject 1's three trials, nor blank figures; subject
        // 2 is saved with the figure of all four.
        const QString first =
            QStringLiteral("試行数　3     的中数　2     偶然で出る率　0.28207625391157            "
                           "超能力度3.54514067076875    記録　oo○xo×oo○          "
                           "当たりの反応時間の平均0     "
                           "はずれの反応時間の平均0      コメント　一人目\r\n"
                           "氏名　山田太郎              生年月日　1990/04/01        "
                           "2027/01/02日  20:58:00時\r\n");
        // The tallies run on across subjects, so the record and counts cover all four trials of
        // the run.
        const QString second =
            QStringLiteral("試行数　4     的中数　3     偶然で出る率　0.158896959847024           "
                           "超能力度6.29338661332941    記録　oo○xo×oo○xx○      "
                           "当たりの反応時間の平均0     はずれの反応時間の平均0      "
                           "コメント　二人目\r\n"
                           "氏名　鈴木花子              生年月日　    2027/01/03日  0:12:05時\r\n");
        QCOMPARE(fileText(a), first);
        // Text equality alone would not prove the encoding, so the bytes are also compared with
        // the expected text's code-page form.
        QCOMPARE(readBytes(a), esp::platform::toCodePage(first).bytes);
        QCOMPARE(fileText(b), second);
        QCOMPARE(readBytes(b), esp::platform::toCodePage(second).bytes);
        // Only the two results files exist in the folder; the journal is written elsewhere.
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files).size(), 2);

        // The journal holds all four trials of the run, whoever they belonged to, and says
        // which file and subject each save and "次" covered.
        QVERIFY(m_journal->flush(std::chrono::seconds(10)));
        // The journal's one file is named from the fake clock's time when the writer was opened in
        // init.
        QCOMPARE(QDir(m_journalFolder->path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("trials-20270102-090507.csv")});
        QStringList rows =
            QString::fromUtf8(readBytes(m_journal->path())).split(QStringLiteral("\r\n"));
        // The header, one run row, four trial rows, two save rows and two subject rows, then the
        // empty piece after the last CRLF.
        QCOMPARE(rows.size(), 11); // header, nine rows, the empty rest
        for (qsizetype i = 1; i <= 9; ++i)
            rows[i].chop(65); // the chain value, checked elsewhere
        // The part of journalTime after its first 23 characters (date, time and milliseconds), so
        // the row written after midnight must carry that same ending.
        const QString offset = esp::journal::journalTime(m_clock.m_wall).mid(23);
        // The run row has an empty trial number and names run1.
        QVERIFY(rows[1].startsWith(QStringLiteral(",2027-01-02T09:05:07.000")));
        QVERIFY(rows[1].endsWith(QStringLiteral(",run,run1,,,,,,,,,,")));
        QVERIFY(rows[2].startsWith(QStringLiteral("1,2027-01-02T09:05:07.000")));
        QVERIFY(rows[2].contains(QStringLiteral(",○,○,1,2,0,")));
        QVERIFY(rows[3].startsWith(QStringLiteral("2,2027-01-02T09:05:07.000")));
        QVERIFY(rows[3].contains(QStringLiteral(",×,○,0,")));
        QVERIFY(rows[4].contains(QStringLiteral(",○,○,1,")));
        // Subject 1's save covers trials 1 to 3 and names file a.
        QVERIFY(rows[5].endsWith(QStringLiteral(",save,run1,1,%1,,1,3,,,,,").arg(a)));
        QVERIFY(rows[6].endsWith(QStringLiteral(",subject,run1,1,%1,山田太郎,1,3,,,,,").arg(a)));
        QVERIFY(rows[7].startsWith(QStringLiteral("4,2027-01-03T00:10:00.000") + offset));
        QVERIFY(rows[7].contains(QStringLiteral(",×,×,1,")));
        QVERIFY(rows[7].endsWith(QStringLiteral(",trial,run1,2,,,,,,,,,")));
        // Subject 2's save covers trials 1 to 4, matching the record written to file b.
        QVERIFY(rows[8].endsWith(QStringLiteral(",save,run1,2,%1,,1,4,,,,,").arg(b)));
        QVERIFY(rows[9].endsWith(QStringLiteral(",subject,run1,2,%1,鈴木花子,1,4,,,,,").arg(b)));
        QCOMPARE(rows[10], QString());
    }

    // "次" appends only to the file the last successful save wrote, whatever the name box says.
    void nextAppendsOnlyToTheFileLastSaved_data() {
        // Three ways the second save to b.txt fails to happen: a comment the code page cannot
        // hold, an overwrite answered no, and a name typed with no save.
        QTest::addColumn<QString>("refusal");
        QTest::newRow("unwritable characters") << "comment";
        QTest::newRow("overwrite declined") << "declined";
        QTest::newRow("file name typed, not saved") << "typed";
    }

    void nextAppendsOnlyToTheFileLastSaved() {
        QFETCH(QString, refusal);
        setFileName(path("a.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        const QByteArray saved = readBytes(path("a.txt"));

        const QByteArray otherBytes = "someone else's file\r\n";
        if (refusal == QStringLiteral("declined")) {
            writeBytes(path("b.txt"), otherBytes);
            m_prompts.m_answer = false;
        } else if (refusal == QStringLiteral("comment")) {
            // The emoji has no code-page form, so this save is refused.
            trialBox(esp::windows::kCommentBox)->setText(QStringLiteral("😀"));
        }
        setFileName(path("b.txt"));
        if (refusal != QStringLiteral("typed"))
            save();
        // After each refusal the model still names a.txt as the last file saved.
        QCOMPARE(m_model->savedFile()->path, path("a.txt"));

        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("山田"));
        next();
        // a.txt keeps its saved text unchanged, with the details line appended after it.
        QVERIFY(fileText(path("a.txt")).startsWith(esp::platform::fromCodePage(saved)));
        QVERIFY(fileText(path("a.txt"))
                    .endsWith(
                        QStringLiteral("氏名　山田    生年月日　    2027/01/02日  9:05:07時\r\n")));
        // A declined overwrite leaves the other file's bytes as they were; in the other two cases
        // b.txt is never created.
        if (refusal == QStringLiteral("declined"))
            QCOMPARE(readBytes(path("b.txt")), otherBytes);
        else
            QVERIFY(!QFile::exists(path("b.txt")));
        // The graph window shows the file that was written.
        TextBox* graphName = TextBox::of(
            m_program->graphWindow().findChild<QWidget*>(esp::windows::kGraphFileNameBox));
        // The graph window opens after "次" with the file that received the details line.
        QTRY_VERIFY(m_program->graphWindow().isVisible());
        QCOMPARE(graphName->text(), path("a.txt"));
    }

    // A save refused for want of a name changes nothing: "次" appends to the file saved before.
    void saveWithoutANameChangesNothing() {
        setFileName(path("a.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        setFileName(QString());
        save();
        // The refusal is the one message; the later "次" adds none.
        QCOMPARE(m_prompts.m_messages.size(), 1);
        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("山田"));
        next();
        QVERIFY(fileText(path("a.txt")).contains(QStringLiteral("氏名　山田")));
        QCOMPARE(m_prompts.m_messages.size(), 1);
    }

    // "次" with no name asks first; "いいえ" (the default) appends nothing.
    void nextWithoutANameAsks() {
        setFileName(path("a.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        const QByteArray saved = readBytes(path("a.txt"));
        // Counts successful appends; the spy records each emission of subjectAppended.
        QSignalSpy appended(m_model.get(), &esp::run::RunModel::subjectAppended);

        // The answer "いいえ", so "次" must stop after its question.
        m_prompts.m_answer = false;
        next();
        QCOMPARE(m_prompts.m_questions.size(), 1);
        QVERIFY2(
            m_prompts.m_questions[0].startsWith(QStringLiteral("次|「お名前」が入っていません。")),
            qPrintable(m_prompts.m_questions[0]));
        QCOMPARE(readBytes(path("a.txt")), saved);
        QCOMPARE(appended.count(), 0);
        // Nothing was appended, so no graph window opens.
        QVERIFY(!m_program->graphWindow().isVisible());

        m_prompts.m_answer = true;
        next();
        QCOMPARE(appended.count(), 1);
        const QString text = fileText(path("a.txt"));
        // The empty name is still written, padded to its field width, followed by an empty birth
        // date.
        QVERIFY2(text.endsWith(QStringLiteral("\r\n氏名　        生年月日　    2027/01/02日  "
                                              "9:05:07時\r\n")),
                 qPrintable(text));
    }

    // The key brings back a closed graph window with the saved file, writing nothing.
    void graphKeyBringsBackTheSavedFile() {
        // Alt+G is sent to the active trial window; before any save it only shows a message.
        QWidget* trial = &trialWindow();
        trial->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(trial));
        QTest::keyClick(trial, Qt::Key_G, Qt::AltModifier);
        QCOMPARE(m_prompts.m_messages.size(), 1); // nothing saved yet: said so
        QVERIFY(!m_program->graphWindow().isVisible());

        runTrial(esp::windows::kCircleButton, QStringLiteral("o"));
        setFileName(path("a.txt"));
        save();
        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("山田"));
        next();
        QTRY_VERIFY(m_program->graphWindow().isVisible());
        m_program->graphWindow().close();
        // The file as it was before the key, to prove the key writes nothing.
        const QByteArray saved = readBytes(path("a.txt"));

        trial->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(trial));
        QTest::keyClick(trial, Qt::Key_G, Qt::AltModifier);
        QTRY_VERIFY(m_program->graphWindow().isVisible());
        QCOMPARE(readBytes(path("a.txt")), saved);
        // One ○ trial saved, so the walk is 0, then 0.1.
        QCOMPARE(m_program->graphWindow().walk(), (QList<float>{0.0f, 0.1f}));
        // The save button's tooltip names the Alt+G key.
        const QString tip = trial->findChild<QPushButton*>(esp::windows::kSaveButton)->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("Alt+G")), qPrintable(tip));
    }

    // Quitting with trials that no saved file holds asks first; "いいえ" goes back.
    void quittingWithUnsavedTrialsAsks() {
        runTrial(esp::windows::kCircleButton, QStringLiteral("o"));
        // "いいえ" to the quit question keeps the trial window open.
        m_prompts.m_answer = false;
        trialWindow().close();
        QCOMPARE(m_prompts.m_questions.size(), 1);
        QVERIFY2(m_prompts.m_questions[0].contains(QStringLiteral("記録していない試行が 1 回")),
                 qPrintable(m_prompts.m_questions[0]));
        // The question names the journal file in native separators.
        QVERIFY(m_prompts.m_questions[0].contains(QDir::toNativeSeparators(m_journal->path())));
        QVERIFY(trialWindow().isVisible());

        // Saved: nothing to ask; the other windows close with the trial window.
        setFileName(path("a.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        // Once every trial is in a saved file, closing the trial window asks nothing more and also
        // closes the details window.
        trialWindow().close();
        QCOMPARE(m_prompts.m_questions.size(), 1);
        QVERIFY(!trialWindow().isVisible());
        QVERIFY(!detailsWindow().isVisible());
    }

    // Under a plan of 5 trials a session: the sixth Start is refused with what comes next, "次"
    // begins the next subject's session afresh, and the journal's chain holds throughout.
    void aPlanHoldsEachSessionToItsTrials() {
        using namespace esp::trial;
        using namespace esp::windows;
        // Five trials a session, and a fixed stopping rule of two sessions.
        const auto plan = esp::plan::parsePlan(
            R"({"study": "五回", "trials_per_session": 5, "stopping": {"rule": "fixed", "sessions": 2}})");
        QVERIFY(plan.plan);
        // The program holds a reference to the model, so it is destroyed before the model is
        // replaced; the new model follows the plan before a new program is built on it.
        m_program.reset();
        m_model = std::make_unique<esp::run::RunModel>(m_clock, m_random, m_journal.get(),
                                                       QStringLiteral("run1"));
        m_model->followPlan(*plan.plan);
        m_program = std::make_unique<esp::app::Program>(*m_model, m_prompts, m_chooser, m_printer);
        m_program->start();
        // The trial window's title names the study and the plan's short identity.
        QVERIFY(trialWindow().windowTitle().startsWith(
            QStringLiteral("試行数　計画「五回」%1").arg(plan.plan->shortIdentity())));

        for (int i = 0; i < 5; ++i)
            runTrial(kCircleButton, QStringLiteral("o"));
        // The sixth Start is refused with one message naming the count reached, "記録する" and "次".
        click(trialWindow(), kStartButton); // the sixth
        QCOMPARE(m_prompts.m_messages.size(), 1);
        QVERIFY2(m_prompts.m_messages[0].contains(QStringLiteral("5 試行で終わりました")) &&
                     m_prompts.m_messages[0].contains(QStringLiteral("「記録する」")) &&
                     m_prompts.m_messages[0].contains(QStringLiteral("「次」")),
                 qPrintable(m_prompts.m_messages[0]));
        QCOMPARE(trialBox(kTrialCountBox)->text(), QStringLiteral("5"));

        setFileName(path("一人目.txt"));
        save();
        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("山田"));
        next();
        // After "次" the next session starts with the count, hits, record and probability boxes
        // empty.
        for (const char* box : {kTrialCountBox, kTotalHitsBox, kRecordBox, kProbabilityBox})
            QCOMPARE(trialBox(box)->text(), QString());
        runTrial(kCrossButton, QStringLiteral("x"));
        QCOMPARE(trialBox(kRecordBox)->text(), QStringLiteral("xx○"));
        setFileName(path("二人目.txt"));
        save();
        // The second file counts only this session's one trial.
        QVERIFY(fileText(path("二人目.txt")).startsWith(QStringLiteral("試行数　1 ")));
        // Ends the run while the second session has one of its five trials, so its session row
        // says incomplete.
        m_model->finish(); // the second session ends unfinished

        QStringList rows =
            QString::fromUtf8(readBytes(m_journal->path())).split(QStringLiteral("\r\n"));
        // The header's last columns, with the chain value last.
        QVERIFY(rows.first().endsWith(
            QStringLiteral(",plan,version,commit,sha256,test_settings,chain")));
        QVERIFY(rows[1].contains(QStringLiteral(",run,run1,,,,,,%1,").arg(plan.plan->identity)));
        // The split leaves an empty piece after the final CRLF; it is removed before the chain is
        // checked.
        QVERIFY(rows.contains(QStringLiteral("")));
        QStringList sessions;
        // Column 8 holds the kind of row; columns 8 to 15 of each session row are kept for
        // comparison.
        for (const QString& row : rows) {
            if (row.section(u',', 8, 8) == QStringLiteral("session"))
                sessions << row.section(u',', 8, 15);
        }
        // Session 1 complete over trials 1 to 5; session 2 incomplete over trial 6 alone.
        QCOMPARE(sessions, (QStringList{QStringLiteral("session,run1,1,,complete,1,5,"),
                                        QStringLiteral("session,run1,2,,incomplete,6,6,")}));
        // The verifier takes the rows in order, header first, and each must continue the chain.
        esp::journal::ChainVerifier verifier;
        rows.removeLast();
        for (const QString& row : rows)
            QVERIFY2(verifier.next(row.toUtf8()), qPrintable(row));
    }

    // Tab and Shift+Tab go round the boxes as laid out, the multi-line date and time boxes
    // included; Enter presses "次" from any of them.
    void detailsTabOrderAndEnter_data() {
        // Which control gets the key, and whether it is Return or the keypad's Enter.
        QTest::addColumn<QString>("enterIn");
        QTest::addColumn<int>("key");
        QTest::newRow("Return in the name box") << esp::windows::kNameBox << int(Qt::Key_Return);
        QTest::newRow("keypad Enter in the birth-date box")
            << esp::windows::kBirthDateBox << int(Qt::Key_Enter);
        QTest::newRow("Return in the date box") << esp::windows::kDateBox << int(Qt::Key_Return);
        QTest::newRow("Return in the time box") << esp::windows::kTimeBox << int(Qt::Key_Return);
        QTest::newRow("Return on 次") << esp::windows::kNextButton << int(Qt::Key_Return);
    }

    void detailsTabOrderAndEnter() {
        QFETCH(QString, enterIn);
        QFETCH(int, key);
        setFileName(path("r.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        // Focus checks hold only once the details window is the active window.
        QVERIFY(QTest::qWaitForWindowActive(&detailsWindow()));
        auto control = [this](const char* name) {
            return detailsWindow().findChild<QWidget*>(QString::fromLatin1(name));
        };
        // The name box has focus when the details window appears after a save.
        QCOMPARE(QApplication::focusWidget(), control(esp::windows::kNameBox));

        // The focus is checked before each Tab, and the last entry checks that Tab from "次" wraps
        // back to the name box.
        const char* const order[] = {esp::windows::kNameBox,    esp::windows::kBirthDateBox,
                                     esp::windows::kDateBox,    esp::windows::kTimeBox,
                                     esp::windows::kNextButton, esp::windows::kNameBox};
        for (const char* name : order) {
            QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // Shift+Tab goes the other way: from the name box back round to "次".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), control(esp::windows::kNameBox));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), control(esp::windows::kNextButton));
        // Tabbing through the date and time boxes leaves their text unchanged.
        QCOMPARE(detailsText(esp::windows::kDateBox), QStringLiteral("2027/01/02"));
        QCOMPARE(detailsText(esp::windows::kTimeBox), QStringLiteral("9:05:07"));

        QSignalSpy graph(m_model.get(), &esp::run::RunModel::subjectAppended);
        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("山田"));
        QWidget* target = detailsWindow().findChild<QWidget*>(enterIn);
        target->setFocus();
        // Enter in any of these controls presses "次" once: one line appended, the name cleared,
        // focus back in the name box.
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(graph.count(), 1);
        QVERIFY(fileText(path("r.txt"))
                    .endsWith(QStringLiteral("氏名　山田    生年月日　    2027/01/02日  "
                                             "9:05:07時\r\n")));
        QCOMPARE(detailsText(esp::windows::kNameBox), QString());
        QCOMPARE(detailsWindow().focusWidget(), control(esp::windows::kNameBox));
        QVERIFY(control(esp::windows::kNextButton)->toolTip().contains(QStringLiteral("Enter")));
    }

    void detailsShowTheCurrentDateAndTimeEachTime() {
        setFileName(path("r.txt"));
        setWallClock(2, QTime(20, 58, 0));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        QCOMPARE(detailsText(esp::windows::kTimeBox), QStringLiteral("20:58:00"));
        // Saving again while the window stands open shows the time of that save.
        setWallClock(4, QTime(21, 0, 0));
        save();
        QCOMPARE(detailsText(esp::windows::kDateBox), QStringLiteral("2027/01/04"));
        QCOMPARE(detailsText(esp::windows::kTimeBox), QStringLiteral("21:00:00"));
        // Typing into the time box still shows the time now.
        setWallClock(4, QTime(21, 0, 9));
        // Typing a character into the time box replaces it with the time now.
        QTest::keyClicks(detailsBox(esp::windows::kTimeBox)->widget(), QStringLiteral("1"));
        QCOMPARE(detailsText(esp::windows::kTimeBox), QStringLiteral("21:00:09"));
        // A failed "次" keeps the name and birth date but still moves the time on.
        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("山田"));
        detailsBox(esp::windows::kBirthDateBox)->setText(QStringLiteral("1990/04/01"));
        QVERIFY(QFile::remove(path("r.txt")));
        // A folder now stands where the file was, so the append made by "次" fails.
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("r.txt"))); // a folder now
        setWallClock(4, QTime(21, 1, 0));
        next();
        // The failed append shows one message and keeps the name and birth date for another try.
        QCOMPARE(m_prompts.m_messages.size(), 1);
        QCOMPARE(detailsText(esp::windows::kNameBox), QStringLiteral("山田"));
        QCOMPARE(detailsText(esp::windows::kBirthDateBox), QStringLiteral("1990/04/01"));
    }

    void nextAppendsOneDetailsLinePerPress() {
        typeFileName(path("r.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        // Counts the appends; two presses must give two emissions.
        QSignalSpy graph(m_model.get(), &esp::run::RunModel::subjectAppended);

        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("山田太郎"));
        detailsBox(esp::windows::kBirthDateBox)->setText(QStringLiteral("1990/04/01"));
        next();
        QCOMPARE(detailsBox(esp::windows::kNameBox)->text(), QString());
        // The graph window comes up with the file as it now is.
        QWidget& graphWindow = m_program->graphWindow();
        QTRY_VERIFY(graphWindow.isVisible());
        TextBox* graphText =
            TextBox::of(graphWindow.findChild<QWidget*>(esp::windows::kFileTextBox));
        // The graph window's text box holds the file as written by the first "次".
        QVERIFY(graphText->text().contains(QStringLiteral("山田太郎")));

        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("鈴木"));
        detailsBox(esp::windows::kBirthDateBox)->setText(QString());
        next();
        // Each "次" shows the file as it now is.
        QVERIFY(graphWindow.isVisible());
        QVERIFY(graphText->text().contains(QStringLiteral("鈴木")));

        const QStringList lines = fileText(path("r.txt")).split(QStringLiteral("\r\n"));
        // The results line, two details lines, and the empty piece after the last CRLF.
        QCOMPARE(lines.size(), 4); // results, two details lines, and the empty rest
        QCOMPARE(lines[1], QStringLiteral("氏名　山田太郎              生年月日　1990/04/01        "
                                          "2027/01/02日  9:05:07時"));
        QCOMPARE(lines[2], QStringLiteral("氏名　鈴木    生年月日　    2027/01/02日  9:05:07時"));
        QCOMPARE(detailsBox(esp::windows::kBirthDateBox)->text(), QString());
        QCOMPARE(detailsBox(esp::windows::kDateBox)->text(), QStringLiteral("2027/01/02"));
        QCOMPARE(graph.count(), 2);
    }

    // A save to a file already on disk asks first: "いいえ" changes nothing, "はい" writes the file
    // afresh with the results line alone, dropping the details lines.
    void secondSaveAsksThenRewritesWithOnlyTheResultsLine() {
        typeFileName(path("r.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("山田"));
        next();
        // Hidden so the next test step can show that a declined save does not bring the window
        // back.
        detailsWindow().hide();

        m_prompts.m_answer = false; // "いいえ": nothing changes
        const QByteArray before = readBytes(path("r.txt"));
        save();
        QCOMPARE(m_prompts.m_questions.size(), 1);
        // The question names the file in native separators.
        QVERIFY(m_prompts.m_questions[0].contains(QDir::toNativeSeparators(path("r.txt"))));
        QVERIFY(m_prompts.m_questions[0].contains(QStringLiteral("上書きしますか")));
        QCOMPARE(readBytes(path("r.txt")), before);
        QVERIFY(!detailsWindow().isVisible());

        m_prompts.m_answer = true;
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        const QString text = fileText(path("r.txt"));
        // One CRLF means the file holds the results line and nothing else.
        QCOMPARE(text.count(QStringLiteral("\r\n")), 1);
        QVERIFY(!text.contains(QStringLiteral("氏名")));
    }

    // Each row gives a name to save to and a fragment the message must hold; rows after the
    // platform check need POSIX files, pipes, devices and links.
    void failedSaveExplainsAndKeepsTheEarlierFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder's name") << "folder"
                                         << "フォルダがあります";
        QTest::newRow("missing folder") << "missing/r.txt"
                                        << "フォルダがありません";
#ifdef Q_OS_WIN
        // A device name is the device in every folder.
        QTest::newRow("a device") << "NUL"
                                  << "ふつうのファイルではないので、置き換えられません。";
#else
        // Refused at once: no question first, no wait for a reader of the pipe.
        QTest::newRow("a pipe") << "pipe"
                                << "ふつうのファイルではないので、置き換えられません。";
        QTest::newRow("a device") << "/dev/full"
                                  << "ふつうのファイルではないので、置き換えられません。";
        QTest::newRow("a system file") << "/proc/self/status"
                                       << "ふつうのファイルではないので、置き換えられません。";
        QTest::newRow("a loop of links") << "loop"
                                         << "シンボリックリンクが循環しています。";
#endif
    }

    void failedSaveExplainsAndKeepsTheEarlierFile() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // Made for every row, so the "folder" row saves onto a directory, and the last check shows
        // the folder survives each failed save.
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("folder")));
#ifndef Q_OS_WIN
        // A FIFO with mode 0600; opening it for writing would wait for a reader, which the test's
        // expected message rules out.
        QCOMPARE(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
        // A relative link named loop that points to itself, so resolving it loops.
        QVERIFY(QFile::link(QStringLiteral("loop"), path("loop")));
#endif
        // Absolute names such as /dev/full are used as they are; others are placed in m_folder.
        const QString file = name.startsWith(u'/') ? name : m_folder->filePath(name);
        typeFileName(file);
        save();

        // Refused without the overwrite question, with one message naming the file in native
        // separators and the reason.
        QVERIFY(m_prompts.m_questions.isEmpty());
        QCOMPARE(m_prompts.m_messages.size(), 1);
        const QString& message = m_prompts.m_messages[0];
        QVERIFY2(message.contains(QDir::toNativeSeparators(file)), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY(!detailsWindow().isVisible());
        QVERIFY(trialWindow().isVisible());
        QVERIFY(QFileInfo(m_folder->filePath(QStringLiteral("folder"))).isDir());
    }

    void saveFailingMidWriteKeepsTheEarlierFile() {
#ifdef Q_OS_WIN
        QSKIP("a file size limit is POSIX's; on Windows a full disk is tried in the unit tests");
#else
        // Earlier content that must survive the failed save byte for byte.
        const QByteArray earlier = "earlier results\r\n";
        writeBytes(path("r.txt"), earlier);
        typeFileName(path("r.txt"));
        trialBox(esp::windows::kCommentBox)
            ->setText(QString(400, u'o')); // a results line far over the limit
        {
            // The limit applies only inside this scope, during the save, and ok() must confirm it
            // was set.
            const esp::test::FileSizeLimit limit(100);
            QVERIFY(limit.ok());
            save();
        }
        // The earlier file existed, so the overwrite question came, with the prompt's default
        // answer.
        QCOMPARE(m_prompts.m_questions.size(), 1); // "上書きしますか" was answered yes
        QCOMPARE(m_prompts.m_messages.size(), 1);
        QVERIFY2(m_prompts.m_messages[0].contains(QStringLiteral("大きすぎます")),
                 qPrintable(m_prompts.m_messages[0]));
        QCOMPARE(readBytes(path("r.txt")), earlier);
        // Hidden files are listed too, so no partly written file is left beside r.txt.
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"r.txt"});
        QVERIFY(!detailsWindow().isVisible());
#endif
    }

    void unwritableCharactersAreRefusedByName() {
        writeBytes(path("r.txt"), "earlier\r\n");
        trialBox(esp::windows::kCommentBox)->setText(QStringLiteral("楽しい😀𠮷"));
        typeFileName(path("r.txt"));
        save();

        QCOMPARE(m_prompts.m_messages.size(), 1);
        const QString& message = m_prompts.m_messages[0];
        // The message names the field and the characters the code page cannot hold, in the order
        // they appear.
        QVERIFY2(message.contains(QStringLiteral("「コメント」の欄: 😀𠮷")), qPrintable(message));
        QVERIFY(m_prompts.m_questions.isEmpty()); // refused before asking to overwrite
        // Refused before the file is touched, so the earlier content stays.
        QCOMPARE(readBytes(path("r.txt")), QByteArray("earlier\r\n"));
        QVERIFY(!detailsWindow().isVisible());

        trialBox(esp::windows::kCommentBox)->setText(QStringLiteral("楽しい"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        // The first character of the name has no code-page form, so "次" is refused.
        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("𠮷田"));
        next();
        QCOMPARE(m_prompts.m_messages.size(), 2);
        QVERIFY2(m_prompts.m_messages[1].contains(QStringLiteral("「お名前」の欄: 𠮷")),
                 qPrintable(m_prompts.m_messages[1]));
        // The refused name stays in the box, and no details line reaches the file.
        QCOMPARE(detailsBox(esp::windows::kNameBox)->text(), QStringLiteral("𠮷田"));
        QVERIFY(!fileText(path("r.txt")).contains(QStringLiteral("氏名")));
    }

    void appendToAPipeIsRefusedAtOnce() {
#ifdef Q_OS_WIN
        QSKIP("named pipes in a folder are POSIX's; a device is refused in the save test above");
#else
        typeFileName(path("r.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        // After the save, the results file is replaced by a FIFO of the same name.
        QVERIFY(QFile::remove(path("r.txt")));
        QCOMPARE(::mkfifo(QFile::encodeName(path("r.txt")).constData(), 0600), 0);

        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("山田"));
        next();
        // "次" must be refused with one message rather than wait on the pipe, and the name is kept.
        QCOMPARE(m_prompts.m_messages.size(), 1);
        QVERIFY2(m_prompts.m_messages[0].contains(
                     QStringLiteral("ふつうのファイルではないので、書き足せません。")),
                 qPrintable(m_prompts.m_messages[0]));
        QCOMPARE(detailsBox(esp::windows::kNameBox)->text(), QStringLiteral("山田"));
#endif
    }

    void failedAppendKeepsTheName() {
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("sub")));
        typeFileName(path("sub/r.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        // The folder holding the saved file is removed, so the append made by "次" cannot find it.
        QVERIFY(QDir(path("sub")).removeRecursively());

        QSignalSpy graph(m_model.get(), &esp::run::RunModel::subjectAppended);
        detailsBox(esp::windows::kNameBox)->setText(QStringLiteral("山田"));
        next();
        QCOMPARE(m_prompts.m_messages.size(), 1);
        QVERIFY2(m_prompts.m_messages[0].contains(QStringLiteral("フォルダがありません")),
                 qPrintable(m_prompts.m_messages[0]));
        QCOMPARE(detailsBox(esp::windows::kNameBox)->text(), QStringLiteral("山田"));
        // A failed append shows the missing-folder message, keeps the name and emits no
        // subjectAppended.
        QCOMPARE(graph.count(), 0);
    }
};

QTEST_MAIN(SaveDetailsTest)
#include "tst_savedetails.moc"
