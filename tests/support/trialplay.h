#pragma once

// Playing one trial in a real trial window, as a subject would: Start, then a response button
// clicked in the first flicker cycle whose counter has the wanted parity.

#include "platform/widgets/textbox.h"
#include "windows/trialcontrols.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace esp::test {

// `response` is a button's name (kCircleButton, kCrossButton); the target is odd ("x") or even
// ("o"). Returns when the trial's click has run, its pause included.
inline void playTrial(QWidget& trialWindow, const char* response, bool odd) {
    auto* button = trialWindow.findChild<QPushButton*>(QString::fromLatin1(response));
    auto* counterBox = platform::TextBox::of(
        trialWindow.findChild<QWidget*>(QString::fromLatin1(esp::windows::kCounterBox)));
    auto* counter = qobject_cast<QPlainTextEdit*>(counterBox->widget());
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(counter, &QPlainTextEdit::textChanged, counter, [=] {
        bool ok = false;
        const int value = counter->toPlainText().toInt(&ok);
        if (!ok || (value % 2 == 1) != odd)
            return;
        QObject::disconnect(*connection);
        QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    });
    QTest::mouseClick(
        trialWindow.findChild<QPushButton*>(QString::fromLatin1(esp::windows::kStartButton)),
        Qt::LeftButton);
    QObject::disconnect(*connection);
}

} // namespace esp::test
