#pragma once

#include "platform/widgets/formlayout.h"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <span>

class QPainter;

namespace esp::platform {
class FileChooser;
class PictureBox;
class PrintTarget;
class Prompts;
class TextBox;
} // namespace esp::platform
namespace esp::run {
class RunModel;
}

namespace esp::windows {

// Layout of the graph window, in twips.
const platform::FormSpec& graphFormSpec();
std::span<const platform::ControlSpec> graphControlSpecs();

// The graph window "印刷": a view of the results file the run shows, its name, its text and the
// walk of its record's hits and misses. The walk is always that of the file whose text is shown.
// "別のファイル" asks the run to show another file; "印刷" prints the window.
class GraphWindow : public QWidget {
    Q_OBJECT

public:
    GraphWindow(run::RunModel& model, platform::Prompts& prompts, platform::FileChooser& chooser,
                platform::PrintTarget& printer, QWidget* parent = nullptr);

    // Brings the window up, in front.
    void showInFront();

    // The printout: the window as it shows, plot included, as large as fits on the page.
    void paintPrintout(QPainter& painter, const QRectF& page);

    // The points plotted now.
    const QList<float>& walk() const { return m_walk; }

private:
    void showFile();
    void openOtherFile();
    void print();

    run::RunModel& m_model;
    platform::Prompts& m_prompts;
    platform::FileChooser& m_chooser;
    platform::PrintTarget& m_printer;

    platform::FormControls m_controls;
    platform::TextBox* m_fileTextBox; // Text1
    platform::TextBox* m_fileNameBox; // Text2
    platform::PictureBox* m_picture;  // Picture1

    QList<float> m_walk;
};

} // namespace esp::windows
