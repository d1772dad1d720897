// Click spam on the trial window: a few hundred random presses of "Start", "×", "○" and
// "偶然で出る率・超能力度", landing while idle, mid-cycle, between a response and its scoring and
// during the pause after scoring. Whatever the order, every trial must take exactly one response
// and be recorded and tallied exactly once. The same spam is played with the mouse and, for
// "Start", "×" and "○", with their keys pressed in whichever box has the focus.

#include "platform/widgets/fonts.h"
#include "platform/widgets/textbox.h"
#include "run/runmodel.h"
#include "run/trialengine.h"
#include "support/fakes.h"
#include "support/windowplay.h"
#include "windows/trialcontrols.h"
#include "windows/trialwindow.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <random>

using esp::platform::TextBox;
using esp::test::FakeClock;
using esp::test::FakeRandom;
using namespace esp::trial;
using namespace esp::windows;

namespace {

constexpr int kClicks = 400;
constexpr int kMaxGapRounds = 4;
// Settling only answers the open trial and waits out its pause; far more rounds means it hangs.
constexpr int kMaxSettleRounds = 1000;

enum Press { Start, Cross, Circle, Chance };
const char* const kButtons[] = {kStartButton, kCrossButton, kCircleButton, kChanceButton};
const char* const kPressNames[] = {"Start", "x", "o", "chance"};
const Qt::Key kPressKeys[] = {Qt::Key_S, Qt::Key_X, Qt::Key_O};
// Where the focus may be when a key is pressed: boxes that take typing, one that does not, and
// buttons.
const char* const kFocusTargets[] = {kRecordBox,  kCommentBox,  kFileNameBox,
                                     kCounterBox, kStartButton, kCircleButton};

enum class Input { Mouse, Keys };

QString text(QWidget* window, const char* box) {
    return TextBox::of(window->findChild<QWidget*>(QString::fromLatin1(box)))->text();
}

QPushButton* button(QWidget* window, Press press) {
    return window->findChild<QPushButton*>(QString::fromLatin1(kButtons[press]));
}

// Drives the window from posted events only: a round is one pass of the event loop, between the
// engine's cycles, scoring and pause steps, and the next round is always posted before a click is
// made. Alongside, it keeps the record the window should end up with.
class Spammer {
public:
    Spammer(TrialWindow* window, esp::run::TrialEngine& trials, FakeClock& clock,
            FakeRandom& random, uint seed, Input input)
        : m_window(window), m_trials(trials), m_clock(clock), m_random(random), m_seed(seed),
          m_input(input), m_engine(seed) {}

    void post() {
        QTimer::singleShot(0, m_window, [this] { round(); });
    }

    bool m_done = false;
    QString m_failure;
    QString m_expectedRecord; // a triplet per response the window had to take
    int m_begun = 0;          // presses of "Start" that had to begin a trial

private:
    void round() {
        if (m_failure.isEmpty())
            checkState();
        if (m_gap > 0) {
            --m_gap;
            post();
        } else if (m_clicks < kClicks && m_failure.isEmpty()) {
            ++m_clicks;
            if (pick(4) == 0)
                m_clock.m_seconds += pick(6) * 0.1; // cuts a pause short, or ends it outright
            // The draw decides the parity the next trial's counter starts from.
            m_random.m_value = float(m_engine() >> 8) / float(1 << 24);
            m_gap = pick(kMaxGapRounds + 1);
            click(Press(pick(4)));
        } else {
            settle();
        }
    }

    // Answers a trial left open, then waits until the window is idle.
    void settle() {
        if (m_awaiting) {
            click(pick(2) ? Cross : Circle);
        } else if (!m_window->isTrialUnderWay()) {
            m_done = true;
        } else if (++m_settleRounds > kMaxSettleRounds) {
            fail(QStringLiteral("the trial never ends"));
            m_window->close(); // ends the trial
            m_done = true;
        } else {
            post();
        }
    }

    void click(Press press) {
        const bool underWay = m_window->isTrialUnderWay();
        // Where the click lands, for the failure message; "scoring" is between a response and
        // its scoring.
        const bool recorded = text(m_window, kRecordBox).size() == m_expectedRecord.size();
        m_log << QStringLiteral("%1:%2@%3")
                     .arg(m_clicks)
                     .arg(QLatin1String(kPressNames[press]))
                     .arg(QLatin1String(!underWay    ? "idle"
                                        : m_awaiting ? "cycle"
                                        : recorded   ? "pause"
                                                     : "scoring"));
        if (press == Start && !underWay) {
            ++m_begun;
            m_awaiting = true;
        } else if ((press == Cross || press == Circle) && m_awaiting) {
            m_awaiting = false;
            expectResponse(press == Cross ? QStringLiteral("x") : QStringLiteral("o"));
        }
        post();
        if (m_input == Input::Keys && press != Chance) {
            QWidget* focus = m_window->findChild<QWidget*>(
                QString::fromLatin1(kFocusTargets[pick(std::size(kFocusTargets))]));
            focus->setFocus();
            QTest::keyClick(focus, kPressKeys[press], Qt::AltModifier);
        } else {
            QTest::mouseClick(button(m_window, press), Qt::LeftButton);
        }
    }

    // The target is the parity of the counter the cycle shows as it takes the response.
    void expectResponse(const QString& guess) {
        bool ok = false;
        const int counter = text(m_window, kCounterBox).toInt(&ok);
        if (!ok)
            fail(QStringLiteral("no counter shown while a cycle waits"));
        const QString target = counter % 2 ? QStringLiteral("x") : QStringLiteral("o");
        m_expectedRecord += guess + target + (guess == target ? u'○' : u'×');
    }

    // What must hold between any two events, mid-trial included.
    void checkState() {
        const bool underWay = m_window->isTrialUnderWay();
        const QString record = text(m_window, kRecordBox);
        // Scoring follows the response at the next pass, so one triplet may still be on its way.
        const bool scoring = underWay && record.size() + 3 == m_expectedRecord.size() &&
                             m_expectedRecord.startsWith(record);
        if (m_trials.reactionTimerRunning() != m_awaiting)
            fail(QStringLiteral("reaction timer %1 while %2")
                     .arg(m_trials.reactionTimerRunning() ? "running" : "stopped")
                     .arg(m_awaiting ? "a cycle waits" : "no cycle waits"));
        else if (m_awaiting && !underWay)
            fail(QStringLiteral("a cycle waits with no trial under way"));
        else if (m_random.m_reseeds != m_begun)
            fail(QStringLiteral("%1 trials began, %2 expected")
                     .arg(m_random.m_reseeds)
                     .arg(m_begun));
        else if (record != m_expectedRecord && !scoring)
            fail(QStringLiteral("record \"%1\", expected \"%2\"").arg(record, m_expectedRecord));
    }

    void fail(const QString& what) {
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("seed %1, click %2: %3; clicks so far: %4")
                            .arg(m_seed)
                            .arg(m_clicks)
                            .arg(what, m_log.join(u' '));
    }

    int pick(int n) { return int(m_engine() % uint(n)); }

    TrialWindow* m_window;
    esp::run::TrialEngine& m_trials;
    FakeClock& m_clock;
    FakeRandom& m_random;
    uint m_seed;
    Input m_input;
    std::mt19937 m_engine;
    int m_clicks = 0;
    int m_gap = 0;
    int m_settleRounds = 0;
    bool m_awaiting = false; // a trial has begun and has not taken its response yet
    QStringList m_log;
};

} // namespace

Q_DECLARE_METATYPE(Input)

class ClickSpamTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { esp::platform::installFontSubstitutes(); }

    void everyTrialScoredOnce_data() {
        QTest::addColumn<uint>("seed");
        QTest::addColumn<Input>("input");
        QTest::newRow("seed 1") << 1u << Input::Mouse;
        QTest::newRow("seed 20261214") << 20261214u << Input::Mouse;
        QTest::newRow("seed 3141592653") << 3141592653u << Input::Mouse;
        QTest::newRow("keys, seed 1") << 1u << Input::Keys;
        QTest::newRow("keys, seed 20261214") << 20261214u << Input::Keys;
        QTest::newRow("keys, seed 3141592653") << 3141592653u << Input::Keys;
    }

    void everyTrialScoredOnce() {
        QFETCH(uint, seed);
        QFETCH(Input, input);
        FakeClock clock(0.1); // a pause lasts ten rounds unless the spam moves the clock on
        FakeRandom random;
        esp::test::FakePrompts prompts;
        esp::run::RunModel model(clock, random);
        TrialWindow window(model, prompts);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window)); // keys go to the active window

        Spammer spam(&window, model.engine(), clock, random, seed, input);
        spam.post();
        QTRY_VERIFY_WITH_TIMEOUT(spam.m_done, 30000);
        QVERIFY2(spam.m_failure.isEmpty(), qPrintable(spam.m_failure));
        QTRY_VERIFY(!window.isTrialUnderWay());
        QVERIFY(!model.engine().reactionTimerRunning());

        // The window's own boxes agree with each other...
        const QString record = text(&window, kRecordBox);
        const qsizetype trials = record.size() / 3;
        QCOMPARE(record.size(), trials * 3);
        QCOMPARE(model.markHistory().size(), trials);
        int crossHits = 0;
        int circleHits = 0;
        for (qsizetype i = 0; i < trials; ++i) {
            const QString triplet = record.mid(i * 3, 3);
            const QChar guess = triplet[0];
            const QChar target = triplet[1];
            const QString where =
                QStringLiteral("seed %1, triplet %2 \"%3\"").arg(seed).arg(i).arg(triplet);
            QVERIFY2((guess == u'o' || guess == u'x') && (target == u'o' || target == u'x'),
                     qPrintable(where));
            QVERIFY2(triplet[2] == (guess == target ? u'○' : u'×'), qPrintable(where));
            QVERIFY2(model.markHistory()[i] == triplet[2], qPrintable(where));
            crossHits += triplet == QStringLiteral("xx○");
            circleHits += triplet == QStringLiteral("oo○");
        }
        QCOMPARE(text(&window, kTrialCountBox), QString::number(trials));
        QCOMPARE(text(&window, kTotalHitsBox), QString::number(crossHits + circleHits));
        QCOMPARE(text(&window, kCrossHitsBox), QString::number(crossHits));
        QCOMPARE(text(&window, kCircleHitsBox),
                 circleHits ? QString::number(circleHits) : QString());
        // No key typed anything into a box.
        QCOMPARE(text(&window, kCommentBox), QString());
        QCOMPARE(text(&window, kFileNameBox), QString());

        // ...and with the presses the window had to take: each trial that began took exactly
        // the first response pressed in it, and no trial began inside another.
        QVERIFY2(trials > 10,
                 qPrintable(QStringLiteral("seed %1: only %2 trials").arg(seed).arg(trials)));
        QCOMPARE(record, spam.m_expectedRecord);
        QCOMPARE(int(trials), spam.m_begun);
        QCOMPARE(random.m_reseeds, spam.m_begun);

        // Still responsive: an ordinary trial adds one triplet.
        QPushButton* circle = button(&window, Circle);
        esp::test::TrialPlay play;
        play.start = esp::test::clickStart(window);
        play.respond = [circle] { QTest::mouseClick(circle, Qt::LeftButton); };
        QVERIFY(esp::test::playTrial(model.engine(), play));
        QCOMPARE(text(&window, kRecordBox).size(), record.size() + 3);
        QVERIFY(text(&window, kRecordBox).startsWith(record + u'o'));
        QCOMPARE(text(&window, kTrialCountBox), QString::number(trials + 1));
        QCOMPARE(model.markHistory().size(), trials + 1);
        QVERIFY(!window.isTrialUnderWay());
    }
};

QTEST_MAIN(ClickSpamTest)
#include "tst_clickspam.moc"
