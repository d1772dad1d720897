#pragma once

#include "platform/widgets/textbox.h"

#include <QAbstractScrollArea>
#include <QString>
#include <QStringList>
#include <QTextOption>

#include <memory>
#include <utility>
#include <vector>

class QTextLayout;

namespace esp::platform {

// A read-only view of a text of any size: a results file of 16 MiB, or the record of a run of
// millions of trials. Only the lines in view are laid out, and nothing is kept per line of the
// text, so a text shows at once whatever it holds: line ends of every kind, control characters,
// one line of sixteen million characters.
//
// Lines wrap at the box's width as in a plain text box. A line longer than kPiece characters
// is wrapped in pieces of kPiece characters, each piece starting a line of its own: that bounds
// the work of any scroll. The scroll bar stands for the position in the text. Text the program
// appends is scrolled into view. The user scrolls (wheel, scroll bar, arrow and page keys, Home
// and End), selects with the mouse, selects all and copies; a frame shows while it has the focus.
class TextView final : public QAbstractScrollArea, public TextBox {
public:
    static constexpr qsizetype kPiece = 65'536;

    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    QString text() const override { return m_text; }
    QWidget* widget() override { return this; }
    void setAlignment(Qt::Alignment alignment);

    QString selectedText() const;
    void selectAll();
    void copy() const;

    // The lines in view, top to bottom, as they are shown (for tests).
    QStringList shownLines();

protected:
    QWidget* textArea() override { return viewport(); }
    void assign(const QString& text, const QString& current) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A stretch of text between line ends (or a kPiece part of a longer one): [start, end).
    struct Piece {
        qsizetype start, end;
        qsizetype next; // where the piece after it starts; -1 for the last
    };
    // Where the lines of a piece start, worked out from its start as far as needed.
    struct Lines {
        qsizetype piece = -1;
        std::vector<qsizetype> starts;
        bool complete = false;
    };
    // A line: [start, end), and where the line after it starts (-1 after the last).
    struct Line {
        qsizetype start, end, next;
    };
    // A line laid out for the screen.
    struct Shown {
        qsizetype start, end;
        std::unique_ptr<QTextLayout> layout;
    };

    Piece pieceAt(qsizetype position) const;
    Piece pieceBefore(const Piece& piece) const;
    Lines& linesOf(const Piece& piece);
    // Works out line starts until the line holding `position` is known.
    void extendLines(Lines& lines, const Piece& piece, qsizetype position);
    // The line that holds `position`.
    Line lineAt(qsizetype position);
    qsizetype lineBefore(qsizetype start); // -1 before the first line
    // Where the top line would start after moving `lines` lines from `top`, within the text.
    qsizetype movedBy(qsizetype top, int lines);
    std::unique_ptr<QTextLayout> layOutLine(const Line& line) const;
    // The top line that shows the text's last line at the bottom.
    qsizetype lastTop();
    qreal lineWidth() const;

    void findLongParagraphs();
    void layOutView();
    void scrollTo(qsizetype top);
    qsizetype positionAt(QPoint point);
    void select(qsizetype anchor, qsizetype cursor);

    QString m_text;
    std::vector<std::pair<qsizetype, qsizetype>> m_longParagraphs; // longer than kPiece
    QTextOption m_option;
    std::vector<Lines> m_lines; // a few pieces' lines, reused in turn
    size_t m_nextLines = 0;
    qreal m_linesWidth = -1; // the width and font the lines were worked out for
    QFont m_linesFont;

    qsizetype m_top = 0;      // where the top line starts
    qsizetype m_lastTop = -1; // lastTop(), once worked out
    bool m_toEnd = false;     // scroll to the end once laid out
    std::vector<Shown> m_shown;
    bool m_shownValid = false;
    bool m_settingBar = false;
    int m_wheel = 0; // wheel turns not yet a whole line

    qsizetype m_anchor = 0; // the selection: from the anchor to the cursor
    qsizetype m_cursor = 0;
};

} // namespace esp::platform
