/*
 * Builds the program icon from three resource pictures of 48, 128 and 256 pixels and sets it
 * application-wide, either at once or deferred through oncePainted.
 */
#include "platform/widgets/programicon.h"

#include "platform/widgets/oncepainted.h"

#include <QApplication>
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

void installProgramIconOncePainted(QWidget* window) {
    oncePainted(window, [] { installProgramIcon(); });
}

} // namespace esp::platform
