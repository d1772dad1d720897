#pragma once

#include "platform/widgets/formlayout.h"

#include <QWidget>

class QPushButton;

namespace esp::platform {
class Prompts;
class TextBox;
} // namespace esp::platform
namespace esp::run {
class RunModel;
}

namespace esp::windows {

// Layout of the details window, in twips.
const platform::FormSpec& detailsFormSpec();
std::span<const platform::ControlSpec> detailsControlSpecs();

// The details window: the subject's name and birth date, the date and time of the experiment.
// A view of the run's subject details: what is typed goes to the run as it is typed, and "次"
// asks the run to append them to the results file it saved.
class DetailsWindow : public QWidget {
    Q_OBJECT

public:
    DetailsWindow(run::RunModel& model, platform::Prompts& prompts, QWidget* parent = nullptr);

    // Brings the window up after a save, ready for a name, with the current date and time.
    void showForNextSubject();

private:
    void showDetails();
    void next();

    run::RunModel& m_model;
    platform::Prompts& m_prompts;

    platform::FormControls m_controls;
    platform::TextBox* m_nameBox;      // Text1
    platform::TextBox* m_birthDateBox; // Text2
    platform::TextBox* m_dateBox;      // Text3
    platform::TextBox* m_timeBox;      // Text5
    QPushButton* m_nextButton;         // Command1
};

} // namespace esp::windows
