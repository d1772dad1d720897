#pragma once

#include <QPushButton>

namespace esp::platform {

// A push button whose caption wraps onto several lines when it is wider than the button,
// as the long Japanese captions of these windows need.
class WrappingButton final : public QPushButton {
public:
    explicit WrappingButton(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace esp::platform
