#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QWidget>

#include <span>

class QLabel;
class QPushButton;

namespace esp::platform {

class PictureBox;
class TextBox;

// MemoBox: a multi-line box for what the user types; TextView: a read-only view of a text of any
// size (a results file, the record of a run).
enum class ControlKind { Label, Button, LineBox, MemoBox, TextView, Picture };

enum ControlFlag : unsigned {
    NoFlags = 0,
    AlignRight = 1u << 0,
    AlignCenter = 1u << 1,
    VScroll = 1u << 2,     // memo box with a vertical scroll bar
    ReadOnly = 1u << 3,    // the program writes it; the user may select and copy, not type
    ShowsEnd = 1u << 4,    // single-line box for a file name: shows the end of a long name, where
                           // the file's own name is, and the whole name as its tooltip
    FewTexts = 1u << 5,    // single-line box that flips among a few texts as fast as it can: each
                           // is drawn once and shown again from that picture
    ShowsFigure = 1u << 6, // read-only box that only shows a figure: out of the Tab order, still
                           // selectable with the mouse, and back at the figure's start once it
                           // loses the focus
    NoHighlight = 1u << 7, // single-line box that never holds a selection, so never shows one
};

// One fixed-position control: rectangle in twips, font in points (0: the window's own font).
struct ControlSpec {
    const char* name;
    ControlKind kind;
    const char* caption; // UTF-8; empty for boxes
    int left, top, width, height;
    qreal fontPoints;
    unsigned flags;
    QRgb background = 0; // 0: the style's own colour
};

// A window: position and client size in twips, caption, and its own font in points.
struct FormSpec {
    const char* name;
    const char* caption;
    int left, top, width, height;
    qreal fontPoints;
};

// The controls of a built window, by name. Asking for a name the window does not have, or for
// the wrong kind of control, is a programming error: it stops the program with the name.
class FormControls {
public:
    QWidget* widget(const QString& name) const;
    TextBox* box(const QString& name) const;
    QPushButton* button(const QString& name) const;
    QLabel* label(const QString& name) const;
    PictureBox* picture(const QString& name) const;

    void add(const QString& name, QWidget* widget) { m_widgets.insert(name, widget); }

private:
    QHash<QString, QWidget*> m_widgets;
};

// Creates the controls of the table as children of the form and places them. Controls are
// stacked in reverse table order (the first row ends on top). The client area is the form's
// size, grown just enough to hold any control that would stick out of it. A form that is a
// window goes where the table puts it, moved as little as needed to stay on the screen.
FormControls buildForm(QWidget* form, const FormSpec& layout,
                       std::span<const ControlSpec> controls);

} // namespace esp::platform
