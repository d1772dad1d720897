// The stand-in layer on real widgets: text boxes, timer periods, window building, fonts.

#include "platform/periodictimer.h"
#include "platform/twips.h"
#include "platform/widgets/filechooser.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/formlayout.h"
#include "platform/widgets/prompts.h"
#include "platform/widgets/textbox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace esp::platform;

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
