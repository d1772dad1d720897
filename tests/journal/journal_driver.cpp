// Plays trial after trial in a real trial window (offscreen), journaling into the folder named on
// the command line, and prints each trial's number once it has been scored and its pause is
// over. It never stops by itself: the journal test kills it.

#include "journal/journalwriter.h"
#include "platform/widgets/fonts.h"
#include "run/runmodel.h"
#include "support/fakes.h"
#include "support/trialplay.h"
#include "windows/trialcontrols.h"
#include "windows/trialwindow.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: journal_driver FOLDER\n");
        return 2;
    }
    esp::platform::installFontSubstitutes();

    esp::test::FakeClock clock(0.3); // a pause lasts a few reads
    esp::test::FakeRandom random;
    esp::test::FakePrompts prompts;
    esp::journal::JournalWriter journal(QString::fromLocal8Bit(argv[1]), clock.now());
    esp::run::RunModel model(clock, random, &journal, QStringLiteral("run1"));
    esp::windows::TrialWindow window(model, prompts);
    window.show();

    auto* start = window.findChild<QPushButton*>(esp::windows::kStartButton);
    auto* cross = window.findChild<QPushButton*>(esp::windows::kCrossButton);
    auto* circle = window.findChild<QPushButton*>(esp::windows::kCircleButton);
    int trials = 0;
    std::function<void()> playOne = [&] {
        QPushButton* response = trials % 3 == 0 ? cross : circle;
        random.m_value = trials % 2 ? 0.7f : 0.2f;
        esp::test::TrialPlay play;
        play.start = [start] { start->click(); };
        play.respond = [response] { response->click(); };
        esp::test::playTrial(model.engine(), play); // scored, and its pause over
        // Reported once the journal holds it: the run's row and the trials so far.
        const auto failing = [&] {
            return model.outage(esp::run::Outage::Sink::Journal).has_value();
        };
        while (journal.written() < trials + 2 && !failing())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (failing()) {
            std::fprintf(stderr, "the journal could not be written (errno %d)\n",
                         model.outage(esp::run::Outage::Sink::Journal)->journalError);
            QCoreApplication::exit(1);
            return;
        }
        std::printf("%d\n", ++trials);
        std::fflush(stdout);
        QTimer::singleShot(0, &window, playOne);
    };
    QTimer::singleShot(0, &window, playOne);
    return application.exec();
}
