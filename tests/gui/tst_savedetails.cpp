// Start-up, saving the results file and the details window, on the offscreen platform with
// real files in a temporary folder. Questions are answered by a fake.

#include "app/startup.h"
#include "graph/graphcontrols.h"
#include "graph/graphwindow.h"
#include "platform/codepage.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/textbox.h"
#include "results/detailscontrols.h"
#include "results/detailswindow.h"
#include "results/resultsformat.h"
#include "results/session.h"
#include "support/fakes.h"
#include "support/filesizelimit.h"
#include "trial/trialcontrols.h"
#include "trial/trialwindow.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using esp::platform::TextBox;
using esp::test::FakeClock;
using esp::test::FakePrompts;
using esp::test::FakeRandom;

namespace {

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class SaveDetailsTest : public QObject {
    Q_OBJECT

private:
    esp::results::Session m_session;
    FakeClock m_clock;
    FakeRandom m_random;
    FakePrompts m_prompts;
    esp::test::FakeFileChooser m_chooser;
    esp::test::FakePrintTarget m_printer;
    std::unique_ptr<esp::app::Program> m_program;
    std::unique_ptr<QTemporaryDir> m_folder;

    QWidget& trialWindow() { return m_program->trialWindow(); }
    esp::results::DetailsWindow& detailsWindow() { return m_program->detailsWindow(); }
    TextBox* trialBox(const char* name) {
        return TextBox::of(trialWindow().findChild<QWidget*>(QString::fromLatin1(name)));
    }
    TextBox* detailsBox(const char* name) {
        return TextBox::of(detailsWindow().findChild<QWidget*>(QString::fromLatin1(name)));
    }
    void click(QWidget& window, const char* name) {
        auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void save() { click(trialWindow(), esp::trial::kSaveButton); }
    void next() { click(detailsWindow(), esp::results::kNextButton); }
    QString path(const char* name) const { return m_folder->filePath(QString::fromLatin1(name)); }
    void typeFileName(const QString& name) {
        QWidget* box = trialBox(esp::trial::kFileNameBox)->widget();
        box->setFocus();
        QTest::keyClicks(box, name);
    }
    QString fileText(const QString& file) { return esp::platform::fromCodePage(readBytes(file)); }

private slots:
    void initTestCase() {
        esp::platform::installFontSubstitutes();
        // Dates and times must not follow the system locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init() {
        m_session = {};
        m_prompts = {};
        m_clock.m_wall = QDateTime(QDate(2027, 1, 2), QTime(9, 5, 7));
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_program = std::make_unique<esp::app::Program>(m_session, m_clock, m_random, m_prompts,
                                                        m_chooser, m_printer);
        m_program->start();
        QVERIFY(QTest::qWaitForWindowExposed(&trialWindow()));
    }

    void cleanup() {
        m_program.reset();
        m_folder.reset();
    }

    void startUpShowsOnlyTheTrialWindow() {
        QVERIFY(trialWindow().isVisible());
        QVERIFY(!detailsWindow().isVisible());
        QCOMPARE(detailsWindow().objectName(), QString::fromLatin1(esp::results::kDetailsForm));
        QCOMPARE(detailsWindow().windowTitle(), QString());
        QCOMPARE(detailsBox(esp::results::kDateBox)->text(), QStringLiteral("2027/01/02"));
        QCOMPARE(detailsBox(esp::results::kTimeBox)->text(), QStringLiteral("9:05:07"));
        QCOMPARE(detailsBox(esp::results::kNameBox)->text(), QString());
        QCOMPARE(detailsBox(esp::results::kBirthDateBox)->text(), QString());
    }

    // `esptest FILE`: the graph window shows the file as "別のファイル" would, over the trial
    // window; a file that cannot be read brings the same message and no graph window.
    void fileFromTheCommandLineOpensInTheGraphWindow() {
        const esp::results::ResultsValues results{"3",         "2",   "0.5", "2",
                                                  "oo○ox×xx○", "0.6", "0.7", "よい"};
        const QByteArray bytes =
            esp::platform::toCodePage(esp::results::resultsLine(results)).bytes;
        writeBytes(path("kekka.txt"), bytes);
        m_session.markHistory = QStringLiteral("○○○○"); // replaced, as by "別のファイル"
        const QString relative = QDir::current().relativeFilePath(path("kekka.txt"));
        m_program->showResultsFile(relative);

        esp::graph::GraphWindow& graph = m_program->graphWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&graph));
        QVERIFY(trialWindow().isVisible());
        auto graphBox = [&](const char* name) {
            return TextBox::of(graph.findChild<QWidget*>(QString::fromLatin1(name)));
        };
        QCOMPARE(graphBox(esp::graph::kFileTextBox)->text(),
                 esp::platform::fromCodePage(bytes).replace(QStringLiteral("\r\n"), "\n"));
        QCOMPARE(graphBox(esp::graph::kFileNameBox)->text(), path("kekka.txt"));
        QCOMPARE(m_session.markHistory, QStringLiteral("○×○"));
        QCOMPARE(graph.walk(), (QList<float>{0.0f, 0.1f, 0.0f, 0.1f}));
        QVERIFY(m_prompts.m_messages.isEmpty());

        graph.close();
        m_program->showResultsFile(path("missing.txt"));
        QVERIFY(!graph.isVisible());
        QCOMPARE(m_prompts.m_messages,
                 QStringList(QStringLiteral("別のファイル|「%1」を読み込めませんでした。\n"
                                            "ファイルがありません。")
                                 .arg(path("missing.txt"))));
        QCOMPARE(m_session.markHistory, QStringLiteral("○×○"));
    }

    void detailsLayout() {
        QWidget& window = detailsWindow();
        QCOMPARE(window.size(), QSize(452, 396)); // 6780 × 5940 twips
        struct Expected {
            const char* name;
            QRect pixels;
            const char* caption;
        };
        const Expected expected[] = {
            {esp::results::kNameBox, {152, 48, 177, 33}, nullptr},
            {esp::results::kDateBox, {152, 136, 138, 30}, nullptr}, // wide enough for 2026/12/14
            {esp::results::kTimeBox, {318, 136, 105, 30}, nullptr},
            {esp::results::kNextButton, {156, 216, 161, 57}, "次"},
            {esp::results::kBirthDateLabel,
             {24, 104, 129, 33},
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
            {esp::results::kDateBox, "2026/12/28"}, {esp::results::kTimeBox, "20:00:00"}};
        for (const auto& [name, text] : longest) {
            auto* box = window.findChild<QPlainTextEdit*>(QString::fromLatin1(name));
            const qreal room = box->contentsRect().width() - 2 * box->document()->documentMargin();
            QVERIFY2(box->fontMetrics().horizontalAdvance(QString::fromLatin1(text)) <= room, name);
        }
    }

    void typingIntoTheTimeBoxShowsTheCurrentTime() {
        m_clock.m_wall = QDateTime(QDate(2027, 1, 2), QTime(14, 30, 0));
        QWidget* time = detailsBox(esp::results::kTimeBox)->widget();
        QTest::keyClicks(time, QStringLiteral("x"));
        QCOMPARE(detailsBox(esp::results::kTimeBox)->text(), QStringLiteral("14:30:00"));
    }

    void saveWritesTheResultsLineAndShowsDetails() {
        click(trialWindow(), esp::trial::kChanceButton); // 0.5 and 2
        trialBox(esp::trial::kRecordBox)->setText(QStringLiteral("oo○ox×"));
        trialBox(esp::trial::kCommentBox)->setText(QStringLiteral("よろしく\n二行目"));
        typeFileName(path("results.txt"));
        save();

        QTRY_VERIFY(detailsWindow().isVisible());
        QVERIFY(m_prompts.m_questions.isEmpty());
        const QByteArray bytes = readBytes(path("results.txt"));
        QVERIFY(bytes.startsWith(esp::platform::toCodePage(u"試行数　").bytes));
        const QString text = esp::platform::fromCodePage(bytes);
        QVERIFY(text.contains(QStringLiteral("偶然で出る率　0.5 ")));
        QVERIFY(text.contains(QStringLiteral("超能力度2 ")));
        QVERIFY(text.endsWith(QStringLiteral(" コメント　よろしく\r\n二行目\r\n")));
        QCOMPARE(esp::results::extractMarks(text), QStringLiteral("○×"));
        QCOMPARE(m_session.resultsPath, path("results.txt"));
    }

    void emptyFileNameWritesNothingAndShowsDetails() {
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        QVERIFY(QDir(m_folder->path()).isEmpty());
        QVERIFY(m_prompts.m_messages.isEmpty());

        QSignalSpy graph(&detailsWindow(), &esp::results::DetailsWindow::graphWindowRequested);
        detailsBox(esp::results::kNameBox)->setText(QStringLiteral("山田"));
        next();
        QCOMPARE(graph.count(), 1);
        QVERIFY(QDir(m_folder->path()).isEmpty());
    }

    void nextAppendsOneDetailsLinePerPress() {
        typeFileName(path("r.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        QSignalSpy graph(&detailsWindow(), &esp::results::DetailsWindow::graphWindowRequested);

        detailsBox(esp::results::kNameBox)->setText(QStringLiteral("山田太郎"));
        detailsBox(esp::results::kBirthDateBox)->setText(QStringLiteral("1990/04/01"));
        next();
        QCOMPARE(detailsBox(esp::results::kNameBox)->text(), QString());
        // The graph window comes up with the file as it now is.
        QWidget& graphWindow = m_program->graphWindow();
        QTRY_VERIFY(graphWindow.isVisible());
        TextBox* graphText = TextBox::of(graphWindow.findChild<QWidget*>(esp::graph::kFileTextBox));
        QVERIFY(graphText->text().contains(QStringLiteral("山田太郎")));

        detailsBox(esp::results::kNameBox)->setText(QStringLiteral("鈴木"));
        detailsBox(esp::results::kBirthDateBox)->setText(QString());
        next();
        // Showing it again does not reload it.
        QVERIFY(graphWindow.isVisible());
        QVERIFY(!graphText->text().contains(QStringLiteral("鈴木")));

        const QStringList lines = fileText(path("r.txt")).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 4); // results, two details lines, and the empty rest
        QCOMPARE(lines[1], QStringLiteral("氏名　山田太郎              生年月日　1990/04/01        "
                                          "2027/01/02日  9:05:07時"));
        QCOMPARE(lines[2], QStringLiteral("氏名　鈴木    生年月日　    2027/01/02日  9:05:07時"));
        QCOMPARE(detailsBox(esp::results::kBirthDateBox)->text(), QString());
        QCOMPARE(detailsBox(esp::results::kDateBox)->text(), QStringLiteral("2027/01/02"));
        QCOMPARE(graph.count(), 2);
    }

    void secondSaveAsksThenRewritesWithOnlyTheResultsLine() {
        typeFileName(path("r.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        detailsBox(esp::results::kNameBox)->setText(QStringLiteral("山田"));
        next();
        detailsWindow().hide();

        m_prompts.m_answer = false; // "いいえ": nothing changes
        const QByteArray before = readBytes(path("r.txt"));
        save();
        QCOMPARE(m_prompts.m_questions.size(), 1);
        QVERIFY(m_prompts.m_questions[0].contains(QDir::toNativeSeparators(path("r.txt"))));
        QVERIFY(m_prompts.m_questions[0].contains(QStringLiteral("上書きしますか")));
        QCOMPARE(readBytes(path("r.txt")), before);
        QVERIFY(!detailsWindow().isVisible());

        m_prompts.m_answer = true;
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        const QString text = fileText(path("r.txt"));
        QCOMPARE(text.count(QStringLiteral("\r\n")), 1);
        QVERIFY(!text.contains(QStringLiteral("氏名")));
    }

    void failedSaveExplainsAndKeepsTheEarlierFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder's name") << "folder"
                                         << "フォルダがあります";
        QTest::newRow("missing folder") << "missing/r.txt"
                                        << "フォルダがありません";
    }

    void failedSaveExplainsAndKeepsTheEarlierFile() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("folder")));
        typeFileName(m_folder->filePath(name));
        save();

        QCOMPARE(m_prompts.m_messages.size(), 1);
        const QString& message = m_prompts.m_messages[0];
        QVERIFY2(message.contains(QDir::toNativeSeparators(m_folder->filePath(name))),
                 qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY(!detailsWindow().isVisible());
        QVERIFY(trialWindow().isVisible());
        QVERIFY(QFileInfo(m_folder->filePath(QStringLiteral("folder"))).isDir());
    }

    void saveFailingMidWriteKeepsTheEarlierFile() {
        const QByteArray earlier = "earlier results\r\n";
        writeBytes(path("r.txt"), earlier);
        typeFileName(path("r.txt"));
        trialBox(esp::trial::kRecordBox)
            ->setText(QString(400, u'o')); // a results line far over the limit
        {
            const esp::test::FileSizeLimit limit(100);
            QVERIFY(limit.ok());
            save();
        }
        QCOMPARE(m_prompts.m_questions.size(), 1); // "上書きしますか" was answered yes
        QCOMPARE(m_prompts.m_messages.size(), 1);
        QVERIFY2(m_prompts.m_messages[0].contains(QStringLiteral("大きすぎます")),
                 qPrintable(m_prompts.m_messages[0]));
        QCOMPARE(readBytes(path("r.txt")), earlier);
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"r.txt"});
        QVERIFY(!detailsWindow().isVisible());
    }

    void unwritableCharactersAreRefusedByName() {
        writeBytes(path("r.txt"), "earlier\r\n");
        trialBox(esp::trial::kCommentBox)->setText(QStringLiteral("楽しい😀𠮷"));
        typeFileName(path("r.txt"));
        save();

        QCOMPARE(m_prompts.m_messages.size(), 1);
        const QString& message = m_prompts.m_messages[0];
        QVERIFY2(message.contains(QStringLiteral("「コメント」の欄: 😀𠮷")), qPrintable(message));
        QVERIFY(m_prompts.m_questions.isEmpty()); // refused before asking to overwrite
        QCOMPARE(readBytes(path("r.txt")), QByteArray("earlier\r\n"));
        QVERIFY(!detailsWindow().isVisible());

        trialBox(esp::trial::kCommentBox)->setText(QStringLiteral("楽しい"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        detailsBox(esp::results::kNameBox)->setText(QStringLiteral("𠮷田"));
        next();
        QCOMPARE(m_prompts.m_messages.size(), 2);
        QVERIFY2(m_prompts.m_messages[1].contains(QStringLiteral("「お名前」の欄: 𠮷")),
                 qPrintable(m_prompts.m_messages[1]));
        QCOMPARE(detailsBox(esp::results::kNameBox)->text(), QStringLiteral("𠮷田"));
        QVERIFY(!fileText(path("r.txt")).contains(QStringLiteral("氏名")));
    }

    void failedAppendKeepsTheName() {
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("sub")));
        typeFileName(path("sub/r.txt"));
        save();
        QTRY_VERIFY(detailsWindow().isVisible());
        QVERIFY(QDir(path("sub")).removeRecursively());

        QSignalSpy graph(&detailsWindow(), &esp::results::DetailsWindow::graphWindowRequested);
        detailsBox(esp::results::kNameBox)->setText(QStringLiteral("山田"));
        next();
        QCOMPARE(m_prompts.m_messages.size(), 1);
        QVERIFY2(m_prompts.m_messages[0].contains(QStringLiteral("フォルダがありません")),
                 qPrintable(m_prompts.m_messages[0]));
        QCOMPARE(detailsBox(esp::results::kNameBox)->text(), QStringLiteral("山田"));
        QCOMPARE(graph.count(), 0);
    }
};

QTEST_MAIN(SaveDetailsTest)
#include "tst_savedetails.moc"
