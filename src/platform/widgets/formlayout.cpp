#include "platform/widgets/formlayout.h"

#include "platform/twips.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/onscreen.h"
#include "platform/widgets/picturebox.h"
#include "platform/widgets/textbox.h"
#include "platform/widgets/textview.h"
#include "platform/widgets/wrappingbutton.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace esp::platform {
namespace {

Qt::Alignment horizontalAlignment(unsigned flags) {
    if (flags & AlignRight)
        return Qt::AlignRight;
    if (flags & AlignCenter)
        return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

// While the user edits the box the cursor stays where they put it; at any other time the end of
// the text is in view, whatever set it.
void showEndWithTooltip(QLineEdit* box) {
    const auto showEnd = [box] {
        if (!box->hasFocus() && box->cursorPosition() != box->text().size())
            box->setCursorPosition(int(box->text().size()));
    };
    QObject::connect(box, &QLineEdit::textChanged, box, [box] { box->setToolTip(box->text()); });
    QObject::connect(box, &QLineEdit::cursorPositionChanged, box, showEnd);
    QObject::connect(box, &QLineEdit::editingFinished, box, showEnd);
}

// A box that only shows a figure is reached with the mouse, not with Tab, and once the user has
// looked through it, it shows the figure's start again (a long number keeps its leading digits
// in view).
class ShowsStartWhenLeft : public QObject {
public:
    explicit ShowsStartWhenLeft(QWidget* box) : QObject(box) {
        box->setFocusPolicy(Qt::ClickFocus);
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            if (auto* line = qobject_cast<QLineEdit*>(watched))
                line->setCursorPosition(0);
            else if (auto* memo = qobject_cast<QPlainTextEdit*>(watched))
                memo->moveCursor(QTextCursor::Start);
        }
        return false;
    }
};

QWidget* createControl(const ControlSpec& row, QWidget* parent) {
    const QString caption = QString::fromUtf8(row.caption);
    const Qt::Alignment align = horizontalAlignment(row.flags);
    switch (row.kind) {
    case ControlKind::Label: {
        auto* label = new QLabel(caption, parent);
        label->setAlignment(align | Qt::AlignTop);
        label->setWordWrap(true);
        return label;
    }
    case ControlKind::Button:
        return new WrappingButton(caption, parent);
    case ControlKind::LineBox: {
        auto* box = new LineTextBox(parent);
        box->setAlignment(align | Qt::AlignVCenter);
        box->setReadOnly(row.flags & ReadOnly);
        if (row.flags & ShowsEnd)
            showEndWithTooltip(box);
        box->setKeepsLooks(row.flags & FewTexts);
        return box;
    }
    case ControlKind::MemoBox: {
        auto* box = new MemoTextBox(parent);
        box->setAlignment(align);
        box->setReadOnly(row.flags & ReadOnly);
        if (row.flags & ReadOnly) {
            // The boxes the program writes hold numbers. One too wide for its box must keep its
            // leading digits in view, as in a single-line box: Qt would break
            // "0.0900507304707997" after "0." and hide all its digits on a second line.
            box->setWordWrapMode(QTextOption::WrapAnywhere);
            // A text cursor shows where the focus is, and lets the keys select.
            box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
        if (row.flags & VScroll)
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Tab moves on to the next control, as in the single-line boxes: a tab character is
        // invisible here, traps the focus and would end up in the file.
        box->setTabChangesFocus(true);
        return box;
    }
    case ControlKind::TextView: {
        auto* view = new TextView(parent);
        view->setAlignment(align);
        if (row.flags & VScroll)
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return view;
    }
    case ControlKind::Picture:
        return new PictureBox(parent);
    }
    return nullptr;
}

// Tab visits the controls as they are read on the form: row by row from the top, left to right
// within a row. A control's row is where its middle lies, so a taller control beside a shorter
// one on the same line counts as on that line.
void chainTabOrder(const QList<QWidget*>& controls) {
    QList<QWidget*> order;
    for (QWidget* control : controls) {
        if (control->focusPolicy() & Qt::TabFocus)
            order << control;
    }
    std::stable_sort(order.begin(), order.end(), [](const QWidget* a, const QWidget* b) {
        const int aMiddle = a->y() * 2 + a->height();
        const int bMiddle = b->y() * 2 + b->height();
        if (aMiddle != bMiddle)
            return aMiddle < bMiddle;
        return a->x() < b->x();
    });
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

template <typename Control>
Control* checked(Control* control, const QString& name, const char* kind) {
    if (!control)
        qFatal("The form has no %s named \"%s\"", kind, qPrintable(name));
    return control;
}

} // namespace

QWidget* FormControls::widget(const QString& name) const {
    return checked(m_widgets.value(name), name, "control");
}

TextBox* FormControls::box(const QString& name) const {
    return checked(TextBox::of(m_widgets.value(name)), name, "text box");
}

QPushButton* FormControls::button(const QString& name) const {
    return checked(qobject_cast<QPushButton*>(m_widgets.value(name)), name, "button");
}

QLabel* FormControls::label(const QString& name) const {
    return checked(qobject_cast<QLabel*>(m_widgets.value(name)), name, "label");
}

PictureBox* FormControls::picture(const QString& name) const {
    return checked(dynamic_cast<PictureBox*>(m_widgets.value(name)), name, "picture box");
}

FormControls buildForm(QWidget* form, const FormSpec& layout,
                       std::span<const ControlSpec> controls) {
    const qreal dpi = form->logicalDpiY();
    form->setObjectName(QString::fromUtf8(layout.name));
    form->setWindowTitle(QString::fromUtf8(layout.caption));
    if (layout.fontPoints > 0)
        form->setFont(formFont(layout.fontPoints));

    FormControls built;
    QList<QWidget*> created;
    QSize client = twipsToPixels(QRect(0, 0, layout.width, layout.height), dpi).size();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        QWidget* control = createControl(*it, form);
        control->setObjectName(QString::fromUtf8(it->name));
        if (it->flags & ShowsFigure)
            new ShowsStartWhenLeft(control);
        if (it->fontPoints > 0)
            control->setFont(formFont(it->fontPoints));
        if (it->background != 0) {
            QPalette palette = control->palette();
            palette.setColor(QPalette::Button, QColor::fromRgb(it->background));
            palette.setColor(control->backgroundRole(), QColor::fromRgb(it->background));
            control->setPalette(palette);
        }
        // A selection would paint the box in the selection colour: there is never one.
        if (auto* line = qobject_cast<QLineEdit*>(control); line && (it->flags & NoHighlight))
            QObject::connect(line, &QLineEdit::selectionChanged, line, &QLineEdit::deselect);
        const QRect rect = twipsToPixels(QRect(it->left, it->top, it->width, it->height), dpi);
        control->setGeometry(rect);
        client = client.expandedTo(QSize(rect.right() + 1, rect.bottom() + 1));
        built.add(control->objectName(), control);
        created << control;
    }
    chainTabOrder(created);
    form->setFixedSize(client);
    form->move(twipsToPixels(layout.left, dpi), twipsToPixels(layout.top, dpi));
    // Where it is drawn to be, unless that would put it off the screen.
    if (form->isWindow())
        keepShownOnScreen(form);
    return built;
}

} // namespace esp::platform
