#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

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
    void setChangeStep(Step step) { m_step = std::move(step); }

    virtual QWidget* widget() = 0;
    void repaint();

    // The box behind a control found by name, or nullptr.
    static TextBox* of(QWidget* widget) { return dynamic_cast<TextBox*>(widget); }

protected:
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

protected:
    // Like a classic edit box, text the program sets is shown from its start: a long number
    // keeps its leading digits in view.
    void assign(const QString& text, const QString&) override {
        QLineEdit::setText(text);
        setCursorPosition(0);
    }
};

// Multi-line box: wraps at the box's width. Text the program appends to what the box holds is
// added at the end and scrolled into view, so a growing record shows its latest entries.
class MemoTextBox final : public QPlainTextEdit, public TextBox {
public:
    explicit MemoTextBox(QWidget* parent = nullptr);
    QString text() const override { return toPlainText(); }
    QWidget* widget() override { return this; }
    void setAlignment(Qt::Alignment alignment);

protected:
    void assign(const QString& text, const QString& current) override;
};

} // namespace esp::platform
