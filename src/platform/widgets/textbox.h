#pragma once

#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QStringView>
#include <QTextOption>

#include <functional>

namespace esp::platform {

// A text box whose change step runs exactly when its text actually changes, whether the
// program assigns the text or the user types. Assigning the text it already holds runs nothing.
//
// When the program assigns, the step runs after the widget has taken the new text, outside the
// widget's own signal; steps may therefore yield or assign other boxes safely.
class TextBox {
public:
    using Step = std::function<void()>;

    virtual ~TextBox() = default;

    virtual QString text() const = 0;
    void setText(const QString& text);
    void setChangeStep(Step step);

    virtual QWidget* widget() = 0;
    // Redraws what the text shows, at once.
    void repaint();

    // The box behind a control found by name, or nullptr.
    static TextBox* of(QWidget* widget) { return dynamic_cast<TextBox*>(widget); }

protected:
    // The part of the widget that shows the text: all that a new text needs redrawn.
    virtual QWidget* textArea() { return widget(); }
    // Puts `text` into the widget, which now holds `current`.
    virtual void assign(const QString& text, const QString& current) = 0;
    // Called from the widget's own change signal.
    void widgetChanged();

private:
    void runStepIfChanged();

    QString m_seen;
    bool m_assigning = false;
    Step m_step;
};

// Single-line box.
class LineTextBox final : public QLineEdit, public TextBox {
public:
    explicit LineTextBox(QWidget* parent = nullptr);
    QString text() const override { return QLineEdit::text(); }
    using TextBox::setText;
    QWidget* widget() override { return this; }

    // For a box that flips among a few texts as fast as it can (the symbol box): each text is
    // drawn by the line edit itself and shown again from a picture of that drawing. Its glyphs
    // are too big for Qt's glyph cache, so drawing them afresh costs far more than the picture.
    // Only a box at rest is shown from a picture: focused or with a selection it draws itself.
    void setKeepsLooks(bool keeps);
    bool keepsLooks() const { return m_keepsLooks; }
    // Whether the box's last paint came from a kept picture (for tests).
    bool lastPaintWasKept() const { return m_lastPaintKept; }

protected:
    void assign(const QString& text, const QString&) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Look {
        QImage image;     // null until kept
        QImage candidate; // the last drawing, kept when the next one matches it
        bool hovered = false;
    };
    bool atRest() const;
    // The picture of the box's text in its present size and state, or nullptr.
    const Look* keptLook() const;
    // Keeps the box's drawing just made, when it is whole and worth keeping.
    void keepLook(const QRegion& painted);

    bool m_keepsLooks = false;
    bool m_lastPaintKept = false;
    QHash<QString, Look> m_looks;
};

// Multi-line box: wraps at the box's width. Text the program appends to what the box holds is
// added at the end and scrolled into view, so a growing record shows its latest entries.
//
// A paragraph with a long run that offers no line break (a record of a million trials) would
// cost Qt time quadratic in its length to wrap, and memory for every glyph of it at once; any
// paragraph of a million characters is laid out whole again at every key. A long paragraph is
// held in blocks of a few screen lines instead, cut exactly where Qt would wrap it: the box
// looks the same, only the lines on screen are laid out, and text() and copying leave the cuts
// out. While cuts are held the box keeps no undo history.
class MemoTextBox final : public QPlainTextEdit, public TextBox {
public:
    explicit MemoTextBox(QWidget* parent = nullptr);
    QString text() const override;
    QWidget* widget() override { return this; }
    void setAlignment(Qt::Alignment alignment);

    // How many cuts the box holds now, and the line width they were made for (for tests).
    qsizetype cutCount() const { return m_cuts; }
    qreal cutWidth() const { return m_cutWidth; }

protected:
    QWidget* textArea() override;
    void assign(const QString& text, const QString& current) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Replaces the whole text, cutting long runs; the cursor goes to `cursorAt` (a position in
    // `text`), or stays at the start when negative.
    void setWrappedText(const QString& text, qsizetype cursorAt = -1);
    // The text between two positions of the document, cuts left out.
    QString plainText(int from, int to) const;
    // The width a line of this box may take, in pixels; 0 when the box does not wrap.
    qreal lineWidth();
    // Swaps a short one-line text for another in place, when that leaves the box as
    // setPlainText would; false when it would not, and nothing was done.
    bool replaceShortLine(const QString& text);
    // Cuts the last block again when appending has made it long.
    void cutLastBlock();
    // Cuts again when the line width or the font has changed since the cuts were made.
    void rewrapIfChanged();

    qsizetype m_cuts = 0; // cuts made (some may since have been edited away)
    qreal m_cutWidth = 0; // the line width and font the cuts were made for
    QFont m_cutFont;
    bool m_rebuilding = false; // the box is rebuilding its blocks: no change step
};

// Where to cut a long `paragraph` (no line breaks in it) shown in lines of `width` pixels in
// `font` with `option`: at line starts, every so many lines, exactly where Qt wraps it. Runs
// without a break opportunity are cut from their characters' advances (at the start of a run too
// long for one line, then every so many of its lines); other long stretches where Qt's own layout
// of them wraps, a window at a time. Paragraphs shorter than 20 000 characters are left whole.
QList<qsizetype> lineCuts(QStringView paragraph, const QFont& font, const QTextOption& option,
                          qreal width);

} // namespace esp::platform
