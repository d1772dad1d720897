#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace esp::test {

// Where a label's or a button's caption is drawn, in the control's own coordinates, as the
// control lays it out: wrapped at the width it has, labels from the top, button captions centred
// in the button's content area. `room` receives that area.
// With a non-empty `*room` on entry, the caption is laid out in that area instead.
inline QRect captionRect(QWidget* control, QRect* room) {
    const QFontMetrics metrics(control->font());
    const bool given = room->isValid();
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (!given)
            *room = label->contentsRect();
        return metrics.boundingRect(*room, int(label->alignment()) | Qt::TextWordWrap,
                                    label->text());
    }
    auto* button = qobject_cast<QPushButton*>(control);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (!given)
        *room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return metrics.boundingRect(*room, Qt::AlignCenter | Qt::TextWordWrap, button->text());
}

// Every way the captions of `window`'s labels and buttons fail to show whole, one line each:
// a caption larger than its control (cut off), or one that would be cut were it drawn `margin`
// pixels wider; a caption drawn outside the window or within `margin` pixels of its edge; a
// caption touching another control (less than `gap` pixels from it).
inline QStringList captionProblems(QWidget* window, int margin = 2, int gap = 1) {
    QStringList problems;
    QList<QWidget*> controls;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QLabel*>(child) || qobject_cast<QPushButton*>(child))
            controls << child;
    const QRect inside = window->rect().adjusted(margin, margin, -margin, -margin);
    for (QWidget* control : controls) {
        QRect room;
        const QRect text = captionRect(control, &room);
        const QString name = control->objectName();
        const auto size = [](const QRect& r) {
            return QStringLiteral("%1×%2").arg(r.width()).arg(r.height());
        };
        if (text.width() > room.width() || text.height() > room.height())
            problems
                << QStringLiteral("%1: caption needs %2, has %3").arg(name, size(text), size(room));
        // The label's own layout (a text document) must agree.
        if (auto* label = qobject_cast<QLabel*>(control);
            label && label->heightForWidth(label->width()) > label->height())
            problems << QStringLiteral("%1: the label lays its caption out %2 pixels high, has %3")
                            .arg(name)
                            .arg(label->heightForWidth(label->width()))
                            .arg(label->height());
        // A caption that only just fits on its lines is cut on a screen that draws it a pixel
        // or two wider: its last character wraps onto a line there is no room for.
        QRect narrower = room.adjusted(0, 0, -margin, 0);
        const QRect rewrapped = captionRect(control, &narrower);
        if (rewrapped.height() > room.height())
            problems << QStringLiteral("%1: caption needs %2 with %3 pixels less width, has %4")
                            .arg(name, size(rewrapped))
                            .arg(margin)
                            .arg(size(room));
        const QRect drawn = text.intersected(room).translated(control->pos());
        if (!inside.contains(drawn))
            problems << QStringLiteral("%1: caption at (%2,%3 %4) reaches the window's edge")
                            .arg(name)
                            .arg(drawn.x())
                            .arg(drawn.y())
                            .arg(size(drawn));
        for (QWidget* other : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == control || !other->isVisibleTo(window))
                continue;
            if (drawn.adjusted(-gap, -gap, gap, gap).intersects(other->geometry()))
                problems << QStringLiteral("%1: caption at (%2,%3 %4) crowds %5")
                                .arg(name)
                                .arg(drawn.x())
                                .arg(drawn.y())
                                .arg(size(drawn), other->objectName());
        }
    }
    return problems;
}

} // namespace esp::test
