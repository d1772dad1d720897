#pragma once

// One trial in a real trial window, played through the one playTrial() with the window's own
// buttons.

#include "platform/widgets/textbox.h"
#include "support/trialplay.h"
#include "windows/trialcontrols.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <memory>

namespace esp::test {

inline QPushButton* trialButton(QWidget& trialWindow, const char* name) {
    return trialWindow.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Clicks "Start" in the window.
inline std::function<void()> clickStart(QWidget& trialWindow) {
    QPushButton* start = trialButton(trialWindow, windows::kStartButton);
    return [start] { QTest::mouseClick(start, Qt::LeftButton); };
}

// The cycles that change the window's counter box to a number of the given parity, as a subject
// watching the box sees them: a new trial whose first counter is the one the box still shows
// from the last trial changes nothing there.
inline std::function<bool(qint16)> counterBoxTurnsOdd(QWidget& trialWindow, bool odd) {
    platform::TextBox* box = platform::TextBox::of(
        trialWindow.findChild<QWidget*>(QString::fromLatin1(windows::kCounterBox)));
    auto shown = std::make_shared<QString>(box->text());
    return [box, shown, odd](qint16) {
        const QString now = box->text();
        const bool changed = now != *shown;
        *shown = now;
        return changed && (now.toInt() % 2 == 1) == odd;
    };
}

// "Start" clicked, then `response` (kCircleButton, kCrossButton) clicked in the first cycle that
// turns the counter box odd (a "x" target) or even (an "o" target).
inline bool playTrial(QWidget& trialWindow, run::TrialEngine& engine, const char* response,
                      bool odd) {
    QPushButton* button = trialButton(trialWindow, response);
    TrialPlay play;
    play.start = clickStart(trialWindow);
    play.respond = [button] { QTest::mouseClick(button, Qt::LeftButton); };
    play.respondAt = counterBoxTurnsOdd(trialWindow, odd);
    return playTrial(engine, play);
}

} // namespace esp::test
