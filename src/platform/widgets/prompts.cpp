/*
 * Shows modal message boxes parented to the active window, with button texts set explicitly.
 */
#include "platform/widgets/prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace esp::platform {

void MessageBoxPrompts::inform(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // The Ok button's label is set here.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

bool MessageBoxPrompts::confirm(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ"));
    // No is the default, so pressing Enter does not confirm; only Yes makes confirm return true.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace esp::platform
