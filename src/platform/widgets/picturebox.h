#pragma once

#include <QFrame>
#include <QImage>

#include <functional>

namespace esp::platform {

// A drawing surface with persistent drawing: what is drawn goes into a retained image, which the
// box shows until the next drawing. The drawing itself is kept as well, so that output at
// another resolution (a printout) is drawn afresh instead of scaled up from screen pixels.
class PictureBox final : public QFrame {
public:
    // Draws on the surface; `area` is the whole surface, inside the box's frame.
    using Drawing = std::function<void(QPainter& painter, const QRectF& area)>;

    explicit PictureBox(QWidget* parent = nullptr);

    // Clears the surface to its background and draws on it; the result stays.
    void draw(Drawing drawing);

    // The surface as it shows now, frame excluded.
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();

    QImage m_image;
    Drawing m_drawing;
};

} // namespace esp::platform
