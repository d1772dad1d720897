#include "platform/widgets/textbox.h"

#include "platform/widgets/yield.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <unordered_map>
#include <vector>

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
    repaintNow(textArea());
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

namespace {

// Paragraphs shorter than this are left to Qt whole: wrapping them takes Qt milliseconds, and
// no record a subject types in one sitting comes near it.
constexpr qsizetype kLongParagraph = 20'000;
// Only runs without a break opportunity this long are cut.
constexpr qsizetype kLongRun = 1'024;
// A cut every this many lines: few enough blocks that Qt's bookkeeping of each (a few hundred
// bytes) stays small next to the text, short enough that a block is laid out at once.
constexpr int kLinesPerBlock = 16;
// The user state of a block that continues the paragraph of the block before it.
constexpr int kCut = 0x43555421;

bool endsParagraph(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// What QTextDocument::toPlainText() makes of a character of the document.
QChar plainCharacter(QChar c) {
    switch (c.unicode()) {
    case 0xFDD0: // frame start and end marks
    case 0xFDD1:
    case QChar::ParagraphSeparator:
    case QChar::LineSeparator:
        return u'\n';
    case QChar::Nbsp:
        return u' ';
    default:
        return c;
    }
}

// Advances of the characters that can be cut, measured once per character.
class Advances {
public:
    explicit Advances(const QFont& font) : m_metrics(font) {}

    // The advance and the overhang past it of a plain character the font has; false for
    // anything else (spaces, marks, controls, surrogates, characters from a fallback font).
    bool measure(QChar c, double& advance, double& overhang) {
        Glyph& glyph = m_glyphs[c.unicode()];
        if (!glyph.known) {
            glyph.known = true;
            const QChar::Category category = c.category();
            glyph.plain = !c.isSurrogate() && !c.isSpace() && category != QChar::Mark_NonSpacing &&
                          category != QChar::Mark_SpacingCombining &&
                          category != QChar::Mark_Enclosing && category != QChar::Other_Control &&
                          category != QChar::Other_Format && m_metrics.inFont(c);
            if (glyph.plain) {
                glyph.advance = m_metrics.horizontalAdvance(c);
                // Qt keeps a glyph's ink that sticks out to the right inside the line.
                glyph.overhang = std::max(0.0, -m_metrics.rightBearing(c));
            }
        }
        advance = glyph.advance;
        overhang = glyph.overhang;
        return glyph.plain;
    }

private:
    struct Glyph {
        bool known = false;
        bool plain = false;
        double advance = 0;
        double overhang = 0;
    };
    QFontMetricsF m_metrics;
    std::unordered_map<char16_t, Glyph> m_glyphs;
};

} // namespace

namespace {

// Cuts in the long runs without a break opportunity, worked out from the characters' advances.
QList<qsizetype> runCuts(QStringView paragraph, const QFont& font, qreal width) {
    QList<qsizetype> cuts;
    Advances advances(font);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, paragraph.data(), paragraph.size());
    qsizetype runStart = 0;
    for (qsizetype runEnd = breaks.toNextBoundary(); runEnd > 0;
         runStart = runEnd, runEnd = breaks.toNextBoundary()) {
        if (runEnd - runStart < kLongRun)
            continue;
        // A run wider than a line starts a line of its own, and Qt fills each line of it with
        // as many characters as fit. Only the lines that the run alone overfills are cut: the
        // last one goes on with what follows the run, and stays Qt's to wrap.
        const qsizetype before = cuts.size();
        qsizetype lineStart = runStart;
        int line = 0;
        double used = 0;
        for (qsizetype i = runStart; i < runEnd; ++i) {
            double advance, overhang;
            if (!advances.measure(paragraph[i], advance, overhang))
                break;
            if (i > lineStart && used + advance + overhang > width) {
                if (++line % kLinesPerBlock == 0)
                    cuts.append(i);
                lineStart = i;
                used = 0;
            }
            used += advance;
        }
        if (cuts.size() > before && runStart > 0 && (before == 0 || cuts[before - 1] < runStart))
            cuts.insert(before, runStart);
    }
    return cuts;
}

// Cuts in [from, to) of `paragraph`, where `from` starts a line, as Qt itself wraps it: laid out
// a window at a time, keeping only the lines that what lies beyond the window cannot change.
// The last part, shorter than a window, is left whole.
void appendQtCuts(QStringView paragraph, qsizetype from, qsizetype to, const QFont& font,
                  const QTextOption& option, qreal width, QList<qsizetype>& cuts) {
    constexpr qsizetype kWindow = 8192;
    constexpr int kUntrusted = 3; // the last lines of a window may end differently in the whole
    qsizetype lineStart = from;
    int line = 0;
    for (qsizetype window = kWindow; to - lineStart > window;) {
        QTextLayout layout(paragraph.sliced(lineStart, window).toString(), font);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        QList<int> starts;
        layout.beginLayout();
        for (QTextLine next = layout.createLine(); next.isValid(); next = layout.createLine()) {
            next.setLineWidth(width);
            starts.append(next.textStart());
        }
        layout.endLayout();
        const qsizetype trusted = starts.size() - kUntrusted;
        if (trusted < 1) {
            window *= 2; // lines longer than a window: look further
            continue;
        }
        for (qsizetype i = 1; i <= trusted; ++i) {
            if (++line % kLinesPerBlock == 0)
                cuts.append(lineStart + starts[i]);
        }
        lineStart += starts[trusted];
        window = kWindow;
    }
}

} // namespace

QList<qsizetype> lineCuts(QStringView paragraph, const QFont& font, const QTextOption& option,
                          qreal width) {
    if (paragraph.size() < kLongParagraph || width <= 0)
        return {};
    // Runs without a break opportunity are cut quickly from the advances; whatever else would
    // still be left as a long block (text that wraps at words, runs of other characters) is cut
    // where Qt's own layout of it wraps.
    const QList<qsizetype> fast = runCuts(paragraph, font, width);
    QList<qsizetype> cuts;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= fast.size(); ++i) {
        const qsizetype to = i < fast.size() ? fast[i] : paragraph.size();
        if (to - from >= kLongParagraph)
            appendQtCuts(paragraph, from, to, font, option, width, cuts);
        if (i < fast.size())
            cuts.append(to);
        from = to;
    }
    return cuts;
}

MemoTextBox::MemoTextBox(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_rebuilding)
            widgetChanged();
    });
}

QString MemoTextBox::text() const {
    if (m_cuts == 0)
        return toPlainText();
    return plainText(0, document()->characterCount() - 1);
}

QString MemoTextBox::plainText(int from, int to) const {
    // The document's own characters, copy and all, are turned into the text in place: a box
    // may hold megabytes.
    QString text = document()->toRawText();
    to = std::min(to, int(text.size()));
    QChar* out = text.data();
    qsizetype length = 0;
    const auto copy = [&](int first, int last) {
        for (int i = first; i < last; ++i)
            out[length++] = plainCharacter(out[i]);
    };
    int next = from;
    for (QTextBlock block = document()->findBlock(from).next(); block.isValid();
         block = block.next()) {
        const int separator = block.position() - 1;
        if (separator >= to)
            break;
        if (block.userState() != kCut)
            continue;
        copy(next, separator);
        next = separator + 1;
    }
    copy(next, to);
    text.truncate(length);
    if (length < text.capacity() / 2)
        text.squeeze();
    return text;
}

qreal MemoTextBox::lineWidth() {
    if (lineWrapMode() != QPlainTextEdit::WidgetWidth ||
        wordWrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere)
        return 0;
    // The document is laid out at the viewport's width, less its margins. Before the box is
    // first shown its viewport has not been placed yet: it will fill the frame, less the
    // margins and a vertical scroll bar that is always on.
    int width = viewport()->width();
    if (!isVisible()) {
        ensurePolished();
        width = contentsRect().width() - viewportMargins().left() - viewportMargins().right();
        if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
            width -= verticalScrollBar()->sizeHint().width();
    }
    if (width <= 0)
        return 0;
    return width - 2 * document()->documentMargin();
}

void MemoTextBox::setWrappedText(const QString& text, qsizetype cursorAt) {
    const qreal width = lineWidth();
    const QFont font = document()->defaultFont();
    QString raw;
    raw.reserve(text.size() + text.size() / 64 + 1);
    std::vector<bool> cutAt; // per paragraph break of `raw`, in order: is it a cut?
    qsizetype cuts = 0;
    qsizetype documentAt = 0; // position in the document of raw's end
    int cursorPosition = 0;
    for (qsizetype start = 0;;) {
        qsizetype end = start;
        while (end < text.size() && !endsParagraph(text[end]))
            ++end;
        const QStringView paragraph = QStringView(text).sliced(start, end - start);
        const QList<qsizetype> paragraphCuts =
            lineCuts(paragraph, font, document()->defaultTextOption(), width);
        if (cursorAt >= start && cursorAt <= end) {
            const qsizetype offset = cursorAt - start;
            cursorPosition = int(documentAt + offset +
                                 std::count_if(paragraphCuts.begin(), paragraphCuts.end(),
                                               [offset](qsizetype cut) { return cut <= offset; }));
        }
        qsizetype from = 0;
        for (qsizetype cut : paragraphCuts) {
            raw += paragraph.sliced(from, cut - from);
            raw += u'\n';
            cutAt.push_back(true);
            from = cut;
        }
        raw += paragraph.sliced(from);
        cuts += paragraphCuts.size();
        documentAt += paragraph.size() + paragraphCuts.size();
        if (end == text.size())
            break;
        // One paragraph break, as the document reads it: CR LF counts once.
        const qsizetype breakLength =
            text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1;
        raw += QStringView(text).sliced(end, breakLength);
        cutAt.push_back(false);
        documentAt += 1;
        start = end + breakLength;
    }

    m_rebuilding = true;
    setPlainText(raw);
    if (cuts > 0) {
        auto cut = cutAt.begin();
        for (QTextBlock block = document()->begin().next(); block.isValid() && cut != cutAt.end();
             block = block.next(), ++cut) {
            if (*cut)
                block.setUserState(kCut);
        }
    }
    m_rebuilding = false;
    m_cuts = cuts;
    m_cutWidth = width;
    m_cutFont = font;
    // Undoing an edit would bring back a block without knowing it was a cut.
    document()->setUndoRedoEnabled(cuts == 0);
    if (cursorAt >= 0) {
        QTextCursor cursor(document());
        cursor.setPosition(std::min(cursorPosition, document()->characterCount() - 1));
        setTextCursor(cursor);
    }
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
        return !line.isEmpty() && line.size() < kLongRun &&
               std::none_of(line.begin(), line.end(),
                            [](QChar c) { return endsParagraph(c) || c == QChar::LineSeparator; });
    };
    const QTextCursor shown = textCursor();
    if (m_cuts != 0 || document()->blockCount() != 1 || shown.position() != 0 ||
        shown.hasSelection() || verticalScrollBar()->value() != 0 || !oneShortLine(text))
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
    if (old.isEmpty() || !text.startsWith(old) || text.size() - old.size() >= kLongRun) {
        setWrappedText(text);
        return;
    }
    // Inserting only the tail spares re-laying out the whole text. Like setPlainText, a
    // program assignment is not something the user can undo.
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text.mid(old.size()));
    document()->setUndoRedoEnabled(undo);
    cutLastBlock();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void MemoTextBox::cutLastBlock() {
    const QTextBlock last = document()->lastBlock();
    if (last.length() - 1 < kLongParagraph)
        return;
    // The block starts a line (a paragraph, or a cut), so its own runs can be cut.
    const QList<qsizetype> cuts = lineCuts(last.text(), document()->defaultFont(),
                                           document()->defaultTextOption(), lineWidth());
    if (cuts.isEmpty())
        return;
    const int start = last.position();
    m_rebuilding = true;
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
        cursor.setPosition(start + int(*cut));
        cursor.insertBlock();
        cursor.block().setUserState(kCut);
    }
    cursor.endEditBlock();
    m_rebuilding = false;
    if (m_cuts == 0) {
        m_cutWidth = lineWidth();
        m_cutFont = document()->defaultFont();
    }
    m_cuts += cuts.size();
}

QMimeData* MemoTextBox::createMimeDataFromSelection() const {
    if (m_cuts == 0)
        return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    auto* mime = new QMimeData;
    mime->setText(plainText(cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
}

void MemoTextBox::insertFromMimeData(const QMimeData* source) {
    const QTextCursor cursor = textCursor();
    const bool long_ =
        source->hasText() && (source->text().size() >= kLongRun ||
                              cursor.block().length() + source->text().size() >= kLongParagraph);
    if (isReadOnly() || !long_) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // A long paste is laid out as if the whole text were set anew, cuts and all.
    const QString before = plainText(0, cursor.selectionStart());
    const QString pasted = source->text();
    const QString after = plainText(cursor.selectionEnd(), document()->characterCount() - 1);
    setWrappedText(before + pasted + after, before.size() + pasted.size());
    ensureCursorVisible();
    widgetChanged(); // the user's edit: runs the change step
}

void MemoTextBox::keyPressEvent(QKeyEvent* event) {
    if (m_cuts > 0 && !isReadOnly() && !textCursor().hasSelection() &&
        (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
        // A cut is no character: Backspace and Delete next to one take the character beyond.
        QTextCursor cursor = textCursor();
        if (event->key() == Qt::Key_Backspace && cursor.atBlockStart() &&
            cursor.block().userState() == kCut) {
            while (cursor.atBlockStart() && cursor.block().userState() == kCut)
                cursor.movePosition(QTextCursor::PreviousCharacter);
            cursor.deletePreviousChar();
            setTextCursor(cursor);
            return;
        }
        if (event->key() == Qt::Key_Delete && cursor.atBlockEnd() &&
            cursor.block().next().userState() == kCut) {
            while (cursor.atBlockEnd() && cursor.block().next().isValid() &&
                   cursor.block().next().userState() == kCut)
                cursor.movePosition(QTextCursor::NextCharacter);
            cursor.deleteChar();
            setTextCursor(cursor);
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MemoTextBox::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    rewrapIfChanged();
}

void MemoTextBox::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        rewrapIfChanged();
}

void MemoTextBox::rewrapIfChanged() {
    if (m_cuts == 0 || m_rebuilding)
        return;
    if (lineWidth() == m_cutWidth && document()->defaultFont() == m_cutFont)
        return;
    const QString current = text();
    const int position = textCursor().position();
    const qsizetype at = plainText(0, position).size();
    setWrappedText(current, at);
}

void MemoTextBox::setAlignment(Qt::Alignment alignment) {
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(alignment);
    document()->setDefaultTextOption(option);
}

} // namespace esp::platform
