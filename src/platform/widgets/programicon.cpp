#include "platform/widgets/programicon.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace esp::platform {

QIcon programIcon() {
    QIcon icon;
    for (const int size : {48, 128, 256})
        icon.addFile(QStringLiteral(":/esptest/esptest-%1.png").arg(size), QSize(size, size));
    return icon;
}

void installProgramIcon() {
    QApplication::setWindowIcon(programIcon());
}

namespace {

class IconOncePainted : public QObject {
public:
    explicit IconOncePainted(QWidget* window) : QObject(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // After the frame is out.
            QTimer::singleShot(0, qApp, [] { installProgramIcon(); });
            deleteLater();
        }
        return false;
    }
};

} // namespace

void installProgramIconOncePainted(QWidget* window) {
    new IconOncePainted(window);
}

} // namespace esp::platform
