// The stand-in layer on real widgets: text boxes, timer periods, window building, fonts.

#include "platform/periodictimer.h"
#include "platform/twips.h"
#include "platform/widgets/filechooser.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/formlayout.h"
#include "platform/widgets/prompts.h"
#include "platform/widgets/textbox.h"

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

    void appendedTextScrollsIntoView() {
        QWidget window;
        auto* box = new MemoTextBox(&window);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box->setGeometry(0, 0, 120, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int steps = 0;
        box->setChangeStep([&] { ++steps; });
        QString record;
        for (int i = 0; i < 200; ++i) {
            record += QStringLiteral("ox×");
            box->setText(box->text() + QStringLiteral("ox×"));
        }
        QCOMPARE(box->text(), record);
        QCOMPARE(steps, 200);
        QVERIFY(box->verticalScrollBar()->maximum() > 0);
        QVERIFY(box->verticalScrollBar()->value() > 0);
        QVERIFY(box->viewport()->rect().contains(box->cursorRect())); // the end is in view
        QVERIFY(!box->document()->isUndoAvailable());

        box->setText(QStringLiteral("new")); // not an append: replaced whole
        QCOMPARE(box->text(), QStringLiteral("new"));
        QCOMPARE(steps, 201);
    }

    // A paragraph with a run too long to wrap quickly is held in cut blocks, and must look
    // exactly as Qt shows it whole: same lines, at the top, in the middle and at the end.
    void longRunsLookAsQtWrapsThem_data() {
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
    }

    void longRunsLookAsQtWrapsThem() {
        QFETCH(QString, text);
        QFETCH(qreal, points);
        QFETCH(int, width);
        QWidget window;
        window.resize(width + 20, 200);
        QFont font(kFormFamily);
        font.setPointSizeF(points);
        auto* box = new MemoTextBox(&window);
        auto* plain = new QPlainTextEdit(&window);
        for (QPlainTextEdit* edit : {static_cast<QPlainTextEdit*>(box), plain}) {
            edit->setFont(font);
            edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setGeometry(0, 0, width, 100);
            edit->setFocusPolicy(Qt::NoFocus); // no text cursor in either picture
        }
        box->setText(text); // before showing, as the graph window loads
        plain->setPlainText(text);
        const qreal widthBeforeShowing = box->cutWidth();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(box->cutCount() > 0);
        // Cut for the width it shows at, not cut again when shown.
        QCOMPARE(widthBeforeShowing, box->cutWidth());
        QCOMPARE(box->cutWidth(), box->viewport()->width() - 2 * box->document()->documentMargin());
        QCOMPARE(box->text(), plain->toPlainText());

        QCOMPARE(shownLines(*box), shownLines(*plain));
        QVERIFY(box->viewport()->grab().toImage() == plain->viewport()->grab().toImage());

        // Resized, it is cut again for the new width.
        box->resize(width - 37, 100);
        plain->resize(width - 37, 100);
        QCOMPARE(shownLines(*box), shownLines(*plain));
        QCOMPARE(box->text(), plain->toPlainText());
    }

    // Editing next to a cut behaves as editing the text: a cut is no character.
    void cutsAreNoCharacters() {
        QWidget window;
        auto* box = new MemoTextBox(&window);
        box->setGeometry(0, 0, 300, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int steps = 0;
        box->setChangeStep([&] { ++steps; });
        QString text = QStringLiteral("記録　") + QString(30'000, u'o') + QStringLiteral(" 終");
        box->setText(text);
        QCOMPARE(steps, 1);
        QVERIFY(box->cutCount() > 10);

        // The cursor at the start of the third line: Backspace takes the "o" before it.
        QTextBlock third = box->document()->begin().next().next();
        QTextCursor cursor(third);
        box->setTextCursor(cursor);
        box->setFocus();
        const qsizetype at = third.position() - third.blockNumber(); // every block a cut
        QTest::keyClick(box, Qt::Key_Backspace);
        text.remove(at - 1, 1);
        QCOMPARE(box->text(), text);
        QCOMPARE(steps, 2);

        // At the end of the fourth line, Delete takes the first "o" of the fifth.
        cursor = QTextCursor(box->document()->begin().next().next().next());
        cursor.movePosition(QTextCursor::EndOfBlock);
        box->setTextCursor(cursor);
        // One paragraph: every block before the cursor's ends in a cut.
        const qsizetype fifth = cursor.position() - cursor.blockNumber();
        QTest::keyClick(box, Qt::Key_Delete);
        text.remove(fifth, 1);
        QCOMPARE(box->text(), text);

        // Typing and Enter inside a cut line; copying across cuts.
        QTest::keyClicks(box, QStringLiteral("x"));
        text.insert(fifth, u'x');
        QCOMPARE(box->text(), text);
        QTest::keyClick(box, Qt::Key_Return);
        text.insert(fifth + 1, u'\n');
        QCOMPARE(box->text(), text);
        box->selectAll();
        box->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QVERIFY(!box->document()->isUndoAvailable());
    }

    // A paste of a million characters without a break is cut at once, not laid out whole.
    void hugePasteIsCut() {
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
        QCOMPARE(box->text(), QStringLiteral("前") + pasted + QStringLiteral("後"));
        QVERIFY(box->cutCount() > 600); // a cut every few lines
        // The paste's end is in view (as with Qt alone, the last line may lack a pixel).
        QVERIFY(box->viewport()->rect().contains(box->cursorRect().center()));
        QCOMPARE(box->document()->characterAt(box->textCursor().position() - 1), u'×');
        box->TextBox::repaint();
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
