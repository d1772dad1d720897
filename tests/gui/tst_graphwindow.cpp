// The graph window on the offscreen platform, with real results files in a temporary folder.
// The file dialog and the printer are fakes; the no-printer fallback writes a real PDF.

#include "graph/walk.h"
#include "messages/printtext.h"
#include "platform/codepage.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/picturebox.h"
#include "platform/widgets/printing.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/textview.h"
#include "results/resultsformat.h"
#include "results/resultsreader.h"
#include "run/runmodel.h"
#include "support/blobs.h"
#include "support/marks.h"
#include "support/trialplay.h"
#include "support/windowfakes.h"
#include "windows/graphcontrols.h"
#include "windows/graphwindow.h"

#include <QFile>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace esp::graph;
using namespace esp::windows;
using esp::graph::kLoadedFill;
using esp::graph::kOtherFileFill;
using esp::graph::StepPrecision;
using esp::graph::walkValues;
using esp::platform::TextBox;
using esp::test::blobs;
using esp::test::marks;

namespace {

// A results file as the save and "次" write it, with a record of the given trials.
QByteArray resultsFile(const QString& letters, const QString& name = QStringLiteral("山田")) {
    // Each 'o' becomes the triplet "oo○" and any other letter becomes "ox×", so "oxo" gives
    // "oo○ox×oo○": nine characters for three trials.
    QString record;
    for (QChar c : letters)
        record += c == u'o' ? QStringLiteral("oo○") : QStringLiteral("ox×");
    // The first value is the number of letters and the last is the comment; every other value is
    // fixed, so two files built here differ only in their record and their name.
    const esp::results::ResultsValues results{
        QString::number(letters.size()), "1", "0.5", "2", record, "0.65", "0.7",
        QStringLiteral("よい感じ")};
    const esp::results::DetailsValues details{name, QString(), "2026/12/14", "10:00:00"};
    // Both lines are joined and only the code-page bytes are kept, so the file on disk holds what
    // the window has to decode rather than the Qt string.
    return esp::platform::toCodePage(esp::results::resultsLine(results) +
                                     esp::results::detailsLine(details))
        .bytes;
}

// A QVERIFY or QCOMPARE that fails here returns from this helper only; the failure is still
// recorded and reported, but the calling test goes on past the call.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comparing the count written with the size catches a short write as well as a failed one.
    QCOMPARE(file.write(bytes), bytes.size());
}

// What the window's file box shows for these bytes: line ends as the box keeps them.
QString shown(const QByteArray& bytes) {
    return esp::platform::fromCodePage(bytes);
}

} // namespace

// Each slot gets its own temporary folder, model and window from init(), and the fakes are reset
// there, so no test sees files, answers or messages left by another.
class GraphWindowTest : public QObject {
    Q_OBJECT

private:
    esp::test::FakeClock m_clock;
    esp::test::FakeRandom m_random;
    esp::test::FakePrompts m_prompts;
    esp::test::FakeFileChooser m_chooser;
    esp::test::FakePrintTarget m_printer;
    // Members are destroyed in reverse order of declaration, so the window goes before the model
    // it refers to, and the folder goes last.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<esp::run::RunModel> m_model;
    std::unique_ptr<GraphWindow> m_window;

    // The window is dropped first because it holds a reference to *m_model; assigning the new
    // model first would destroy the old one while the old window still pointed at it.
    void newWindow() {
        m_window.reset();
        m_model = std::make_unique<esp::run::RunModel>(m_clock, m_random);
        m_window = std::make_unique<GraphWindow>(*m_model, m_prompts, m_chooser, m_printer);
    }
    // One trial played on the run: `response` on a counter of the given parity.
    void playTrial(esp::trial::Response response, bool odd) {
        // Parity decides the counter the cycle shows when the response lands, and so whether that
        // response is a hit.
        QVERIFY(esp::test::playTrial(m_model->engine(), response, odd));
    }

    // Names pass through fromUtf8, so file names written in the source, such as "他の結果.txt", reach
    // the disk unchanged.
    QString path(const char* name) const { return m_folder->filePath(QString::fromUtf8(name)); }
    // TextBox::of gives a single text() for each kind of box, whether it is a line box or the text
    // view.
    TextBox* box(const char* name) {
        return TextBox::of(m_window->findChild<QWidget*>(QString::fromLatin1(name)));
    }
    esp::platform::PictureBox* picture() {
        return m_window->findChild<esp::platform::PictureBox*>(kPlotPicture);
    }
    void click(const char* name) {
        auto* button = m_window->findChild<QPushButton*>(QString::fromLatin1(name));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Counts the separate areas of exactly this colour in the plot image; a walk over n trials has
    // n + 1 points, so "ooxoxxo" gives 8.
    size_t boxesOf(const QColor& colour) { return blobs(picture()->image(), colour).size(); }

    // Everything the window shows, to check that nothing changed.
    struct Shown {
        QString text, name, history;
        QImage plot;
        bool operator==(const Shown&) const = default;
    };
    // The history field is the marks of the shown file, not the run's own marks, so a snapshot
    // notices when the shown file changes.
    Shown snapshot() {
        return {box(kFileTextBox)->text(), box(kGraphFileNameBox)->text(),
                m_model->shownFile().marks, picture()->image()};
    }

    // The run saves `name`; then the file holds `bytes`, and the window shows it as after "次".
    void loadFile(const char* name, const QByteArray& bytes) {
        // Order matters: save creates the file and makes it the run's saved file; the test's bytes
        // then replace its contents; and showSavedFile reads them back. Writing before saving
        // would let the save overwrite them.
        m_model->setFileName(path(name));
        QVERIFY(m_model->save(esp::results::Overwrite::Allowed));
        writeBytes(path(name), bytes);
        QVERIFY(m_model->showSavedFile());
        // The window is waited on until exposed, so the plot has a size and has been drawn before
        // the tests measure it.
        m_window->showInFront();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private slots:
    void initTestCase() { esp::platform::installFontSubstitutes(); }

    // Assigning fresh fakes clears answers, counts and messages left by the previous test.
    void init() {
        m_prompts = {};
        m_chooser = {};
        m_printer = {};
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        newWindow();
    }

    void cleanup() {
        m_window.reset();
        m_model.reset();
        m_folder.reset();
    }

    void layout() {
        QCOMPARE(m_window->objectName(), kGraphForm);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("印刷"));
        QCOMPARE(m_window->size(), QSize(595, 395)); // 8925 × 5925 twips at 96 DPI
        // The plot's place in the window is fixed; later checks, such as the point beside it on
        // the printout, depend on this rectangle.
        QCOMPARE(picture()->geometry(), QRect(185, 136, 385, 257));
        QVERIFY(dynamic_cast<esp::platform::TextView*>(box(kFileTextBox)->widget()));
        auto* other = m_window->findChild<QPushButton*>(kOtherFileButton);
        QCOMPARE(other->text(), QStringLiteral("別のファイル"));
        QCOMPARE(other->palette().color(QPalette::Button), QColor(0xC0, 0xC0, 0xC0));
        QCOMPARE(m_window->findChild<QPushButton*>(kPrintButton)->text(), QStringLiteral("印刷"));
    }

    void theSavedFileIsShownWithItsWalk() {
        const QByteArray bytes = resultsFile(QStringLiteral("ooxoxxo"));
        loadFile("kekka.txt", bytes);
        QCOMPARE(box(kFileTextBox)->text(), shown(bytes));
        QCOMPARE(box(kGraphFileNameBox)->text(), path("kekka.txt"));
        // The saved file's walk is built with double precision; the other-file walk in
        // anotherFileIsShownInBlue expects single precision, so these tests hold the two apart.
        QCOMPARE(m_window->walk(),
                 walkValues(marks(QStringLiteral("ooxoxxo")), StepPrecision::Double));
        // Seven letters give eight points: the start plus one per trial.
        QCOMPARE(boxesOf(kLoadedFill), size_t(8));
        QCOMPARE(boxesOf(kOtherFileFill), size_t(0));
        // The first point sits at (0, 0): on the left edge, half-way down.
        const QRect first = blobs(picture()->image(), kLoadedFill).front().bounds;
        QCOMPARE(first.left(), 0);
        // A tolerance of one pixel covers rounding of half the image height and of the box centre.
        QVERIFY(qAbs(first.center().y() - picture()->image().height() / 2) <= 1);
        QVERIFY(m_model->markHistory().isEmpty()); // the run's own trials are its own
    }

    // The plot as it shows on screen holds the walk's lines and boxes and nothing else: no
    // stray mark anywhere on the surface.
    void plotShowsTheWalkAndNothingElse() {
        loadFile("kekka.txt", resultsFile(QStringLiteral("oxxoooxoxxxxo")));
        esp::platform::PictureBox* plot = picture();
        // Only the contents are grabbed, so the frame is excluded, and the result is converted to
        // RGB32 so that both images have the same format and are compared pixel by pixel.
        const QImage shown =
            plot->grab(plot->contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
        QImage expected(shown.size(), QImage::Format_RGB32);
        // Copying the device pixel ratio makes the expected image draw at the same scale as the
        // grab on a high-DPI screen.
        expected.setDevicePixelRatio(shown.devicePixelRatio());
        expected.fill(Qt::white);
        QPainter painter(&expected);
        // The walk is drawn into a rectangle at the origin with the contents' size, the same area
        // the window paints, so any extra pixel in the window makes the comparison fail.
        drawWalk(painter, QRectF(QPointF(0, 0), plot->contentsRect().size()), m_window->walk(),
                 kLoadedFill);
        painter.end();
        QCOMPARE(shown, expected);
    }

    // The walk is that of the file whose text shows, whatever trials the run has played and
    // whatever file was shown before.
    void theWalkIsAlwaysThatOfTheFileShown() {
        playTrial(esp::trial::Response::Cross, true);
        playTrial(esp::trial::Response::Cross, false);
        QCOMPARE(m_model->markHistory(), marks(QStringLiteral("ox")));
        const QByteArray earlier = resultsFile(QStringLiteral("ooooooooo"));
        writeBytes(path("earlier.txt"), earlier);
        // An earlier file of nine trials, ten points, is shown first, so the check below proves
        // that loading replaces it.
        QVERIFY(m_model->openFile(path("earlier.txt")));
        QCOMPARE(m_window->walk().size(), 10);

        const QByteArray bytes = resultsFile(QStringLiteral("oxxxoo"));
        loadFile("kekka.txt", bytes);
        QCOMPARE(box(kFileTextBox)->text(), shown(bytes));
        QCOMPARE(m_window->walk(),
                 walkValues(marks(QStringLiteral("oxxxoo")), StepPrecision::Double));
        // Six letters give seven points.
        QCOMPARE(boxesOf(kLoadedFill), size_t(7));
        QCOMPARE(m_model->markHistory(), marks(QStringLiteral("ox")));
    }

    void eachShowingReadsTheFileAfresh() {
        loadFile("kekka.txt", resultsFile(QStringLiteral("oo")));
        const QByteArray later = resultsFile(QStringLiteral("ooo"), QStringLiteral("鈴木"));
        writeBytes(path("kekka.txt"), later);
        // The same path is shown again after its bytes change; the new text and the four points of
        // a three-trial walk show that it was read again, not cached.
        QVERIFY(m_model->showSavedFile());
        QCOMPARE(box(kFileTextBox)->text(), shown(later));
        QCOMPARE(m_window->walk().size(), 4);
    }

    // The saved file can no longer be read: the window says why and plots nothing.
    void unreadableFilesAreExplained() {
        // Each case saves a valid file and then spoils it with `spoil`; `says` is the reason
        // expected in the box after the standard opening line.
        struct Case {
            const char* name;
            std::function<void(const QString&)> spoil;
            QString says;
        };
        const Case cases[] = {
            {"missing.txt", [](const QString& file) { QFile::remove(file); },
             QStringLiteral("ファイルがありません。")},
            {"folder",
             [](const QString& file) {
                 QFile::remove(file);
                 // A folder takes the file's place under the same name, so the path exists but
                 // cannot be read as a file.
                 QDir().mkdir(file);
             },
             QStringLiteral("フォルダなので、読み込めません。")},
            {"huge.txt",
             [](const QString& file) {
                 QFile huge(file); // sparse: takes no room on the disk
                 QVERIFY(huge.open(QIODevice::WriteOnly));
                 // One byte past kMaxResultsFileBytes is enough to reach the size limit without
                 // writing the data.
                 QVERIFY(huge.resize(esp::results::kMaxResultsFileBytes + 1));
             },
             QStringLiteral("ファイルが大きすぎます（読み込めるのは 16 MiB までです）。")},
        };
        for (const Case& c : cases) {
            // A fresh window and model for each case, so the text of an earlier case cannot be
            // what the check finds.
            newWindow();
            loadFile(c.name, resultsFile(QStringLiteral("ox")));
            c.spoil(path(c.name));
            QVERIFY(m_model->showSavedFile());
            const QString text = box(kFileTextBox)->text();
            // The opening names the file with native separators, while the file name box keeps the
            // path as given.
            QVERIFY2(
                text.startsWith(QStringLiteral("結果のファイル「%1」を読み込めませんでした。\n")
                                    .arg(QDir::toNativeSeparators(path(c.name)))),
                qPrintable(text));
            QVERIFY2(text.contains(c.says), qPrintable(text));
            QCOMPARE(box(kGraphFileNameBox)->text(), path(c.name));
            // A failed read still plots one box: the starting point of a walk with no trials.
            QCOMPARE(boxesOf(kLoadedFill), size_t(1));
        }
        // Read failures are reported in the text box only; none of them raises a prompt.
        QVERIFY(m_prompts.m_messages.isEmpty());
    }

    void badBytesBecomeReplacementCharacters() {
        QByteArray bytes = resultsFile(QStringLiteral("oxo"));
        // Bytes go in before the first line end and at the very end; the text must hold four
        // replacement characters, two of them last, while the record still reads as "oxo".
        bytes.insert(bytes.indexOf("\r\n"), "\x85\x40\x81 ");
        bytes.append("\xfd\x81");
        loadFile("kekka.txt", bytes);
        const QString text = box(kFileTextBox)->text();
        QCOMPARE(text.count(QChar(0xFFFD)), 4);
        QVERIFY(text.endsWith(QStringLiteral("\uFFFD\uFFFD")));
        QCOMPARE(m_model->shownFile().marks, marks(QStringLiteral("oxo")));
    }

    void fileSavedAgainByAnEditorIsReadAsSaved() {
        // The same results, re-saved as UTF-8 with and without a byte-order mark and as UTF-16.
        const QString text = esp::platform::fromCodePage(resultsFile(QStringLiteral("oxxo")));
        QStringEncoder utf16(QStringConverter::Utf16LE);
        // The same text as UTF-8 without and with a byte-order mark, and as UTF-16LE with its own
        // mark, each of which must decode to the same string.
        const QByteArray versions[] = {text.toUtf8(), "\xEF\xBB\xBF" + text.toUtf8(),
                                       "\xFF\xFE" + QByteArray(utf16.encode(text))};
        for (const QByteArray& bytes : versions) {
            newWindow();
            loadFile("editor.txt", bytes);
            QCOMPARE(box(kFileTextBox)->text(), text);
            QCOMPARE(m_model->shownFile().marks, marks(QStringLiteral("oxxo")));

            writeBytes(path("other.txt"), bytes);
            // The fake chooser answers with this path, so "別のファイル" goes through the same reading
            // as the saved file.
            m_chooser.m_open = path("other.txt");
            click(kOtherFileButton);
            QCOMPARE(box(kGraphFileNameBox)->text(), path("other.txt"));
            QCOMPARE(m_model->shownFile().marks, marks(QStringLiteral("oxxo")));
        }
    }

    void fileWithoutARecordSaysSo() {
        const QString note = QStringLiteral("（このファイルには試行の記録が見つかりません。）\n");
        // A text with no record in it: the box shows a note above the text, and the walk has only
        // its start.
        const QByteArray notResults =
            esp::platform::toCodePage(QStringLiteral("買い物メモ\r\n")).bytes;
        loadFile("memo.txt", notResults);
        QCOMPARE(box(kFileTextBox)->text(), note + shown(notResults));
        QCOMPARE(m_window->walk().size(), 1);

        // An empty file leaves only the note, with nothing decoded after it.
        writeBytes(path("empty.txt"), QByteArray());
        m_chooser.m_open = path("empty.txt");
        click(kOtherFileButton);
        QCOMPARE(box(kFileTextBox)->text(), note);
        QCOMPARE(m_window->walk().size(), 1);
        QVERIFY(m_prompts.m_messages.isEmpty());
    }

    // A file cut before 「コメント」 plots the trials it still holds and says it is cut.
    void aFileCutShortShowsWhatItHolds() {
        const QByteArray whole = resultsFile(QStringLiteral("ooxxo"));
        // The file is cut ten bytes past the first place this byte sequence appears, which leaves
        // it ending partway through its contents.
        const QByteArray cut = whole.left(whole.indexOf("\x81\x9b\x6f\x78") + 10);
        writeBytes(path("cut.txt"), cut);
        m_chooser.m_open = path("cut.txt");
        click(kOtherFileButton);
        QVERIFY(box(kFileTextBox)
                    ->text()
                    .startsWith(QStringLiteral("（このファイルは記録の途中で切れています。")));
        QVERIFY(m_model->shownFile().cut);
        QVERIFY(!m_model->shownFile().marks.isEmpty());
        // The walk has one point per mark the cut file still holds, plus the start.
        QCOMPARE(m_window->walk().size(), m_model->shownFile().marks.size() + 1);
    }

    void anotherFileIsShownInBlue() {
        // The run plays a trial of its own first, to show below that showing another file leaves
        // the run's history alone.
        playTrial(esp::trial::Response::Circle, false);
        loadFile("kekka.txt", resultsFile(QStringLiteral("oo")));
        const QByteArray other = resultsFile(QStringLiteral("xxxo"), QStringLiteral("佐藤"));
        writeBytes(path("他の結果.txt"), other);
        m_chooser.m_open = path("他の結果.txt");

        click(kOtherFileButton);
        QCOMPARE(m_chooser.m_opens, 1);
        QCOMPARE(box(kFileTextBox)->text(), shown(other));
        QCOMPARE(box(kGraphFileNameBox)->text(), path("他の結果.txt"));
        // Another file's walk uses single precision, unlike the saved file's.
        QCOMPARE(m_window->walk(),
                 walkValues(marks(QStringLiteral("xxxo")), StepPrecision::Single));
        // Four letters give five points, all in the other-file colour, and none are left in the
        // loaded colour.
        QCOMPARE(boxesOf(kOtherFileFill), size_t(5));
        QCOMPARE(boxesOf(kLoadedFill), size_t(0));
        // The run's own trials and its saved file stay as they were: "次" still appends there.
        QCOMPARE(m_model->markHistory(), marks(QStringLiteral("o")));
        QCOMPARE(m_model->savedFile()->path, path("kekka.txt"));
    }

    void cancelledOrUnreadableOtherFileChangesNothing() {
        loadFile("kekka.txt", resultsFile(QStringLiteral("oxo")));
        const Shown before = snapshot();

        // An empty answer from the fake chooser stands for a cancelled dialog.
        m_chooser.m_open = QString(); // cancelled
        click(kOtherFileButton);
        QVERIFY(snapshot() == before);
        QVERIFY(m_prompts.m_messages.isEmpty());

        m_chooser.m_open = path("missing.txt");
        click(kOtherFileButton);
        QVERIFY(snapshot() == before);
        // The fake records each message as title and text joined by '|'.
        QCOMPARE(m_prompts.m_messages,
                 QStringList(QStringLiteral("別のファイル|「%1」を読み込めませんでした。\n"
                                            "ファイルがありません。")
                                 .arg(QDir::toNativeSeparators(path("missing.txt")))));
    }

    void printsTheWindowWithItsPlot() {
        loadFile("kekka.txt", resultsFile(QStringLiteral("ooxoxxo")));
        m_printer.m_pdfPath = path("printout.pdf");
        click(kPrintButton);
        QCOMPARE(m_printer.m_pages, 1);
        QCOMPARE(m_printer.m_documentName, QStringLiteral("kekka"));

        // The page holds the window, scaled up to the page's width, plot included.
        const QImage& printed = m_printer.m_lastPage;
        QCOMPARE(blobs(printed, kLoadedFill).size(), size_t(8));
        // Window coordinates are scaled by the page width over the window width; the plot spans x
        // 185 to 570, so x 580 lies just right of it and must show the window's background.
        const qreal scale = printed.width() / qreal(m_window->width());
        const QPoint beside = (QPointF(580, 200) * scale).toPoint(); // right of the plot
        QCOMPARE(QColor(printed.pixel(beside)), m_window->palette().color(QPalette::Window));
        // Setting ESP_KEEP_PRINTOUT to a path saves the printed page there so it can be looked at.
        if (qEnvironmentVariableIsSet("ESP_KEEP_PRINTOUT"))
            printed.save(qEnvironmentVariable("ESP_KEEP_PRINTOUT"));

        QFile pdf(m_printer.m_pdfPath);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        int pages = 0;
        // "/Type /Page" followed by any character other than 's' counts page objects and leaves
        // out the "/Pages" node.
        auto pageObjects = QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))
                               .globalMatch(QString::fromLatin1(bytes));
        for (; pageObjects.hasNext(); pageObjects.next())
            ++pages;
        QCOMPARE(pages, 1);
        QVERIFY(bytes.contains("/FontFile")); // the window's text is on it
    }

    // With no printer, "印刷" offers a PDF file instead.
    void withoutAPrinterThePageCanBeSavedAsPdf() {
        // The PDF fallback is only offered when there is no default printer, so the test can run
        // only on a machine without one.
        if (!QPrinterInfo::defaultPrinter().isNull())
            QSKIP("this machine has a printer");
        esp::platform::SystemPrintTarget printer(m_chooser);
        // What the window that printed says of it.
        const auto print = [&](const esp::platform::PagePainter& paint) {
            const esp::platform::PrintOutcome outcome =
                printer.printPage(nullptr, QStringLiteral("kekka"), paint);
            if (const QString said = esp::messages::printOutcomeText(outcome); !said.isEmpty())
                m_prompts.inform(esp::messages::printTitle(), said);
            return bool(outcome);
        };
        const auto paint = [](QPainter& painter, const QRectF& page) {
            // Fills the top-left quarter of the page with red, so the page has something to draw.
            painter.fillRect(page.adjusted(0, 0, -page.width() / 2, -page.height() / 2), Qt::red);
        };

        // Cancelling the save dialog fails the print without any message; the fake records the
        // question as title, filter and suggested name joined by '|'.
        m_chooser.m_save = QString(); // cancelled
        QVERIFY(!print(paint));
        QCOMPARE(m_chooser.m_saveQuestions,
                 QStringList(QStringLiteral("プリンターがありません。PDF ファイルに保存します|"
                                            "PDF ファイル (*.pdf)|kekka.pdf")));

        m_chooser.m_save = path("kekka.pdf");
        QVERIFY(print(paint));
        QFile pdf(path("kekka.pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF-"));

        // A folder that does not exist makes the save fail, and this is the only message so far,
        // since the cancel raised none.
        m_chooser.m_save = path("no-such-folder/kekka.pdf");
        QVERIFY(!print(paint));
        QCOMPARE(m_prompts.m_messages.size(), 1);
        QVERIFY(m_prompts.m_messages[0].startsWith(QStringLiteral("印刷|「")));
        QVERIFY(m_prompts.m_messages[0].endsWith(QStringLiteral("保存先のフォルダがありません。")));
    }
};

QTEST_MAIN(GraphWindowTest)
#include "tst_graphwindow.moc"
