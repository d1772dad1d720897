#pragma once

#include "run/outcomes.h"

#include <QWidget>

#include <array>

namespace esp::run {
class RunModel;
}

namespace esp::windows {

class NoticeLine;

// The trial window's status lines: trouble with the journal or the lab server, shown below the
// form without stopping anyone. Each outage is one notice when it begins (the line appears and
// the window asks the desktop for attention once) and one when it ends (the line says so, with
// the times, and stays). Hovering over a line or pressing it gives the whole reason in Japanese.
// The window grows by the lines shown, and only while any is.
class TrialNotices : public QWidget {
    Q_OBJECT

public:
    // Placed at the bottom of `window`, whose form is already built.
    TrialNotices(run::RunModel& model, QWidget* window);

    // The line of each sink (object names "JournalNotice" and "LabNotice"), what it says, and
    // the reason hovering or pressing gives; empty while it has nothing to say.
    QWidget* line(run::Outage::Sink sink) const;
    QString headline(run::Outage::Sink sink) const;
    QString reason(run::Outage::Sink sink) const;

signals:
    // A notice appeared: an outage began or ended. Not for a change of cause meanwhile.
    void noticed(run::Outage::Sink sink);

private:
    void showOutage(run::Outage::Sink sink);
    void place();

    run::RunModel& m_model;
    QWidget* m_window;
    int m_formHeight;
    std::array<NoticeLine*, 2> m_lines{};
};

} // namespace esp::windows
