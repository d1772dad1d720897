#pragma once

#include "platform/widgets/formlayout.h"

#include <QWidget>

class QPushButton;

namespace esp::platform {
class Clock;
class Prompts;
class TextBox;
} // namespace esp::platform

namespace esp::results {

struct Session;

// Layout of the details window, in twips.
const platform::FormSpec& detailsFormSpec();
std::span<const platform::ControlSpec> detailsControlSpecs();

// The details window: the subject's name and birth date, the date and time of the experiment.
// "次" appends them to the results file. It is also the start-up window: its load step brings
// up the trial window and hides itself until a save shows it.
class DetailsWindow : public QWidget {
    Q_OBJECT

public:
    DetailsWindow(Session& session, platform::Clock& clock, platform::Prompts& prompts,
                  QWidget* parent = nullptr);

    // Start-up: asks for the trial window, hides this one, fills in the date and the time.
    void load();

    // Brings the window up again after a save, ready for a name, with the current date and time.
    void showForNextSubject();

signals:
    void trialWindowRequested();
    void graphWindowRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCurrentDateAndTime();
    void keepTimeCurrent();
    void next();

    results::Session& m_session;
    platform::Clock& m_clock;
    platform::Prompts& m_prompts;

    platform::FormControls m_controls;
    platform::TextBox* m_nameBox;      // Text1
    platform::TextBox* m_birthDateBox; // Text2
    platform::TextBox* m_dateBox;      // Text3
    platform::TextBox* m_timeBox;      // Text5
    QPushButton* m_nextButton;         // Command1
};

} // namespace esp::results
