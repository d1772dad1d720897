// Speed of one flicker cycle of the trial window, next to the same Qt work on bare Qt widgets.
// The floor is what Qt alone costs; the trial window should stay within 10 % of it.

#include "offscreen.h"

#include "app/sharedstate.h"
#include "platform/clock.h"
#include "platform/fonts.h"
#include "platform/prompts.h"
#include "platform/random.h"
#include "trial/scoring.h"
#include "trial/trialwindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

namespace {

bool showAndWait(QWidget& window, benchmark::State& state) {
    window.show();
    if (QTest::qWaitForWindowExposed(&window))
        return true;
    state.SkipWithError("the window was never exposed");
    return false;
}

void BM_TrialCycle(benchmark::State& state) {
    esp::app::SharedState shared;
    esp::platform::SystemClock clock;
    esp::platform::SystemRandom random;
    esp::platform::MessageBoxPrompts prompts; // never asked: nothing is saved
    esp::trial::TrialWindow window(shared, clock, random, prompts);
    if (!showAndWait(window, state))
        return;
    for (auto _ : state)
        window.runCycle();
    state.SetItemsProcessed(state.iterations());
}

// The trial window's cycle redone with plain Qt widgets placed and styled as the trial window
// places them: the form, the symbol box (Text5), the counter box (Text4) and the reaction-time
// box (Text14) that the 40 ms timer writes. Sizes are the trial window's twips at the same DPI.
class CycleFloor {
public:
    CycleFloor() {
        const qreal dpi = m_form.logicalDpiY();
        const auto px = [dpi](int twips) { return qRound(twips * dpi / 1440); };
        const auto font = [](qreal points) {
            QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
            f.setPointSizeF(points);
            return f;
        };

        m_form.setFont(font(14.25));

        m_reaction = new QLineEdit(&m_form);
        m_reaction->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_reaction->setReadOnly(true);
        m_reaction->setGeometry(px(3900), px(2580), px(855), px(435));

        m_symbol = new QLineEdit(&m_form);
        m_symbol->setAlignment(Qt::AlignCenter);
        m_symbol->setReadOnly(true);
        m_symbol->setFont(font(72));
        m_symbol->setGeometry(px(5280), px(1560), px(1575), px(1590));

        m_counterBox = new QPlainTextEdit(&m_form);
        QTextOption option = m_counterBox->document()->defaultTextOption();
        option.setAlignment(Qt::AlignRight);
        m_counterBox->document()->setDefaultTextOption(option);
        m_counterBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_counterBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_counterBox->setReadOnly(true);
        m_counterBox->setFont(font(12));
        m_counterBox->setGeometry(px(1500), px(4440), px(1230), px(390));

        // The form's client area, grown as the trial window's is by its lowest controls.
        m_form.setFixedSize(px(6975), px(5475));
        m_form.move(px(420), px(2130));

        m_timer.setInterval(esp::trial::kReactionTimerPeriodMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_form, [this] { tick(); });
    }

    QWidget& form() { return m_form; }
    void startTimer() { m_timer.start(); }

    void runCycle() {
        m_counter = m_counter >= esp::trial::kHighestCounter ? 0 : m_counter + 1;
        m_symbol->setText(QStringLiteral("×"));
        esp::trial::symbolPause();
        m_symbol->repaint();
        m_symbol->setText(QStringLiteral("○"));
        esp::trial::symbolPause();
        m_symbol->repaint();
        m_counterBox->setPlainText(QString::number(m_counter));
        m_counterBox->repaint();
        QCoreApplication::processEvents();
    }

private:
    void tick() {
        m_reactionTime += 0.05;
        m_reaction->setText(QString::number(m_reactionTime));
        m_reaction->repaint();
    }

    QWidget m_form;
    QLineEdit* m_symbol;
    QPlainTextEdit* m_counterBox;
    QLineEdit* m_reaction;
    QTimer m_timer;
    int m_counter = 0;
    double m_reactionTime = 0;
};

void BM_CycleFloor(benchmark::State& state) {
    CycleFloor floor;
    if (!showAndWait(floor.form(), state))
        return;
    floor.startTimer();
    for (auto _ : state)
        floor.runCycle();
    state.SetItemsProcessed(state.iterations());
}

// Wall time: the cycle's yield and the timer are part of what a user waits for.
BENCHMARK(BM_TrialCycle)->UseRealTime();
BENCHMARK(BM_CycleFloor)->UseRealTime();

} // namespace

int main(int argc, char* argv[]) {
    useOffscreenPlatformByDefault();
    QApplication application(argc, argv);
    esp::platform::installFontSubstitutes();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
