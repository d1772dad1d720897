// The stand-in layer on real widgets: text boxes, timer periods, window building, fonts.

#include "platform/periodictimer.h"
#include "platform/twips.h"
#include "platform/widgets/filechooser.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/formlayout.h"
#include "platform/widgets/onscreen.h"
#include "platform/widgets/programicon.h"
#include "platform/widgets/prompts.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/textview.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

using namespace esp::platform;

namespace {

// The text of every line a plain text box shows, as its layout wraps it.
QStringList shownLines(const QPlainTextEdit& edit) {
    QStringList lines;
    const QTextDocument* document = edit.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        document->documentLayout()->blockBoundingRect(block); // lays the block out
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i)
            lines << block.text().mid(layout->lineAt(i).textStart(),
                                      layout->lineAt(i).textLength());
    }
    return lines;
}

} // namespace

class PlatformTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installFontSubstitutes(); }

    void changeStep_data() {
        QTest::addColumn<bool>("multiLine");
        QTest::newRow("single-line") << false;
        QTest::newRow("multi-line") << true;
    }

    void changeStep() {
        QFETCH(bool, multiLine);
        QWidget window;
        TextBox* box = multiLine ? static_cast<TextBox*>(new MemoTextBox(&window))
                                 : static_cast<TextBox*>(new LineTextBox(&window));
        window.show();
        int steps = 0;
        box->setChangeStep([&] { ++steps; });

        box->setText(QStringLiteral("1"));
        QCOMPARE(steps, 1);
        box->setText(QStringLiteral("1")); // the same text again: no change
        QCOMPARE(steps, 1);
        box->setText(QString());
        QCOMPARE(steps, 2);

        box->widget()->setFocus();
        QTest::keyClicks(box->widget(), QStringLiteral("ab"));
        QCOMPARE(box->text(), QStringLiteral("ab"));
        QCOMPARE(steps, 4); // one step per typed character
    }

    void stepMayReassignItsOwnBox() {
        // A step that replaces what was typed runs once more, sees no change, and stops.
        QWidget window;
        auto* box = new MemoTextBox(&window);
        window.show();
        int steps = 0;
        box->setChangeStep([&] {
            ++steps;
            box->setText(QStringLiteral("12:00:00"));
        });
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("x"));
        QCOMPARE(box->text(), QStringLiteral("12:00:00"));
        QCOMPARE(steps, 2);
    }

    // The record box: what the program appends goes to the end and is scrolled into view.
    void appendedTextScrollsIntoView() {
        QWidget window;
        auto* view = new TextView(&window);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setGeometry(0, 0, 120, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int steps = 0;
        view->setChangeStep([&] { ++steps; });
        QString record;
        for (int i = 0; i < 200; ++i) {
            record += QStringLiteral("ox×");
            view->setText(view->text() + QStringLiteral("ox×"));
        }
        QCOMPARE(view->text(), record);
        QCOMPARE(steps, 200);
        QVERIFY(record.endsWith(view->shownLines().constLast())); // the end is in view
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

        view->setText(QStringLiteral("new")); // not an append: replaced whole, shown from the top
        QCOMPARE(view->text(), QStringLiteral("new"));
        QCOMPARE(view->shownLines(), QStringList(QStringLiteral("new")));
        QCOMPARE(steps, 201);
    }

    // The view lays out only the lines in sight, yet shows every text exactly as a plain Qt text
    // box does: the same lines at the top, in the middle and at the end, and the same pixels.
    void viewLooksAsQtShowsIt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("points");
        QTest::addColumn<int>("width");

        QString record; // a results line with a long record, and a details line
        for (int i = 0; i < 8000; ++i)
            record += i % 3 == 0 ? QStringLiteral("oo○") : QStringLiteral("ox×");
        const QString results = QStringLiteral("試行数　8000  的中数　2667  偶然で出る率　0.0001  "
                                               "超能力度10000  記録　") +
                                record +
                                QStringLiteral("  当たりの反応時間の平均0.65   コメント　よい\r\n"
                                               "氏名　山田太郎   2026/12/14日  10:00:00時\r\n");
        QTest::newRow("record, 9 pt") << results << 9.0 << 513;
        QTest::newRow("record, 14.25 pt, narrow") << results << 14.25 << 200;
        const QString letters = QStringLiteral("first words, then ") + QString(25'000, u'a') +
                                QStringLiteral("b c\nsecond paragraph ") + QString(3'000, u'W') +
                                QStringLiteral(" end");
        QTest::newRow("letters, 20.25 pt") << letters << 20.25 << 300;
        QString prose; // wraps at words and between Japanese characters, with a record inside
        for (int i = 0; prose.size() < 60'000; ++i) {
            prose += i % 3 ? QStringLiteral("日本語の文章は、どの文字の間でも改行できます。")
                           : QStringLiteral("English words wrap at spaces, some longer: "
                                            "electroencephalographically. ");
            if (i == 500)
                prose += QString(5'000, u'x');
        }
        QTest::newRow("prose, 9 pt") << prose << 9.0 << 513;
        QTest::newRow("prose, 14.25 pt, narrow") << prose << 14.25 << 150;
        QString ends; // every kind of line end, empty lines, control characters
        for (int i = 0; i < 3000; ++i) {
            ends += QStringLiteral("行 %1").arg(i);
            ends += i % 7 == 0   ? QStringLiteral("\r\n\r\n")
                    : i % 5 == 0 ? QStringLiteral("\r")
                    : i % 3 == 0 ? QString(QChar::ParagraphSeparator)
                                 : QStringLiteral("\n");
            if (i % 11 == 0)
                ends += QStringLiteral("\t\x01\x1f") + QChar(0) + QStringLiteral("\n");
        }
        QTest::newRow("line ends, 12 pt") << ends << 12.0 << 400;
    }

    void viewLooksAsQtShowsIt() {
        QFETCH(QString, text);
        QFETCH(qreal, points);
        QFETCH(int, width);
        QWidget window;
        window.resize(2 * width + 20, 200);
        QFont font(kFormFamily);
        font.setPointSizeF(points);
        auto* view = new TextView(&window);
        auto* plain = new QPlainTextEdit(&window);
        plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        for (QAbstractScrollArea* box :
             {static_cast<QAbstractScrollArea*>(view), static_cast<QAbstractScrollArea*>(plain)}) {
            box->setFont(font);
            box->setFocusPolicy(Qt::NoFocus); // no text cursor in either picture
        }
        view->setGeometry(0, 0, width, 100);
        plain->setGeometry(width + 10, 0, width, 100);
        view->setText(text); // before showing, as the graph window loads
        plain->setPlainText(text);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(view->text(), text);

        // Every line Qt shows, and the position in the text where each starts.
        const QStringList lines = shownLines(*plain);
        QList<qsizetype> starts;
        for (qsizetype line = 0, at = 0; line < lines.size(); ++line) {
            at = text.indexOf(lines[line], line == 0 ? 0 : starts.back() + lines[line - 1].size());
            starts << at;
        }
        const auto shownFrom = [&](qsizetype first) {
            const QStringList shown = view->shownLines();
            QVERIFY(!shown.isEmpty());
            QCOMPARE(shown, lines.mid(first, shown.size()));
        };
        shownFrom(0);
        QCOMPARE(view->viewport()->grab().toImage(), plain->viewport()->grab().toImage());

        // Scrolled to the middle with the scroll bar: the line that holds that position is on top.
        const qsizetype middle = text.size() / 2;
        view->verticalScrollBar()->setValue(int(middle));
        const auto holding = std::upper_bound(starts.begin(), starts.end(), middle) - 1;
        shownFrom(holding - starts.begin());
        // A line further down, and back up, by keys.
        QTest::keyClick(view, Qt::Key_Down);
        shownFrom(holding - starts.begin() + 1);
        QTest::keyClick(view, Qt::Key_Up);
        QTest::keyClick(view, Qt::Key_Up);
        shownFrom(holding - starts.begin() - 1);
        // The end: the last line is the last one shown, and the view is full.
        QTest::keyClick(view, Qt::Key_End);
        const QStringList atEnd = view->shownLines();
        QVERIFY(atEnd.size() > 1);
        shownFrom(lines.size() - atEnd.size());

        // Narrower, the lines are wrapped again.
        view->resize(width - 37, 100);
        plain->resize(width - 37, 100);
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->shownLines(), shownLines(*plain).mid(0, view->shownLines().size()));
    }

    // Lines of more than kPiece characters are wrapped a piece at a time; within a piece exactly
    // as Qt wraps it. Selecting and copying give back the text whole, line ends as they were.
    void viewWrapsLongLinesInPieces() {
        QWidget window;
        window.resize(700, 200);
        auto* view = new TextView(&window);
        auto* plain = new QPlainTextEdit(&window); // the text with a line end after each piece
        view->setGeometry(0, 0, 300, 120);
        plain->setGeometry(320, 0, 300, 120);
        plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const qsizetype piece = TextView::kPiece;
        const QString head = QStringLiteral("始め\r\n");
        QString text = head; // numbers without a break between them: no two lines alike
        for (int i = 0; text.size() < head.size() + 2 * piece + 1000; ++i)
            text += QString::number(i);
        const qsizetype paragraphEnd = text.size();
        text += QStringLiteral("\r\n終わり");
        QString pieces = text;
        pieces.insert(head.size() + 2 * piece, u'\n');
        pieces.insert(head.size() + piece, u'\n');
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->setText(text);
        plain->setPlainText(pieces);
        const QStringList lines = shownLines(*plain);
        QCOMPARE(view->shownLines(), lines.mid(0, view->shownLines().size())); // as painted

        // Around each cut: the line before it ends there, the next piece starts a line.
        for (const qsizetype cut : {head.size() + piece, head.size() + 2 * piece}) {
            view->verticalScrollBar()->setValue(int(cut - 1));
            const QStringList shown = view->shownLines();
            const qsizetype at = lines.indexOf(shown.first());
            QVERIFY(at > 0);
            QCOMPARE(shown, lines.mid(at, shown.size()));
            QVERIFY(text.left(cut).endsWith(shown.first()));
            QVERIFY(text.mid(cut).startsWith(shown.at(1)));
        }
        QTest::keyClick(view, Qt::Key_End);
        const QStringList shown = view->shownLines();
        QCOMPARE(shown, lines.mid(lines.size() - shown.size()));
        QVERIFY(text.left(paragraphEnd).endsWith(shown.at(shown.size() - 2)));

        view->selectAll();
        view->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }

    // The mouse selects what it passes over; the keys copy it.
    void viewSelectsWithTheMouse() {
        QWidget window;
        auto* view = new TextView(&window);
        view->setGeometry(0, 0, 300, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->setText(QStringLiteral("試行数　20\r\n記録　oo○ox×\nコメント　よい"));
        const QFontMetrics metrics(view->font());
        const int lineHeight = metrics.height();
        const QPoint first(4 + metrics.horizontalAdvance(QStringLiteral("試")), 4 + lineHeight / 2);
        const QPoint second(4 + metrics.horizontalAdvance(QStringLiteral("記録　oo")),
                            4 + lineHeight + lineHeight / 2);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, first);
        QTest::mouseMove(view->viewport(), second);
        QMouseEvent move(QEvent::MouseMove, second, view->viewport()->mapToGlobal(second),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, second);
        QCOMPARE(view->selectedText(), QStringLiteral("行数　20\r\n記録　oo"));
        view->setFocus();
        QTest::keySequence(view, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("行数　20\r\n記録　oo"));
        QTest::keySequence(view, QKeySequence::SelectAll);
        QCOMPARE(view->selectedText(), view->text());
    }

    // What the user types or pastes into a memo box stops at its limit: a paste of a million
    // characters keeps the box answering every key at once. The program's own texts have no
    // limit.
    void typedTextStaysWithinItsLimit() {
        QWidget window;
        auto* box = new MemoTextBox(&window);
        box->setGeometry(0, 0, 400, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int steps = 0;
        box->setChangeStep([&] { ++steps; });
        box->setText(QStringLiteral("前後"));
        QTextCursor cursor = box->textCursor();
        cursor.setPosition(1);
        box->setTextCursor(cursor);
        QString pasted;
        for (int i = 0; i < 333'334; ++i)
            pasted += QStringLiteral("ox×");
        QGuiApplication::clipboard()->setText(pasted);
        box->paste();
        QCOMPARE(steps, 2);
        const int room = MemoTextBox::kMostTyped - 2;
        QCOMPARE(box->text(), QStringLiteral("前") + pasted.left(room) + QStringLiteral("後"));
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("abc")); // full: nothing more goes in
        QCOMPARE(box->text().size(), MemoTextBox::kMostTyped);
        QCOMPARE(steps, 2);
        // Replacing a selection makes room.
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("abc"));
        QCOMPARE(box->text(), QStringLiteral("abc"));

        const QString longer = pasted.left(MemoTextBox::kMostTyped + 3);
        box->setText(longer); // the program's own text is shown whole
        QCOMPARE(box->text(), longer);
    }

    // A window stays where it is drawn to be when it fits, and otherwise moves as little as it
    // must to lie, frame and all, within the screen's available area.
    void windowsStayOnTheScreen() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Where each window's frame should end up, given the frame's size.
        struct Case {
            QPoint designed;
            QSize size;
            std::function<QPoint(QSize)> shown;
        };
        const QPoint inside = area.topLeft() + QPoint(28, 142);
        const Case cases[] = {
            {inside, {466, 370}, [&](QSize) { return inside; }},
            {{inside.x(), area.bottom() - 100},
             {466, 370}, // off the bottom: up, not sideways
             [&](QSize frame) { return QPoint(inside.x(), area.bottom() + 1 - frame.height()); }},
            {area.bottomRight() - QPoint(50, 50),
             {200, 100},
             [&](QSize frame) {
                 return area.bottomRight() + QPoint(1, 1) - QPoint(frame.width(), frame.height());
             }},
            {area.topLeft() - QPoint(30, 20), {200, 100}, [&](QSize) { return area.topLeft(); }},
            // Too large for the screen: its top left corner, with the title bar, shows.
            {inside, area.size() + QSize(50, 40), [&](QSize) { return area.topLeft(); }},
        };
        for (const Case& c : cases) {
            QWidget window;
            window.setFixedSize(c.size);
            window.move(c.designed);
            keepShownOnScreen(&window);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(window.frameGeometry().topLeft(), c.shown(window.frameGeometry().size()));
        }
    }

    // A window placed beside another leaves it in reach: beside it when there is room, else as
    // far to the right as the screen allows, with a strip of the other on the left.
    void windowPlacedBesideLeavesTheOtherInReach() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget other;
        other.setFixedSize(200, 150);
        other.move(area.topLeft() + QPoint(20, 30));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        for (const int width : {300, area.width() - 60}) {
            QWidget window;
            window.setFixedSize(width, 100);
            keepShownOnScreen(&window);
            placeBeside(&window, &other);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QRect placed = window.frameGeometry();
            QVERIFY(area.contains(placed));
            QCOMPARE(placed.top(), other.frameGeometry().top());
            if (width == 300)
                QVERIFY(placed.left() > other.frameGeometry().right());
            else
                QVERIFY(placed.left() >= other.frameGeometry().left() + 20);
        }
    }

    void everyWindowHasTheProgramsIcon() {
        installProgramIcon();
        QWidget window;
        const QList<QSize> sizes = window.windowIcon().availableSizes();
        for (const int size : {48, 128, 256})
            QVERIFY(sizes.contains(QSize(size, size)));
        QCOMPARE(window.windowIcon().pixmap(48).toImage(),
                 QImage(QStringLiteral(":/esptest/esptest-48.png"))
                     .convertToFormat(window.windowIcon().pixmap(48).toImage().format()));
    }

    void timerPeriodKeepsARunningCount() {
        QTimer timer;
        setTimerPeriod(timer, 40);
        QVERIFY(timer.isActive());
        const int id = timer.timerId();
        setTimerPeriod(timer, 40); // same period: not restarted
        QCOMPARE(timer.timerId(), id);
        setTimerPeriod(timer, 50);
        QCOMPARE(timer.interval(), 50);
        setTimerPeriod(timer, 0);
        QVERIFY(!timer.isActive());
    }

    void twipsAtNinetySixDpi() {
        QCOMPARE(twipsToPixels(1440, 96), 96);
        QCOMPARE(twipsToPixels(15, 96), 1);
        QCOMPARE(twipsToPixels(-120, 96), -8);
        QCOMPARE(twipsToPixels(QRect(5280, 1560, 1575, 1590), 96), QRect(352, 104, 105, 106));
    }

    void formFromTable() {
        const ControlSpec controls[] = {
            {"Box", ControlKind::MemoBox, "", 150, 150, 1500, 300, 9, AlignRight | ReadOnly},
            {"Go", ControlKind::Button, "押す", 0, 1500, 1500, 750, 0, NoFlags},
            {"Name", ControlKind::Label, "名前", 0, 0, 150, 150, 12, AlignCenter},
        };
        const FormSpec form = {"Form9", "窓", 30, 45, 1800, 1800, 14.25};
        QWidget window;
        FormControls built = buildForm(&window, form, controls);

        QCOMPARE(window.objectName(), QStringLiteral("Form9"));
        QCOMPARE(window.windowTitle(), QStringLiteral("窓"));
        QCOMPARE(window.font().pointSizeF(), 14.25);
        // The button sticks out below 1800 twips: the client area grows to hold it.
        QCOMPARE(window.size(), QSize(120, 150));

        QWidget* box = built.widget(QStringLiteral("Box"));
        QCOMPARE(box->geometry(), QRect(10, 10, 100, 20));
        QCOMPARE(box->font().pointSizeF(), 9.0);
        QVERIFY(built.box(QStringLiteral("Box"))->widget() == box);
        QVERIFY(qobject_cast<QPlainTextEdit*>(box)->isReadOnly());
        QCOMPARE(built.button(QStringLiteral("Go"))->text(), QStringLiteral("押す"));
        QCOMPARE(built.button(QStringLiteral("Go"))->font().pointSizeF(), 14.25); // the form's
        QCOMPARE(built.label(QStringLiteral("Name"))->alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);
        // The first row of the table is on top of the others.
        const QObjectList stack = window.children(); // later children paint over earlier ones
        QVERIFY(stack.indexOf(box) > stack.indexOf(built.widget(QStringLiteral("Name"))));
    }

    void promptsSpeakJapaneseAndDefaultToNo() {
        // Answers the message box once it is up: checks its buttons, then presses `answer`.
        const auto answerWith = [](const QString& answer) {
            QTimer::singleShot(0, [answer] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                QStringList captions;
                for (QAbstractButton* button : box->buttons())
                    captions << button->text();
                captions.sort();
                if (box->buttons().size() == 2) {
                    QCOMPARE(captions, (QStringList{"いいえ", "はい"}));
                    QCOMPARE(box->defaultButton()->text(), QStringLiteral("いいえ"));
                } else {
                    QCOMPARE(captions, QStringList{"OK"});
                }
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == answer)
                        button->click();
                }
            });
        };
        MessageBoxPrompts prompts;
        answerWith(QStringLiteral("はい"));
        QVERIFY(prompts.confirm(QStringLiteral("記録する"), QStringLiteral("上書きしますか？")));
        answerWith(QStringLiteral("いいえ"));
        QVERIFY(!prompts.confirm(QStringLiteral("記録する"), QStringLiteral("上書きしますか？")));
        answerWith(QStringLiteral("OK"));
        prompts.inform(QStringLiteral("記録する"), QStringLiteral("記録できませんでした。"));
    }

    // Results files often have no extension: "*.*" must not hide them.
    void openDialogListsEveryFile() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString dotless = folder.filePath(QStringLiteral("kekka"));
        QFile file(dotless);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        DialogFileChooser chooser;
        QString shownFolder;
        const auto answer = [&](const QString& choose) {
            QTimer::singleShot(0, [&, choose] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                shownFolder = dialog->directory().absolutePath();
                QCOMPARE(
                    dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText(),
                    QStringLiteral("スベテノファイル(*.*)"));
                QCOMPARE(dialog->findChild<QFileSystemModel*>()->nameFilters(),
                         QStringList(QStringLiteral("*")));
                if (choose.isEmpty()) {
                    dialog->reject();
                } else {
                    dialog->selectFile(choose);
                    static_cast<QDialog*>(dialog)->accept(); // as "開く" would
                }
            });
        };
        answer(dotless);
        QCOMPARE(chooser.openFileName(nullptr), dotless);
        answer(QString()); // cancelled; the dialog opens where the last file was
        QCOMPARE(chooser.openFileName(nullptr), QString());
        QCOMPARE(shownFolder, QFileInfo(dotless).absolutePath());
    }

    void formFontIsAJapaneseGothic() {
        const QFontInfo info(formFont(12));
        QVERIFY2(info.family() == kFormFamily || info.family() == QStringLiteral("IPAPGothic"),
                 qPrintable(info.family()));
    }
};

QTEST_MAIN(PlatformTest)
#include "tst_platform.moc"
