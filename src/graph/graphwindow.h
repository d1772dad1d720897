#pragma once

#include "graph/walk.h"
#include "platform/widgets/formlayout.h"

#include <QList>
#include <QWidget>

namespace esp::results {
struct Session;
}
namespace esp::platform {
class FileChooser;
class PictureBox;
class PrintTarget;
class Prompts;
class TextBox;
} // namespace esp::platform

namespace esp::graph {

// Layout of the graph window, in twips.
const platform::FormSpec& graphFormSpec();
std::span<const platform::ControlSpec> graphControlSpecs();

// The graph window "印刷": the text of a results file, its name, and the walk of its hits and
// misses. "別のファイル" shows another results file; "印刷" prints the window.
class GraphWindow : public QWidget {
    Q_OBJECT

public:
    GraphWindow(results::Session& session, platform::Prompts& prompts,
                platform::FileChooser& chooser, platform::PrintTarget& printer,
                QWidget* parent = nullptr);

    // Brings the window up. The first time, and again after it has been closed, the load step
    // reads the results file and plots; otherwise the window shows what it showed.
    void showLoaded();

    // Shows the results file `path` as "別のファイル" does (blue boxes; its marks become the
    // run's history) and brings the window up. A file that cannot be read is explained in a
    // message, as for "別のファイル", and the window stays as it was, hidden if it was.
    bool showFile(const QString& path);

    // The printout: the window as it shows, plot included, as large as fits on the page.
    void paintPrintout(QPainter& painter, const QRectF& page);

    // The points plotted now.
    const QList<float>& walk() const { return m_walk; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void load();
    void openOtherFile();
    bool openFile(const QString& path);
    void print();
    // Shows a file's text, with a note when it holds no record; returns its marks.
    QString showFileText(const QString& text);
    void showFileName(const QString& path);
    void plot(const QString& marks, StepPrecision precision, const QColor& fill);

    results::Session& m_session;
    platform::Prompts& m_prompts;
    platform::FileChooser& m_chooser;
    platform::PrintTarget& m_printer;

    platform::FormControls m_controls;
    platform::TextBox* m_fileTextBox; // Text1
    platform::TextBox* m_fileNameBox; // Text2
    platform::PictureBox* m_picture;  // Picture1

    bool m_loaded = false;
    QList<float> m_walk;
};

} // namespace esp::graph
