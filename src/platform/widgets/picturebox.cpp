/*
 * Keeps a drawing and shows it from a retained image inside a sunken frame. draw stores the
 * drawing and renders it into an image sized in device pixels. A resize renders it again at the
 * new size. Painting shows that image on a raster engine, and on any other paint engine, such as a
 * printer's, it runs the drawing afresh.
 */
#include "platform/widgets/picturebox.h"

#include <QPaintEngine>
#include <QPainter>

namespace esp::platform {

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    // With auto-fill Qt paints the white Window colour under the frame before each paint, so the
    // box never shows its parent's background.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
}

void PictureBox::draw(Drawing drawing) {
    m_drawing = std::move(drawing);
    render();
    update();
}

void PictureBox::render() {
    const qreal ratio = devicePixelRatioF();
    const QSize size = contentsRect().size();
    // The image holds device pixels: contents of 200 by 100 at ratio 2 give a 400 by 200 image
    // that still paints at 200 by 100.
    m_image = QImage(size * ratio, QImage::Format_RGB32);
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(palette().color(QPalette::Window));
    // The background is filled before this check, so with no drawing the image is plain
    // background.
    if (!m_drawing || size.isEmpty())
        return;
    QPainter painter(&m_image);
    m_drawing(painter, QRectF(QPointF(0, 0), size));
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Renders again from the kept drawing, so a new size is drawn afresh instead of stretched.
    render();
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setClipRect(area);
    painter.translate(area.topLeft());
    // On screen the retained image is shown; anywhere else (a printout) the drawing is repeated
    // at that device's resolution.
    if (painter.paintEngine()->type() == QPaintEngine::Raster || !m_drawing) {
        painter.drawImage(QPointF(0, 0), m_image);
    } else {
        painter.fillRect(QRectF(QPointF(0, 0), area.size()), palette().color(QPalette::Window));
        painter.save();
        m_drawing(painter, QRectF(QPointF(0, 0), area.size()));
        painter.restore();
    }
}

} // namespace esp::platform
