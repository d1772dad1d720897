#pragma once

#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

#include <functional>

namespace esp::platform {

// A text box whose change step runs exactly when its text actually changes, whether the
// program assigns the text or the user types. Assigning the text it already holds runs nothing.
//
// When the program assigns, the step runs after the widget has taken the new text, outside the
// widget's own signal; steps may therefore assign other boxes safely.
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
    // Whether the program is setting the text (inside assign).
    bool assigning() const { return m_assigning; }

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

// Multi-line box for what the user types: wraps at the box's width. Text the program appends is
// added at the end and scrolled into view. The user may type or paste up to kMostTyped
// characters, and no more: Qt lays out a whole paragraph again at every key, which for a
// paragraph of a million characters takes half a second. Texts of any size are shown in a
// TextView (textview.h) instead.
class MemoTextBox final : public QPlainTextEdit, public TextBox {
public:
    static constexpr int kMostTyped = 10'000;

    explicit MemoTextBox(QWidget* parent = nullptr);
    QString text() const override { return toPlainText(); }
    QWidget* widget() override { return this; }
    void setAlignment(Qt::Alignment alignment);

protected:
    QWidget* textArea() override;
    void assign(const QString& text, const QString& current) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Swaps a short one-line text for another in place, when that leaves the box as
    // setPlainText would; false when it would not, and nothing was done.
    bool replaceShortLine(const QString& text);
    // Takes back what the user's last edit put beyond kMostTyped (the program's own text is
    // never cut).
    void keepWithinLimit(int position, int added);
};

} // namespace esp::platform
