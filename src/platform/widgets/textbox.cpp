#include "platform/widgets/textbox.h"

#include <QApplication>
#include <QBackingStore>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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
    textArea()->repaint();
}

void TextBox::widgetChanged() {
    if (!m_assigning)
        runStepIfChanged();
}

void TextBox::setChangeStep(Step step) {
    m_step = std::move(step);
    // Changes are counted from the text the box holds when its step is given.
    m_seen = m_step ? text() : QString();
}

void TextBox::runStepIfChanged() {
    // A box without a step keeps no copy of its text (which may be megabytes).
    if (!m_step)
        return;
    QString now = text();
    if (now == m_seen)
        return;
    m_seen = std::move(now);
    m_step();
}

LineTextBox::LineTextBox(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] { widgetChanged(); });
}

void LineTextBox::assign(const QString& text, const QString&) {
    // Like a classic edit box, text the program sets is shown from its start: a long number
    // keeps its leading digits in view.
    QLineEdit::setText(text);
    setCursorPosition(0);
}

void LineTextBox::setKeepsLooks(bool keeps) {
    m_keepsLooks = keeps;
    m_looks.clear();
}

bool LineTextBox::atRest() const {
    return !hasFocus() && !hasSelectedText();
}

const LineTextBox::Look* LineTextBox::keptLook() const {
    const auto kept = m_looks.constFind(QLineEdit::text());
    if (kept == m_looks.constEnd() || kept->image.isNull() || kept->hovered != underMouse() ||
        kept->image.size() != size() * devicePixelRatioF())
        return nullptr;
    return &*kept;
}

void LineTextBox::paintEvent(QPaintEvent* event) {
    m_lastPaintKept = false;
    if (!m_keepsLooks || !atRest()) {
        QLineEdit::paintEvent(event);
        return;
    }
    if (const Look* look = keptLook()) {
        QPainter painter(this);
        painter.drawImage(0, 0, look->image);
        m_lastPaintKept = true;
        return;
    }
    QLineEdit::paintEvent(event);
    keepLook(event->region());
}

void LineTextBox::keepLook(const QRegion& painted) {
    // The picture is the very pixels Qt has just put on screen for the box, ground and all,
    // read back from the window's backing store. A picture drawn apart (QWidget::render) would
    // not do: Qt's antialiasing of a large glyph there differs from its drawing on screen.
    // Which of its ways Qt takes also depends on what it drew before: a drawing is kept only
    // once two drawings in a row came out the same.
    const QString current = QLineEdit::text();
    Look& look = m_looks[current];
    if (look.hovered != underMouse())
        look.candidate = QImage();
    look.hovered = underMouse();
    if (!(QRegion(rect()) - painted).isEmpty())
        return;
    QBackingStore* store = window()->backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image)
        return;
    const auto* screen = static_cast<const QImage*>(store->paintDevice());
    const qreal ratio = devicePixelRatioF();
    const QRect area(mapTo(window(), QPoint(0, 0)) * ratio, size() * ratio);
    if (!screen->rect().contains(area))
        return;
    constexpr qsizetype kMostLooks = 8; // the symbol box shows two texts, and the empty one
    if (m_looks.size() > kMostLooks) {
        m_looks.clear();
        return;
    }
    QImage drawn = screen->copy(area);
    drawn.setDevicePixelRatio(ratio);
    if (drawn == look.candidate)
        look.image = std::move(drawn);
    else
        look.candidate = std::move(drawn);
}

void LineTextBox::changeEvent(QEvent* event) {
    // Font, palette, style, enabled and active state all change the look.
    QLineEdit::changeEvent(event);
    m_looks.clear();
}

void LineTextBox::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    m_looks.clear();
}

MemoTextBox::MemoTextBox(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { widgetChanged(); });
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { keepWithinLimit(position, added); });
}

void MemoTextBox::keepWithinLimit(int position, int added) {
    const int excess = document()->characterCount() - 1 - kMostTyped;
    if (assigning() || excess <= 0 || added <= 0)
        return;
    QTextCursor cursor(document());
    cursor.setPosition(position + added - std::min(excess, added));
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QApplication::beep();
}

void MemoTextBox::insertFromMimeData(const QMimeData* source) {
    // A long paste is cut to what fits before Qt lays it out, not after.
    const QTextCursor cursor = textCursor();
    const int kept =
        document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
    const int room = std::max(0, kMostTyped - kept);
    if (isReadOnly() || !source->hasText() || source->text().size() <= room) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QMimeData fitting;
    fitting.setText(source->text().left(room));
    QPlainTextEdit::insertFromMimeData(&fitting);
    QApplication::beep();
}

QWidget* MemoTextBox::textArea() {
    // Without scroll bars a new text changes nothing outside the viewport: the frame around it
    // need not be drawn again with it.
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
        horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
        return viewport();
    return this;
}

bool MemoTextBox::replaceShortLine(const QString& text) {
    // setPlainText rebuilds the whole document, which costs several times more than the text
    // of one short line: the counter box is written every cycle. The swap is only made where it
    // ends as setPlainText would: one line, cursor at the start, nothing selected, no scrolling.
    const auto oneShortLine = [](const QString& line) {
        return !line.isEmpty() && line.size() < 1'024 &&
               std::none_of(line.begin(), line.end(), [](QChar c) {
                   return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator ||
                          c == QChar::LineSeparator;
               });
    };
    const QTextCursor shown = textCursor();
    if (document()->blockCount() != 1 || shown.position() != 0 || shown.hasSelection() ||
        verticalScrollBar()->value() != 0 || !oneShortLine(text))
        return false;
    const int oldLength = document()->characterCount() - 1;
    if (oldLength == 0)
        return false;
    // The new text goes in after the old, which is then removed: the box's own cursor at the
    // start stays there. One edit block: one change signal, never an empty box in between.
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false); // a program assignment is not the user's to undo
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    cursor.setPosition(0);
    cursor.setPosition(oldLength, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    document()->setUndoRedoEnabled(undo);
    return true;
}

void MemoTextBox::assign(const QString& text, const QString& old) {
    if (!old.isEmpty() && !text.startsWith(old) && replaceShortLine(text))
        return;
    if (old.isEmpty() || !text.startsWith(old)) {
        setPlainText(text);
        return;
    }
    // Inserting only the tail spares laying out the whole text again. Like setPlainText, a
    // program assignment is not something the user can undo.
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text.mid(old.size()));
    document()->setUndoRedoEnabled(undo);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void MemoTextBox::setAlignment(Qt::Alignment alignment) {
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(alignment);
    document()->setDefaultTextOption(option);
}

} // namespace esp::platform
