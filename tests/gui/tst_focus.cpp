// Focus and keys on the three windows' forms, as their layout tables build them: every control
// that takes the focus shows it, boxes that only show figures are no Tab stops yet can be
// selected with the mouse and show their figure's start again once left, and the symbol box
// never shows a selection colour.

#include "platform/widgets/fonts.h"
#include "platform/widgets/formlayout.h"
#include "platform/widgets/textbox.h"
#include "windows/detailscontrols.h"
#include "windows/detailswindow.h"
#include "windows/graphcontrols.h"
#include "windows/graphwindow.h"
#include "windows/trialcontrols.h"
#include "windows/trialwindow.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>

using namespace esp::platform;

namespace {

struct Form {
    const FormSpec& layout;
    std::span<const ControlSpec> controls;
};

Form formNamed(const QString& name) {
    if (name == u"trial")
        return {esp::windows::trialFormSpec(), esp::windows::trialControlSpecs()};
    if (name == u"details")
        return {esp::windows::detailsFormSpec(), esp::windows::detailsControlSpecs()};
    return {esp::windows::graphFormSpec(), esp::windows::graphControlSpecs()};
}

bool isDisplay(const ControlSpec& row) {
    return (row.flags & ShowsFigure) != 0;
}

} // namespace

class FocusTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_form;
    FormControls m_controls;

    void build(const QString& name) {
        const Form form = formNamed(name);
        m_form = std::make_unique<QWidget>();
        m_controls = buildForm(m_form.get(), form.layout, form.controls);
        // Something in every box, so that a caret or a selection has text to go with; not in the
        // symbol box, whose huge glyph Qt antialiases a little differently from one drawing to
        // the next.
        for (const ControlSpec& row : form.controls) {
            if ((row.kind == ControlKind::LineBox || row.kind == ControlKind::MemoBox ||
                 row.kind == ControlKind::TextView) &&
                !(row.flags & FewTexts))
                m_controls.box(QString::fromLatin1(row.name))->setText(QStringLiteral("12"));
        }
        m_form->show();
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

private slots:
    void initTestCase() { installFontSubstitutes(); }
    void cleanup() { m_form.reset(); }

    void everyControlThatTakesTheFocusShowsIt_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("trial window") << QStringLiteral("trial");
        QTest::newRow("details window") << QStringLiteral("details");
        QTest::newRow("graph window") << QStringLiteral("graph");
    }

    void everyControlThatTakesTheFocusShowsIt() {
        QFETCH(QString, form);
        build(form);
        // Focus is shown once the keyboard has moved it, as after a Tab.
        QTest::keyClick(m_form.get(), Qt::Key_Tab);
        int checked = 0;
        for (const ControlSpec& row : formNamed(form).controls) {
            QWidget* control = m_controls.widget(QString::fromLatin1(row.name));
            if (control->focusPolicy() == Qt::NoFocus)
                continue;
            if (QWidget* focused = QApplication::focusWidget())
                focused->clearFocus();
            const QImage unfocused = control->grab().toImage();
            control->setFocus(Qt::OtherFocusReason);
            QVERIFY2(control->hasFocus(), row.name);
            QVERIFY2(control->grab().toImage() != unfocused, row.name);
            ++checked;
        }
        QVERIFY(checked >= 4);
    }

    void figureBoxesAreNoTabStopsButTakeTheMouse_data() {
        everyControlThatTakesTheFocusShowsIt_data();
    }

    void figureBoxesAreNoTabStopsButTakeTheMouse() {
        QFETCH(QString, form);
        build(form);
        QSet<QString> display;
        for (const ControlSpec& row : formNamed(form).controls) {
            if (isDisplay(row))
                display << QString::fromLatin1(row.name);
        }
        // Round the Tab chain once: no figure box on the way.
        QWidget* first = m_form->nextInFocusChain();
        while (!(first->focusPolicy() & Qt::TabFocus))
            first = first->nextInFocusChain();
        first->setFocus(Qt::TabFocusReason);
        QSet<QString> visited;
        for (int i = 0; i < 40; ++i) {
            visited << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY(!visited.isEmpty());
        QVERIFY2(!visited.intersects(display),
                 qPrintable(QStringList(visited.values()).join(u' ')));
        // A click gives a figure box the focus, and its figure can be selected.
        for (const QString& name : display) {
            QWidget* box = m_controls.widget(name);
            QTest::mouseClick(box->focusProxy() ? box->focusProxy() : box, Qt::LeftButton);
            QVERIFY2(box->hasFocus(), qPrintable(name));
            if (auto* memo = qobject_cast<QPlainTextEdit*>(box))
                QVERIFY(memo->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }

    // A number longer than its box: looked through to its end, it shows its start again once the
    // focus moves on.
    void figureBoxesShowTheirStartOnceLeft() {
        build(QStringLiteral("trial"));
        const QString number = QStringLiteral("38361.2500000001234567890123456789");
        auto* line = qobject_cast<QLineEdit*>(m_controls.widget(esp::windows::kReactionTimeBox));
        m_controls.box(esp::windows::kReactionTimeBox)->setText(number);
        QTest::mouseClick(line, Qt::LeftButton);
        QTest::keyClick(line, Qt::Key_End);
        QCOMPARE(line->cursorPosition(), number.size());
        m_controls.widget(esp::windows::kCommentBox)->setFocus(Qt::TabFocusReason);
        QCOMPARE(line->cursorPosition(), 0);

        auto* memo =
            qobject_cast<QPlainTextEdit*>(m_controls.widget(esp::windows::kProbabilityBox));
        m_controls.box(esp::windows::kProbabilityBox)->setText(number + number + number);
        QTest::mouseClick(memo->viewport(), Qt::LeftButton);
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(memo->textCursor().position() > 0);
        QVERIFY(memo->verticalScrollBar()->value() > 0);
        m_controls.widget(esp::windows::kCommentBox)->setFocus(Qt::TabFocusReason);
        QCOMPARE(memo->textCursor().position(), 0);
        QCOMPARE(memo->verticalScrollBar()->value(), 0);
    }

    void symbolBoxShowsNoSelectionColour() {
        build(QStringLiteral("trial"));
        auto* symbol = qobject_cast<QLineEdit*>(m_controls.widget(esp::windows::kSymbolBox));
        m_controls.box(esp::windows::kSymbolBox)->setText(QStringLiteral("○"));
        QTest::mouseClick(symbol, Qt::LeftButton);
        // Neither the keys nor the mouse leave a selection in it.
        symbol->selectAll();
        QVERIFY(!symbol->hasSelectedText());
        QTest::mouseDClick(symbol, Qt::LeftButton);
        QVERIFY(!symbol->hasSelectedText());
        QTest::keyClick(symbol, Qt::Key_Home);
        QTest::keyClick(symbol, Qt::Key_End, Qt::ShiftModifier);
        QVERIFY(!symbol->hasSelectedText());
    }
};

QTEST_MAIN(FocusTest)
#include "tst_focus.moc"
