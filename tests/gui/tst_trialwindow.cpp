// The trial window on the offscreen platform: layout, the cycle, scoring, the record, presses
// that come at the wrong moment, and dialogs mid-trial.

#include "journal/journalformat.h"
#include "journal/journalwriter.h"
#include "platform/numtext.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/textview.h"
#include "run/runmodel.h"
#include "run/trialengine.h"
#include "support/fakes.h"
#include "support/windowplay.h"
#include "windows/trialcontrols.h"
#include "windows/trialnotices.h"
#include "windows/trialwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <functional>
#include <memory>

using esp::platform::TextBox;
using esp::test::FakeClock;
using esp::test::FakeRandom;
using namespace esp::trial;
using namespace esp::windows;

namespace {

const char* const kReadOnlyBoxes[] = {
    kTrialCountBox, kProbabilityBox, kTotalHitsBox, kCounterBox,  kSymbolBox,       kCrossHitsBox,
    kCircleHitsBox, kDegreeBox,      kHitTimeBox,   kMissTimeBox, kReactionTimeBox, kRecordBox};
const char* const kEditableBoxes[] = {kCommentBox, kFileNameBox};

// Connects `slot` to whatever text-change signal the box's widget has.
template <typename Slot> QMetaObject::Connection onWidgetText(QWidget* widget, Slot slot) {
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return QObject::connect(line, &QLineEdit::textChanged, line, slot);
    auto* memo = qobject_cast<QPlainTextEdit*>(widget);
    return QObject::connect(memo, &QPlainTextEdit::textChanged, memo, slot);
}

void clickLater(QPushButton* button) {
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

} // namespace

class TrialWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeRandom> m_random;
    esp::test::FakePrompts m_prompts;
    std::unique_ptr<esp::run::RunModel> m_model;
    std::unique_ptr<TrialWindow> m_window;

    // A window on a run of its own; with a journal when one is given.
    void newWindow(esp::journal::JournalWriter* journal = nullptr) {
        m_window.reset();
        m_model = std::make_unique<esp::run::RunModel>(*m_clock, *m_random, journal,
                                                       QStringLiteral("run1"));
        m_window = std::make_unique<TrialWindow>(*m_model, m_prompts);
        m_window->show();
    }

    QWidget* control(const char* name) const {
        QWidget* widget = m_window->findChild<QWidget*>(QString::fromLatin1(name));
        Q_ASSERT(widget);
        return widget;
    }
    TextBox* box(const char* name) const { return TextBox::of(control(name)); }
    QString text(const char* name) const { return box(name)->text(); }
    QPushButton* button(const char* name) const {
        return qobject_cast<QPushButton*>(control(name));
    }
    QPushButton* startButton() const { return button(kStartButton); }
    QPushButton* crossButton() const { return button(kCrossButton); }
    QPushButton* circleButton() const { return button(kCircleButton); }

    esp::run::TrialEngine& engine() const { return m_model->engine(); }
    bool reactionTimerActive() const { return engine().reactionTimerRunning(); }

    // Presses `response` in the first cycle whose counter has the wanted parity, then
    // returns once "Start" has run the whole trial.
    void runTrial(QPushButton* response, bool oddCounter) {
        QVERIFY(esp::test::playTrial(*m_window, engine(), qPrintable(response->objectName()),
                                     oddCounter));
    }

    // Clicks "Start", runs `action` (if any) in the first cycle, and returns once the trial is
    // over.
    void playTrial(std::function<void()> action = {}) {
        esp::test::TrialPlay play;
        play.start = esp::test::clickStart(*m_window);
        play.respond = std::move(action);
        QVERIFY(esp::test::playTrial(engine(), play));
    }

private slots:
    void initTestCase() { esp::platform::installFontSubstitutes(); }

    void init() {
        m_prompts = {};
        m_clock = std::make_unique<FakeClock>();
        m_random = std::make_unique<FakeRandom>();
        newWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() {
        m_window.reset();
        m_model.reset();
    }

    void layoutAsDrawn() {
        QCOMPARE(m_window->objectName(), kTrialForm);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("試行数"));
        // 6975 × 5385 twips, grown to hold the file name label (it ends at 5550 twips).
        QCOMPARE(m_window->size(), QSize(465, 370));
        QCOMPARE(m_window->font().family(), esp::platform::kFormFamily);
        QCOMPARE(m_window->font().pointSizeF(), 14.25);

        struct Expected {
            const char* name;
            QRect pixels;
            qreal points;
            const char* caption;
        };
        const Expected expected[] = {
            {kSymbolBox, {352, 104, 105, 106}, 72, nullptr},
            {kRecordBox, {16, 0, 441, 81}, 9, nullptr},
            {kReactionTimeBox, {260, 172, 57, 29}, 14.25, nullptr},
            {kStartButton, {368, 216, 74, 31}, 11.25, "Start"},
            {kChanceButton, {352, 296, 105, 49}, 11.25, "偶然で出る率・超能力度"},
            {kCrossButton, {360, 248, 41, 35}, 18, "×"},
            {kCircleButton, {408, 248, 41, 35}, 18, "○"},
            {kSaveButton, {229, 324, 81, 41}, 9, "記録する"},
            {kTotalHitsLabel, {-8, 236, 105, 25}, 12, "合計当たり数"},
            {kCounterLabel, {84, 296, 7, 33}, 18, "i"},
            {kHitTimeLabel, {183, 212, 77, 33}, 9.75, "当たりの反応時間の平均"},
        };
        for (const auto& e : expected) {
            QWidget* widget = control(e.name);
            QCOMPARE(widget->geometry(), e.pixels);
            QCOMPARE(widget->font().pointSizeF(), e.points);
            if (auto* label = qobject_cast<QLabel*>(widget))
                QCOMPARE(label->text(), QString::fromUtf8(e.caption));
            if (auto* push = qobject_cast<QPushButton*>(widget))
                QCOMPARE(push->text(), QString::fromUtf8(e.caption));
        }
        QCOMPARE(m_window->findChildren<QLabel*>().size(), 13);
        QCOMPARE(m_window->findChildren<QPushButton*>().size(), 5);
    }

    // Tab and Shift+Tab move the focus in every box, multi-line ones included, and visit the
    // controls row by row as they stand on the form; no tab character is ever typed.
    // The flicker cycle draws the symbol box from kept pictures and swaps the counter's line in
    // place. The counter must show exactly what a plain Qt box set up the same way shows, the
    // symbol box exactly what it draws itself.
    void cycleBoxesLookAsPlainBoxes() {
        QWidget reference;
        reference.setFont(m_window->font());
        reference.setFixedSize(m_window->size());
        auto* counter = new QPlainTextEdit(&reference);
        counter->setFont(control(kCounterBox)->font());
        QTextOption option = counter->document()->defaultTextOption();
        option.setAlignment(Qt::AlignRight);
        counter->document()->setDefaultTextOption(option);
        counter->setWordWrapMode(QTextOption::WrapAnywhere);
        counter->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        counter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        counter->setReadOnly(true);
        counter->setGeometry(control(kCounterBox)->geometry());
        reference.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reference));

        const auto onScreen = [](QWidget* box) {
            QWidget* window = box->window();
            const QRect area(box->mapTo(window, QPoint(0, 0)), box->size());
            return window->screen()
                ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        auto* symbolBox = dynamic_cast<esp::platform::LineTextBox*>(control(kSymbolBox));
        QVERIFY(symbolBox && symbolBox->keepsLooks());
        // No trial runs, so the reaction timer does not tick into these cycles: on a loaded
        // machine its ticks, each drawing the reaction box, would change what Qt has drawn
        // before, and with it how Qt antialiases the symbol's large glyph. Without them every
        // run draws the same sequence.
        QVERIFY(!reactionTimerActive());
        for (int cycle = 1; cycle <= 12; ++cycle) {
            engine().runCycle();
            if (cycle < 3)
                continue; // the first drawings of each symbol are still Qt's own
            const QString shown = TextBox::of(control(kCounterBox))->text();
            QCOMPARE(shown, QString::number(cycle));
            counter->setPlainText(shown);
            counter->repaint();
            QCOMPARE(onScreen(control(kCounterBox)), onScreen(counter));
        }
        QVERIFY(symbolBox->lastPaintWasKept());
        // The kept picture is what the box itself draws. (Qt's antialiasing of a glyph this large
        // depends on what it drew before, so the box is compared with its own drawing rather than
        // with another box's.)
        const QImage kept = onScreen(control(kSymbolBox));
        symbolBox->setKeepsLooks(false);
        control(kSymbolBox)->repaint();
        QCOMPARE(onScreen(control(kSymbolBox)), kept);
        QVERIFY(!symbolBox->lastPaintWasKept());
    }

    void counterBoxStaysSelectable() {
        for (int cycle = 0; cycle < 5; ++cycle)
            engine().runCycle();
        auto* counter = qobject_cast<QPlainTextEdit*>(control(kCounterBox));
        QVERIFY(counter);
        QCOMPARE(counter->toPlainText(), QStringLiteral("5"));
        QVERIFY(counter->textInteractionFlags() & Qt::TextSelectableByMouse);
        counter->setFocus();
        counter->selectAll();
        counter->copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("5"));
        QVERIFY(!counter->document()->isUndoAvailable());
    }

    void tabMovesFocusInLayoutOrder() {
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        control(kRecordBox)->setFocus();
        QStringList visited;
        for (int i = 0; i < 9; ++i) {
            visited << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // Boxes that only show figures, and the symbol box, are not Tab stops.
        const QStringList expected = {kRecordBox,   kCommentBox,   kStartButton,
                                      kCrossButton, kCircleButton, kChanceButton,
                                      kFileNameBox, kSaveButton,   kRecordBox};
        QCOMPARE(visited, expected);
        for (const char* name : {kRecordBox, kCommentBox, kFileNameBox})
            QVERIFY2(!text(name).contains(u'\t'), name);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab); // Shift+Tab
        QCOMPARE(QApplication::focusWidget(), control(kRecordBox));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), control(kSaveButton));
    }

    // Start, × and ○ have keys that work whichever box has the focus, and type nothing into it.
    void keysPlayATrialFromAnyBox_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("response");
        QTest::addColumn<QString>("record");
        QTest::newRow("record box, ○") << kRecordBox << int(Qt::Key_O) << "oo○";
        QTest::newRow("comment box, ×") << kCommentBox << int(Qt::Key_X) << "xo×";
        QTest::newRow("file-name box, ○") << kFileNameBox << int(Qt::Key_O) << "oo○";
        QTest::newRow("probability box, ×") << kProbabilityBox << int(Qt::Key_X) << "xo×";
        QTest::newRow("chance button, ○") << kChanceButton << int(Qt::Key_O) << "oo○";
    }

    void keysPlayATrialFromAnyBox() {
        QFETCH(QString, focus);
        QFETCH(int, response);
        QFETCH(QString, record);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QWidget* focused = m_window->findChild<QWidget*>(focus);
        focused->setFocus();
        QCOMPARE(QApplication::focusWidget(), focused);

        // The response key lands in the first cycle (counter 2: target ○).
        esp::test::TrialPlay play;
        play.start = [focused] { QTest::keyClick(focused, Qt::Key_S, Qt::AltModifier); };
        play.respond = [focused, response] {
            QTest::keyClick(focused, Qt::Key(response), Qt::AltModifier);
        };
        QVERIFY(esp::test::playTrial(engine(), play));

        QCOMPARE(text(kRecordBox), record);
        QCOMPARE(text(kTrialCountBox), QStringLiteral("1"));
        QCOMPARE(m_random->m_reseeds, 1);
        QVERIFY(!m_window->isTrialUnderWay());
        QCOMPARE(text(kCommentBox), QString());
        QCOMPARE(text(kFileNameBox), QString());
        QCOMPARE(QApplication::focusWidget(), focused);

        // A response key while idle does nothing, as a click does.
        QTest::keyClick(focused, Qt::Key(response), Qt::AltModifier);
        QCOMPARE(text(kRecordBox), record);
    }

    void keysAreNamedInTheTooltips() {
        const std::pair<const char*, const char*> keys[] = {
            {kStartButton, "Alt+S"}, {kCrossButton, "Alt+X"}, {kCircleButton, "Alt+O"}};
        for (const auto& [name, key] : keys) {
            QVERIFY2(button(name)->toolTip().contains(QString::fromLatin1(key)), name);
        }
        QCOMPARE(button(kStartButton)->text(), QStringLiteral("Start"));
        QCOMPARE(button(kCrossButton)->text(), QStringLiteral("×"));
        QCOMPARE(button(kCircleButton)->text(), QStringLiteral("○"));
    }

    // Each scored trial is journaled with what decided it; the measured reaction time runs on
    // the clock from "Start" to the press.
    void trialsAreJournaled() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        esp::journal::JournalWriter journal(folder.path(), m_clock->now());
        newWindow(&journal);
        runTrial(circleButton(), false); // oo○
        runTrial(crossButton(), false);  // xo×
        QVERIFY(journal.flush(std::chrono::seconds(10)));
        QFile file(journal.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(rows.size(), 5);
        const QString time = esp::journal::journalTime(m_clock->now());
        for (QString& row : rows)
            row.chop(row.isEmpty() ? 0 : 65); // the chain values, checked elsewhere
        QCOMPARE(rows[1], QStringLiteral(",%1,,,,,,,run,run1,,,,,,,,,,").arg(time));
        // The nominal time is whatever the real 40 ms timer ticked in: as the run holds it.
        const auto shown = [this](int trial) {
            return esp::platform::singleText(m_model->trials().at(trial).shownReaction);
        };
        // The fake clock moves 0.25 s at each read: Start reads it, then the press.
        QCOMPARE(rows[2],
                 QStringLiteral("1,%1,○,○,1,2,%2,250,trial,run1,1,,,,,,,,,").arg(time, shown(0)));
        // The counter box still shows 2 from the first trial, so the press comes at 4.
        QCOMPARE(rows[3],
                 QStringLiteral("2,%1,×,○,0,4,%2,250,trial,run1,1,,,,,,,,,").arg(time, shown(1)));
        QVERIFY(m_prompts.m_messages.isEmpty());
        m_window.reset();
        m_model.reset();
    }

    // A journal that cannot be written is said once, in Japanese, in the window's status line:
    // never in a box that would stop the trials, which go on as ever.
    void unwritableJournalIsSaidOnce() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile blocker(folder.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        esp::journal::JournalWriter journal(folder.filePath(QStringLiteral("file/esptest")),
                                            m_clock->now());
        newWindow(&journal);
        const QSize before = m_window->size();
        QSignalSpy notices(&m_window->notices(), &TrialNotices::noticed);
        runTrial(circleButton(), false);
        QTRY_COMPARE(notices.size(), 1);
        runTrial(crossButton(), true);
        runTrial(circleButton(), false);
        QVERIFY(!journal.flush(std::chrono::seconds(10)));
        QTest::qWait(50);
        QCOMPARE(notices.size(), 1);
        QVERIFY(m_prompts.m_messages.isEmpty());
        const QString headline = m_window->notices().headline(esp::run::Outage::Sink::Journal);
        QVERIFY2(headline.startsWith(QStringLiteral("⚠ 試行の記録を書けません")),
                 qPrintable(headline));
        const QString reason = m_window->notices().reason(esp::run::Outage::Sink::Journal);
        QVERIFY2(reason.startsWith(QStringLiteral("試行ごとの記録を「")), qPrintable(reason));
        QVERIFY(reason.contains(QStringLiteral("テストはこのまま続けられます")));
        // The line is below the form, which stays as it was; the window grew to hold it.
        QWidget* line = m_window->notices().line(esp::run::Outage::Sink::Journal);
        QVERIFY(line->isVisible());
        QCOMPARE(line->toolTip(), reason);
        QCOMPARE(line->focusPolicy(), Qt::NoFocus); // no key of the trial goes to it
        QTest::mouseClick(line, Qt::LeftButton);
        QTRY_COMPARE(QToolTip::text(), reason); // pressing it says why, as hovering does
        QCOMPARE(m_window->width(), before.width());
        QVERIFY(m_window->height() > before.height());
        QCOMPARE(control(kSaveButton)->geometry(), QRect(229, 324, 81, 41));
        QCOMPARE(text(kRecordBox), QStringLiteral("oo○xx○oo○"));
        QCOMPARE(text(kTrialCountBox), QStringLiteral("3"));
        QCOMPARE(journal.unwritten(), 4); // the run's row and the three trials, kept
        m_window.reset();
        m_model.reset();
    }

    void startsEmptyWithTimerStopped() {
        for (int i = 1; i <= 14; ++i)
            QCOMPARE(text(qPrintable(QStringLiteral("Text%1").arg(i))), QString());
        QVERIFY(!reactionTimerActive());
    }

    void resultBoxesAreReadOnly() {
        for (const char* name : kReadOnlyBoxes) {
            QWidget* widget = control(name);
            const bool readOnly = qobject_cast<QLineEdit*>(widget)
                                      ? qobject_cast<QLineEdit*>(widget)->isReadOnly()
                                  : qobject_cast<QPlainTextEdit*>(widget)
                                      ? qobject_cast<QPlainTextEdit*>(widget)->isReadOnly()
                                      : dynamic_cast<esp::platform::TextView*>(widget) != nullptr;
            QVERIFY2(readOnly, name);
        }
        for (const char* name : kEditableBoxes) {
            QWidget* widget = control(name);
            widget->setFocus();
            QTest::keyClicks(widget, QStringLiteral("ab"));
            QCOMPARE(text(name), QStringLiteral("ab"));
        }
        // Typing into the trial count or the record fabricates nothing.
        for (const char* name : {kTrialCountBox, kRecordBox}) {
            control(name)->setFocus();
            QTest::keyClicks(control(name), QStringLiteral("7x"));
            QCOMPARE(text(name), QString());
        }
        QCOMPARE(m_model->markHistory(), QString());
        QCOMPARE(m_model->comment(), QStringLiteral("ab"));
    }

    void fileNameFollowsEachKeystroke() {
        QWidget* name = control(kFileNameBox);
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("r1"));
        QCOMPARE(m_model->fileName(), QStringLiteral("r1"));
        QTest::keyClick(name, Qt::Key_Backspace);
        QCOMPARE(m_model->fileName(), QStringLiteral("r"));
        QTest::keyClick(name, Qt::Key_Backspace);
        QCOMPARE(m_model->fileName(), QString());
    }

    void scoresOneTrial_data() {
        QTest::addColumn<bool>("pressCircle");
        QTest::addColumn<bool>("oddCounter");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("circleHits"); // Text7
        QTest::addColumn<QString>("crossHits");  // Text6
        QTest::addColumn<QString>("totalHits");  // Text3
        QTest::addColumn<QString>("symbol");     // Text5: the target
        // clang-format off
        QTest::newRow("○ on even: hit")  << true  << false << "oo○" << "1" << "0" << "1" << "○";
        QTest::newRow("○ on odd: miss")  << true  << true  << "ox×" << ""  << "0" << "0" << "×";
        QTest::newRow("× on even: miss") << false << false << "xo×" << ""  << "0" << "0" << "○";
        QTest::newRow("× on odd: hit")   << false << true  << "xx○" << ""  << "1" << "1" << "×";
        // clang-format on
    }

    void scoresOneTrial() {
        QFETCH(bool, pressCircle);
        QFETCH(bool, oddCounter);
        QFETCH(QString, record);

        runTrial(pressCircle ? circleButton() : crossButton(), oddCounter);

        QCOMPARE(text(kRecordBox), record);
        QCOMPARE(m_model->markHistory(), record.right(1));
        QTEST(text(kCircleHitsBox), "circleHits");
        QTEST(text(kCrossHitsBox), "crossHits");
        QTEST(text(kTotalHitsBox), "totalHits");
        QTEST(text(kSymbolBox), "symbol");
        QCOMPARE(text(kTrialCountBox), QStringLiteral("1"));
        const bool hit = record.endsWith(QStringLiteral("○"));
        // Only a hit is sampled into the hit average; only a miss into the miss average.
        QCOMPARE(text(kHitTimeBox).isEmpty(), !hit);
        QCOMPARE(text(kMissTimeBox).isEmpty(), hit);
        QVERIFY(!m_window->isTrialUnderWay());
        QVERIFY(!reactionTimerActive());
        QCOMPARE(m_random->m_reseeds, 1);
    }

    void fiveTrialsMakeTheRecord() {
        runTrial(circleButton(), false); // oo○
        runTrial(circleButton(), true);  // ox×
        runTrial(crossButton(), true);   // xx○
        runTrial(crossButton(), false);  // xo×
        runTrial(circleButton(), false); // oo○
        QCOMPARE(text(kRecordBox), QStringLiteral("oo○ox×xx○xo×oo○"));
        QCOMPARE(m_model->markHistory(), QStringLiteral("○×○×○"));
        QCOMPARE(text(kTrialCountBox), QStringLiteral("5"));
        QCOMPARE(text(kTotalHitsBox), QStringLiteral("3"));
        QCOMPARE(text(kCircleHitsBox), QStringLiteral("2"));
        QCOMPARE(text(kCrossHitsBox), QStringLiteral("1"));
    }

    void chanceButtonShowsProbabilityAndDegree() {
        QPushButton* chance = button(kChanceButton);
        QTest::mouseClick(chance, Qt::LeftButton);
        QCOMPARE(text(kProbabilityBox), QStringLiteral("0.5"));
        QCOMPARE(text(kDegreeBox), QStringLiteral("2"));

        runTrial(crossButton(), true); // a hit on a × target: 1 of 1
        QTest::mouseClick(chance, Qt::LeftButton);
        QCOMPARE(text(kProbabilityBox), QStringLiteral("0.159138567715025"));
        QVERIFY(qAbs(text(kDegreeBox).toDouble() - 6.28383) < 1e-5);

        runTrial(circleButton(), true); // a miss: 1 of 2 is chance again
        QTest::mouseClick(chance, Qt::LeftButton);
        QCOMPARE(text(kProbabilityBox), QStringLiteral("0.5"));
        QCOMPARE(text(kDegreeBox), QStringLiteral("2"));
    }

    // A probability too wide for its box in the substitute font shows its leading digits, not
    // just the "0." before a break (the rest of the number was on a hidden second line).
    void longProbabilityShowsItsLeadingDigits() {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        auto* memo = qobject_cast<QPlainTextEdit*>(control(kProbabilityBox));
        const QString number = QStringLiteral("0.0900507304707997"); // 4 hits of 5
        box(kProbabilityBox)->setText(number);
        const QTextLayout* layout = memo->document()->firstBlock().layout();
        QVERIFY(layout->lineCount() > 0);
        const int shown = layout->lineAt(0).textLength();
        // The first line is as full as it can be: the next digit would not have fitted.
        const qreal room = memo->viewport()->width() - 2 * memo->document()->documentMargin();
        QVERIFY2(shown == number.size() ||
                     memo->fontMetrics().horizontalAdvance(number.left(shown + 1)) > room,
                 qPrintable(number.left(shown)));
    }

    void aScoredTrialEmptiesTheChanceFigures() {
        QPushButton* chance = button(kChanceButton);
        QTest::mouseClick(chance, Qt::LeftButton);
        QCOMPARE(text(kProbabilityBox), QStringLiteral("0.5"));

        // Not even the pause after scoring may show the figure of the trials before.
        QStringList shownAtCount;
        const auto seen = onWidgetText(control(kTrialCountBox), [&] {
            shownAtCount << text(kProbabilityBox) + u'|' + text(kDegreeBox);
        });
        runTrial(crossButton(), true); // 1 of 1
        QObject::disconnect(seen);
        QCOMPARE(shownAtCount, QStringList{QStringLiteral("|")});
        QCOMPARE(text(kProbabilityBox), QString());
        QCOMPARE(text(kDegreeBox), QString());

        // The button shows the figure of the trials as they now stand.
        QTest::mouseClick(chance, Qt::LeftButton);
        QCOMPARE(text(kProbabilityBox), QStringLiteral("0.159138567715025"));
        QVERIFY(!text(kDegreeBox).isEmpty());
    }

    // The record takes no typing, but can be selected and copied.
    void recordIsSelectableButNotTyped() {
        runTrial(crossButton(), true);
        auto* record = dynamic_cast<esp::platform::TextView*>(control(kRecordBox));
        QVERIFY(record);
        record->setFocus();
        QTest::keyClicks(record, QStringLiteral("test"));
        QCOMPARE(text(kRecordBox), QStringLiteral("xx○"));
        record->selectAll();
        record->copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("xx○"));
    }

    void firstCycleShowsTwoAfterAHighDraw_data() {
        QTest::addColumn<float>("draw");
        QTest::addColumn<QString>("firstShown");
        QTest::newRow("above one half") << 0.7f << "2";
        QTest::newRow("at one half") << 0.5f << "1";
    }

    void firstCycleShowsTwoAfterAHighDraw() {
        QFETCH(float, draw);
        m_random->m_value = draw;
        QStringList shown;
        QWidget* counter = control(kCounterBox);
        onWidgetText(counter, [&] {
            shown << TextBox::of(counter)->text();
            if (shown.size() == 1)
                clickLater(circleButton());
        });
        playTrial();
        QTEST(shown.value(0), "firstShown");
    }

    void reactionTimeShownPerTick() {
        // Real 40 ms ticks: respond once the box shows 0.2, after five ticks.
        QStringList shown;
        QWidget* reaction = control(kReactionTimeBox);
        onWidgetText(reaction, [&] {
            shown << TextBox::of(reaction)->text();
            if (shown.last() == QStringLiteral("0.2"))
                clickLater(circleButton());
        });
        playTrial();
        QCOMPARE(shown.mid(0, 5), QStringList({"7.45058056916825E-10", "0.0500000014901161",
                                               "0.100000005960464", "0.150000002980232", "0.2"}));
        // The trial's average holds its nominal time: 0.25, or 0.3 if a tick slipped in.
        const QString average =
            text(kRecordBox).endsWith(QStringLiteral("○")) ? text(kHitTimeBox) : text(kMissTimeBox);
        QVERIFY2(average == QStringLiteral("0.25") || average == QStringLiteral("0.3"),
                 qPrintable(average));
    }

    void firstMissStaysOutOfTheHitAverage() {
        runTrial(circleButton(), true); // miss
        QCOMPARE(text(kTotalHitsBox), QStringLiteral("0"));
        QCOMPARE(text(kHitTimeBox), QString());
        QVERIFY(!text(kMissTimeBox).isEmpty());
        runTrial(circleButton(), false); // hit
        QVERIFY(!text(kHitTimeBox).isEmpty());
    }

    void responsesWhileIdleDoNothing() {
        QTest::mouseClick(circleButton(), Qt::LeftButton);
        QTest::mouseClick(crossButton(), Qt::LeftButton);
        QCOMPARE(text(kCircleHitsBox), QString());
        QCOMPARE(text(kCrossHitsBox), QString());
        QCOMPARE(text(kRecordBox), QString());
        // The idle presses left no response behind: the next trial takes its own.
        runTrial(crossButton(), false);
        QCOMPARE(text(kRecordBox), QStringLiteral("xo×"));
    }

    void secondResponseInOneCycleIsIgnored() {
        playTrial([this] {
            clickLater(crossButton());
            clickLater(circleButton());
        });
        QCOMPARE(text(kRecordBox).left(1), QStringLiteral("x"));
        QCOMPARE(text(kRecordBox).size(), 3);
        QCOMPARE(text(kCircleHitsBox), QString()); // no provisional "○" count left behind
    }

    void startDuringACycleDoesNotNest() {
        playTrial([this] {
            clickLater(startButton());
            clickLater(circleButton());
        });
        QCOMPARE(text(kTrialCountBox), QStringLiteral("1"));
        QCOMPARE(text(kRecordBox).size(), 3);
        QCOMPARE(m_model->markHistory().size(), 1);
        QCOMPARE(m_random->m_reseeds, 1);
    }

    // Pressed during the one-second pause after scoring, by mouse or key: "Start" shows
    // that it is not available then, and takes nothing.
    void startDuringThePauseDoesNotNest() {
        bool pressed = false;
        bool enabledInPause = true;
        onWidgetText(control(kTrialCountBox), [&] {
            pressed = true;
            QTimer::singleShot(0, m_window.get(), [&] {
                enabledInPause = startButton()->isEnabled();
                QTest::mouseClick(startButton(), Qt::LeftButton);
                QTest::keyClick(m_window.get(), Qt::Key_S, Qt::AltModifier);
            });
        });
        startButton()->setFocus();
        runTrial(circleButton(), false);
        QVERIFY(pressed);
        QVERIFY(!enabledInPause);
        QVERIFY(startButton()->isEnabled());
        QCOMPARE(text(kTrialCountBox), QStringLiteral("1"));
        QCOMPARE(m_model->markHistory().size(), 1);
        QCOMPARE(m_random->m_reseeds, 1);
    }

    void pauseHoldsForOneSecondAcrossMidnight() {
        m_clock->m_wall = QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59, 900));
        m_clock->m_step = 0.1;
        double pauseStart = -1;
        bool ranDuringPause = false;
        onWidgetText(control(kTrialCountBox), [&] {
            pauseStart = m_clock->m_seconds;
            QTimer::singleShot(0, m_window.get(), [&] { ranDuringPause = true; });
        });
        runTrial(circleButton(), false);
        QVERIFY(ranDuringPause); // events run while the window holds
        const double held = m_clock->m_seconds - pauseStart;
        QVERIFY2(held >= 1.0 && held <= 1.3, qPrintable(QString::number(held)));
    }

    void closingDuringACycleEndsIt() {
        // Over once the window has closed.
        playTrial([this] { QTimer::singleShot(0, m_window.get(), [this] { m_window->close(); }); });
        QVERIFY(!m_window->isVisible());
        QVERIFY(!m_window->isTrialUnderWay());
        QCOMPARE(text(kTrialCountBox), QString()); // nothing scored
        QVERIFY(!reactionTimerActive());
    }

    // The quit question left up mid-trial, then answered "いいえ", and "○" pressed: neither the
    // reaction timer nor the measured reaction time counted the time the question was up.
    void aDialogMidTrialAddsNoReactionTime() {
        // Answers after 400 ms of real time (ten ticks of the reaction timer) and 4 s on the
        // run's clock.
        class SlowNo final : public esp::platform::Prompts {
        public:
            explicit SlowNo(FakeClock& clock) : m_clock(clock) {}
            void inform(const QString&, const QString&) override {}
            bool confirm(const QString& title, const QString& text) override {
                QMessageBox box(QMessageBox::Question, title, text,
                                QMessageBox::Yes | QMessageBox::No);
                QTimer::singleShot(400, &box, [&] {
                    m_clock.m_seconds += 4;
                    box.reject();
                });
                box.exec();
                ++m_asked;
                return false;
            }
            FakeClock& m_clock;
            int m_asked = 0;
        };
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        esp::journal::JournalWriter journal(folder.path(), m_clock->now());
        SlowNo prompts(*m_clock);
        m_window.reset();
        m_model = std::make_unique<esp::run::RunModel>(*m_clock, *m_random, &journal,
                                                       QStringLiteral("run1"));
        m_window = std::make_unique<TrialWindow>(*m_model, prompts);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        runTrial(circleButton(), false); // unsaved: quitting asks

        // Start reads the clock, then the question comes up and goes (4 s later on the clock),
        // then the press: 0.25 s between each reading and the next.
        playTrial([this] {
            QTimer::singleShot(0, m_window.get(), [this] {
                m_window->close();
                QTest::mouseClick(circleButton(), Qt::LeftButton);
            });
        });
        QCOMPARE(prompts.m_asked, 1);
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_model->trials().size(), size_t(2));
        const esp::run::Trial& trial = m_model->trials().back();
        QCOMPARE(trial.measuredReactionMs, qint64(500));
        QVERIFY2(trial.shownReaction < 0.2f, qPrintable(QString::number(trial.shownReaction)));
        QVERIFY(journal.flush(std::chrono::seconds(10)));
        QFile file(journal.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(rows.value(3).section(u',', 7, 7), QStringLiteral("500"));
        QCOMPARE(rows.value(3).section(u',', 6, 6), esp::platform::singleText(trial.shownReaction));
        m_window.reset();
        m_model.reset();
    }

    void closingDuringThePauseEndsIt() {
        m_clock->m_step = 0; // a clock that never moves: only the close can end the pause
        onWidgetText(control(kTrialCountBox),
                     [&] { QTimer::singleShot(0, m_window.get(), [this] { m_window->close(); }); });
        runTrial(circleButton(), false);
        QVERIFY(!m_window->isVisible());
        QCOMPARE(text(kTrialCountBox), QStringLiteral("1"));
        QCOMPARE(m_model->markHistory(), QStringLiteral("○"));
    }
};

QTEST_MAIN(TrialWindowTest)
#include "tst_trialwindow.moc"
