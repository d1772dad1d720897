/*
 * Shows a read-only text of any size, laying out only the lines in view. The text is cut into
 * pieces: each paragraph, or for a paragraph longer than kPiece, stretches of kPiece characters.
 * Line starts within a piece are found on demand by extendLines and cached for a few pieces at a
 * time. lineAt and lineBefore walk the text line by line on that cache, lastTop finds the highest
 * top that still shows the end, and layOutView turns m_top into laid-out lines in m_shown. The
 * vertical scroll bar counts characters, not lines.
 */
#include "platform/widgets/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace esp::platform {

namespace {

// As a plain text box: the text starts this far inside the box.
constexpr qreal kMargin = 4;
// Line starts are worked out from a stretch of this many characters at a time; the last few
// lines of a stretch may end differently once the text after it is seen, so they are worked out
// again with the next stretch.
constexpr qsizetype kWindow = 8192;
// Of ten lines found in a stretch that stops short of its piece's end, starts up to the eighth
// line's are kept, and the next stretch begins at the eighth line, so the last three are laid out
// again.
constexpr size_t kUntrusted = 3;
// Pieces whose line starts are kept: the one in view, the one before it, and the last one.
constexpr size_t kKeptPieces = 4;

// Every character that ends a line or paragraph; callers treat a CR LF pair as one end.
bool isLineEnd(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Scroll bar values are ints, so positions past the int range are capped and the bar cannot reach
// them.
int scrollValue(qsizetype position) {
    return int(std::min<qsizetype>(position, std::numeric_limits<int>::max()));
}

} // namespace

// m_lines starts as kKeptPieces empty slots, which linesOf reuses in turn.
TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent), m_lines(kKeptPieces) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // Breaks at word boundaries, but anywhere inside a word too long for a line, so no line runs
    // past the width.
    m_option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The scroll bar's arrows and its trough move by lines and pages, not by characters.
    QScrollBar* bar = verticalScrollBar();
    // actionTriggered comes before the slider applies the action, so setting the slider position
    // here replaces Qt's step in characters with a step in whole lines.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
        layOutView();
        // A page keeps one line of the old view: with 20 lines shown it moves 19, and never less
        // than one.
        const int page = std::max(1, int(m_shown.size()) - 1);
        int lines = 0;
        if (action == QAbstractSlider::SliderSingleStepAdd)
            lines = 1;
        else if (action == QAbstractSlider::SliderSingleStepSub)
            lines = -1;
        else if (action == QAbstractSlider::SliderPageStepAdd)
            lines = page;
        else if (action == QAbstractSlider::SliderPageStepSub)
            lines = -page;
        // Drags and other actions keep Qt's own position, which scrollContentsBy turns into the
        // line holding it.
        if (lines != 0)
            bar->setSliderPosition(scrollValue(movedBy(m_top, lines)));
    });
}

TextView::~TextView() = default;

void TextView::setAlignment(Qt::Alignment alignment) {
    m_option.setAlignment(alignment);
    m_shownValid = false;
    viewport()->update();
}

void TextView::assign(const QString& text, const QString& current) {
    // Appended text leaves the lines before it as they were, but the last few lines of what
    // was there may now end differently.
    const bool appended = !current.isEmpty() && text.startsWith(current);
    // After an append only the piece that held the old end can have wrong cached lines; for a new
    // text every cache is cleared.
    const qsizetype grown = appended ? pieceAt(current.size()).start : -1;
    m_text = text;
    findLongParagraphs();
    for (Lines& lines : m_lines) {
        if (appended && lines.piece == grown) {
            // Its last kUntrusted starts are dropped, keeping at least one: ten starts become
            // seven, and extendLines works out the rest again with the new text after them.
            lines.starts.resize(std::max<size_t>(1, lines.starts.size() -
                                                        std::min(lines.starts.size(), kUntrusted)));
            lines.complete = false;
        } else if (!appended) {
            lines = Lines();
        }
    }
    m_lastTop = -1;
    // After an append the view moves to the end at the next layout; a new text goes back to the
    // start with nothing selected.
    m_toEnd = appended;
    if (!appended) {
        m_top = 0;
        m_anchor = m_cursor = 0;
    }
    m_shownValid = false;
    viewport()->update();
}

void TextView::findLongParagraphs() {
    m_longParagraphs.clear();
    const QChar* text = m_text.constData();
    const qsizetype size = m_text.size();
    qsizetype start = 0;
    // Records each paragraph longer than kPiece as its start and line end, in ascending order as
    // pieceAt's binary search needs. The loop reaches i == size so that a last paragraph without a
    // line end is checked too. A CR LF is stepped over as one end.
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && !isLineEnd(text[i]))
            continue;
        if (i - start > kPiece)
            m_longParagraphs.emplace_back(start, i);
        if (i + 1 < size && text[i] == u'\r' && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
}

// Finds the piece holding a position: its start, its end (its line end or cut), and where the next
// piece starts, which is -1 after the last piece.
TextView::Piece TextView::pieceAt(qsizetype position) const {
    const QChar* text = m_text.constData();
    const qsizetype size = m_text.size();
    position = std::clamp<qsizetype>(position, 0, size);
    if (position > 0 && position < size && text[position] == u'\n' && text[position - 1] == u'\r')
        --position; // a CR LF is one line end, and it starts at the CR
    // Where the next piece starts: past a CR LF pair, past one line end character, or -1 at the
    // end of the text.
    const auto after = [&](qsizetype end) -> qsizetype {
        if (end == size)
            return -1;
        return end + (text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n' ? 2 : 1);
    };
    // The last long paragraph starting at or before the position; the position belongs to it up to
    // and including its line end.
    const auto paragraph = std::upper_bound(
        m_longParagraphs.begin(), m_longParagraphs.end(), position,
        [](qsizetype at, const std::pair<qsizetype, qsizetype>& p) { return at < p.first; });
    if (paragraph != m_longParagraphs.begin() && position <= std::prev(paragraph)->second) {
        const auto [first, last] = *std::prev(paragraph);
        // A long paragraph is cut every kPiece characters and its last piece takes the rest. One
        // of exactly 2 kPiece characters has lastIndex 1. Its line end position would give index
        // 2, so the min puts it in the last piece.
        const qsizetype lastIndex = (last - first - 1) / kPiece;
        const qsizetype index = std::min((position - first) / kPiece, lastIndex);
        const qsizetype start = first + index * kPiece;
        if (index == lastIndex)
            return {start, last, after(last)};
        // A cut inside a paragraph has no line end, so the next piece starts where this one ends.
        return {start, start + kPiece, start + kPiece};
    }
    // Any other paragraph is at most kPiece long.
    qsizetype start = position;
    // A short paragraph is its own piece: walk to the line ends on either side of the position.
    while (start > 0 && !isLineEnd(text[start - 1]))
        --start;
    qsizetype end = position;
    while (end < size && !isLineEnd(text[end]))
        ++end;
    return {start, end, after(end)};
}

// Must not be given the first piece, since it reads the character before piece.start.
TextView::Piece TextView::pieceBefore(const Piece& piece) const {
    const QChar* text = m_text.constData();
    const qsizetype start = piece.start;
    // No line end before the start means the piece was cut from a long paragraph.
    if (!isLineEnd(text[start - 1]))
        return pieceAt(start - 1); // the piece before, in the same paragraph
    const bool crlf = start >= 2 && text[start - 1] == u'\n' && text[start - 2] == u'\r';
    // Otherwise step back over the line end (two characters for CR LF) onto the previous
    // paragraph's line end, which lies in the piece before.
    return pieceAt(start - (crlf ? 2 : 1));
}

qreal TextView::lineWidth() const {
    // At least one pixel, so a box narrower than its margins still lays out lines.
    return std::max<qreal>(1, viewport()->width() - 2 * kMargin);
}

TextView::Lines& TextView::linesOf(const Piece& piece) {
    // Every cached line start depends on width and font, so a change of either drops all of them
    // and the cached last top.
    if (lineWidth() != m_linesWidth || font() != m_linesFont) {
        for (Lines& lines : m_lines)
            lines = Lines();
        m_linesWidth = lineWidth();
        m_linesFont = font();
        m_lastTop = -1;
    }
    for (Lines& lines : m_lines) {
        if (lines.piece == piece.start)
            return lines;
    }
    // A piece not yet cached takes the next slot in turn, dropping what was there, and starts with
    // only its own start known.
    Lines& lines = m_lines[m_nextLines];
    m_nextLines = (m_nextLines + 1) % m_lines.size();
    lines = Lines{piece.start, {piece.start}, false};
    return lines;
}

void TextView::extendLines(Lines& lines, const Piece& piece, qsizetype position) {
    const qreal width = lineWidth();
    // Lays out the piece from its last known line start until a start beyond position is known or
    // the piece is complete.
    while (!lines.complete && lines.starts.back() <= position) {
        const qsizetype from = lines.starts.back();
        // Each stretch is laid out alone from its first character. If a stretch short of the
        // piece's end yields no more than kUntrusted lines, nothing could be kept from it, so it
        // is tried again twice as long.
        for (qsizetype window = kWindow;; window *= 2) {
            const bool whole = piece.end - from <= window;
            QTextLayout layout(m_text.mid(from, whole ? piece.end - from : window), font());
            layout.setTextOption(m_option);
            layout.setCacheEnabled(false);
            std::vector<qsizetype> starts;
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                starts.push_back(from + line.textStart());
            }
            layout.endLayout();
            // Lines longer than a window: look further.
            if (!whole && starts.size() <= kUntrusted)
                continue;
            // A stretch reaching the piece's end keeps all its lines and completes the piece;
            // otherwise its last kUntrusted lines wait for the next stretch.
            const size_t kept = whole ? starts.size() : starts.size() - kUntrusted + 1;
            lines.starts.insert(lines.starts.end(), starts.begin() + 1, starts.begin() + kept);
            lines.complete = whole;
            break;
        }
    }
}

// Returns the line holding position: its start, its end and where the next line starts.
TextView::Line TextView::lineAt(qsizetype position) {
    const Piece piece = pieceAt(position);
    Lines& lines = linesOf(piece);
    extendLines(lines, piece, position);
    const auto next = std::upper_bound(lines.starts.begin(), lines.starts.end(), position);
    // No known start past the position means extendLines completed the piece, so this is its last
    // line and ends where the piece does.
    if (next == lines.starts.end())
        return {*(next - 1), piece.end, piece.next};
    return {*(next - 1), *next, *next};
}

// Returns the start of the line before the one starting at start, or -1 before the first line of
// the text.
qsizetype TextView::lineBefore(qsizetype start) {
    const Piece piece = pieceAt(start);
    Lines& lines = linesOf(piece);
    extendLines(lines, piece, start);
    const auto at = std::lower_bound(lines.starts.begin(), lines.starts.end(), start);
    if (at != lines.starts.begin())
        return *(at - 1);
    if (piece.start == 0)
        return -1;
    // At the first line of a piece, the line before is the last line of the previous piece, which
    // is laid out to its end for that.
    const Piece before = pieceBefore(piece);
    Lines& previous = linesOf(before);
    extendLines(previous, before, before.end);
    return previous.starts.back();
}

// Lays out one line's text alone, at full width, as a single QTextLine. It is used both to measure
// the line's height and to draw it.
std::unique_ptr<QTextLayout> TextView::layOutLine(const Line& line) const {
    auto layout =
        std::make_unique<QTextLayout>(m_text.mid(line.start, line.end - line.start), font());
    layout->setTextOption(m_option);
    layout->beginLayout();
    layout->createLine().setLineWidth(lineWidth());
    layout->endLayout();
    return layout;
}

// The highest top at which the last line is still in view: lines are added upward from the last
// while their heights fit the room. The last line always counts, so a line taller than the box
// still gets a top. The result is cached until m_lastTop is set back to -1.
qsizetype TextView::lastTop() {
    if (m_lastTop >= 0)
        return m_lastTop;
    const qreal room = viewport()->height() - 2 * kMargin;
    qsizetype top = lineAt(m_text.size()).start;
    qreal used = layOutLine(lineAt(top))->lineAt(0).height();
    for (qsizetype before = lineBefore(top); before >= 0; before = lineBefore(before)) {
        used += layOutLine(lineAt(before))->lineAt(0).height();
        if (used > room)
            break;
        top = before;
    }
    m_lastTop = top;
    return top;
}

// Moves a top by whole lines, forward no further than lastTop and back no further than 0.
qsizetype TextView::movedBy(qsizetype top, int lines) {
    for (; lines > 0 && top < lastTop(); --lines)
        top = lineAt(top).next;
    for (; lines < 0 && top > 0; ++lines)
        top = lineBefore(top);
    return std::min(top, lastTop());
}

void TextView::scrollTo(qsizetype top) {
    // Any explicit scroll cancels a pending move to the end.
    m_toEnd = false;
    top = std::clamp<qsizetype>(top, 0, lastTop());
    if (top == m_top)
        return;
    m_top = top;
    m_shownValid = false;
    viewport()->update();
}

// Fills m_shown from m_top down to the bottom of the box. It lays out at least one line even if
// that line does not fit, and stops after the last line, whose next is -1.
void TextView::layOutView() {
    if (m_shownValid)
        return;
    m_shownValid = true;
    m_shown.clear();
    // After a change of width the top may no longer start a line; it stays on the line that
    // holds it.
    m_top = m_toEnd ? lastTop() : std::min(lineAt(m_top).start, lastTop());
    m_toEnd = false;
    const qreal bottom = viewport()->height();
    qreal y = kMargin;
    for (qsizetype start = m_top; start >= 0 && (m_shown.empty() || y < bottom);) {
        const Line line = lineAt(start);
        std::unique_ptr<QTextLayout> layout = layOutLine(line);
        layout->setPosition(QPointF(kMargin, y));
        y += layout->lineAt(0).height();
        m_shown.push_back({line.start, line.end, std::move(layout)});
        start = line.next;
    }
    // Setting the bar below calls scrollContentsBy; the flag, restored when this function returns,
    // keeps that from being taken as a scroll.
    const QScopedValueRollback<bool> setting(m_settingBar, true);
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, scrollValue(lastTop()));
    // The page step is the number of characters shown, so the slider's length roughly matches the
    // share of the text in view.
    bar->setPageStep(scrollValue(std::max<qsizetype>(1, m_shown.back().end - m_top)));
    bar->setValue(scrollValue(m_top));
}

void TextView::scrollContentsBy(int, int) {
    // The scroll bar stands for a position in the text: the line holding it goes to the top.
    if (!m_settingBar)
        scrollTo(lineAt(verticalScrollBar()->value()).start);
}

// The texts of the lines in view, without their line ends.
QStringList TextView::shownLines() {
    layOutView();
    QStringList lines;
    for (const Shown& shown : m_shown)
        lines << m_text.mid(shown.start, shown.end - shown.start);
    return lines;
}

void TextView::paintEvent(QPaintEvent*) {
    layOutView();
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const qsizetype from = std::min(m_anchor, m_cursor);
    const qsizetype to = std::max(m_anchor, m_cursor);
    for (const Shown& shown : m_shown) {
        QList<QTextLayout::FormatRange> selection;
        // Selection runs from the smaller to the larger of anchor and cursor, clipped to each line
        // and counted from its start. Selecting 5 to 30 over a line from 20 to 40 highlights its
        // first 10 characters.
        if (from < shown.end && to > shown.start) {
            QTextLayout::FormatRange range;
            range.start = int(std::max(from, shown.start) - shown.start);
            range.length = int(std::min(to, shown.end) - shown.start) - range.start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            selection << range;
        }
        // Each layout already carries its position, so it is drawn at offset zero.
        shown.layout->draw(&painter, QPointF(), selection);
    }
    // The focus frame is drawn on the viewport's edge, in the highlight colour.
    if (hasFocus()) {
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
    }
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The cached line starts themselves are dropped by linesOf once it sees the new width.
    m_lastTop = -1;
    m_shownValid = false;
}

void TextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_lastTop = -1;
        m_shownValid = false;
    }
}

// ---- The user's part: scrolling, selecting, copying ----

void TextView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    // Keys only scroll, since there is no text cursor. The page size comes from the lines now
    // shown, so layOutView runs first.
    layOutView();
    const int page = std::max(1, int(m_shown.size()) - 1);
    switch (event->key()) {
    case Qt::Key_Up:
        scrollTo(movedBy(m_top, -1));
        break;
    case Qt::Key_Down:
        scrollTo(movedBy(m_top, 1));
        break;
    case Qt::Key_PageUp:
        scrollTo(movedBy(m_top, -page));
        break;
    case Qt::Key_PageDown:
        scrollTo(movedBy(m_top, page));
        break;
    case Qt::Key_Home:
        scrollTo(0);
        break;
    case Qt::Key_End:
        scrollTo(lastTop());
        break;
    default:
        // Keys not handled here go to the base class and are not accepted here.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TextView::wheelEvent(QWheelEvent* event) {
    // Wheel deltas add up to whole steps of 120 units: a touchpad sending 40 at a time scrolls on
    // every third event, and the remainder carries over with its sign. A positive delta scrolls
    // up, by the system's lines per step.
    m_wheel += event->angleDelta().y();
    const int steps = m_wheel / QWheelEvent::DefaultDeltasPerStep;
    m_wheel -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        scrollTo(movedBy(m_top, -steps * QApplication::wheelScrollLines()));
    event->accept();
}

// Maps a viewport point to a text position: the first shown line whose bottom lies below the
// point, or the last shown line for any point further down.
qsizetype TextView::positionAt(QPoint point) {
    layOutView();
    for (const Shown& shown : m_shown) {
        const QTextLine line = shown.layout->lineAt(0);
        if (point.y() < shown.layout->position().y() + line.height() || &shown == &m_shown.back())
            return shown.start + line.xToCursor(point.x() - shown.layout->position().x());
    }
    return m_top;
}

void TextView::select(qsizetype anchor, qsizetype cursor) {
    m_anchor = anchor;
    m_cursor = cursor;
    viewport()->update();
}

void TextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qsizetype at = positionAt(event->position().toPoint());
    // Shift extends the selection from its present anchor.
    select(event->modifiers() & Qt::ShiftModifier ? m_anchor : at, at);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Dragged past an edge, the text scrolls a line at a time.
    const QPoint point = event->position().toPoint();
    // Outside the box the text scrolls by one line for each move event.
    if (point.y() < 0)
        scrollTo(movedBy(m_top, -1));
    else if (point.y() >= viewport()->height())
        scrollTo(movedBy(m_top, 1));
    select(m_anchor, positionAt(point));
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Where the system has a selection clipboard, a mouse selection is put there on release.
    if (event->button() == Qt::LeftButton && m_anchor != m_cursor && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("コピー(&C)"), this, &TextView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    // Copy is enabled only with something selected, and select all only with some text.
    copyAction->setEnabled(m_anchor != m_cursor);
    QAction* all = menu.addAction(QStringLiteral("すべて選択(&A)"), this, &TextView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!m_text.isEmpty());
    menu.exec(event->globalPos());
}

void TextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Repaints so that the focus frame appears or goes.
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

QString TextView::selectedText() const {
    const qsizetype from = std::min(m_anchor, m_cursor);
    return m_text.mid(from, std::max(m_anchor, m_cursor) - from);
}

void TextView::selectAll() {
    select(0, m_text.size());
}

void TextView::copy() const {
    // With nothing selected the clipboard is left as it was.
    if (m_anchor != m_cursor)
        QGuiApplication::clipboard()->setText(selectedText());
}

} // namespace esp::platform
