#include "platform/widgets/textbox.h"

#include "platform/widgets/yield.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace esp::platform {

void TextBox::setText(const QString& text) {
    const QString current = this->text();
    if (text == current)
        return;
    m_assigning = true;
    assign(text, current);
    m_assigning = false;
    runStepIfChanged();
}

void TextBox::repaint() {
    repaintNow(widget());
}

void TextBox::widgetChanged() {
    if (!m_assigning)
        runStepIfChanged();
}

void TextBox::runStepIfChanged() {
    QString now = text();
    if (now == m_seen)
        return;
    m_seen = std::move(now);
    if (m_step)
        m_step();
}

LineTextBox::LineTextBox(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] { widgetChanged(); });
}

MemoTextBox::MemoTextBox(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { widgetChanged(); });
}

void MemoTextBox::assign(const QString& text, const QString& old) {
    if (old.isEmpty() || !text.startsWith(old)) {
        setPlainText(text);
        return;
    }
    // Inserting only the tail spares re-laying out the whole text. Like setPlainText, a
    // program assignment is not something the user can undo.
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text.mid(old.size()));
    document()->setUndoRedoEnabled(true);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void MemoTextBox::setAlignment(Qt::Alignment alignment) {
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(alignment);
    document()->setDefaultTextOption(option);
}

} // namespace esp::platform
