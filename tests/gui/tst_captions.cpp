// Every label and button caption of the three windows shows whole in the substitute font, and
// long file names show their end, on the offscreen platform.

#include "platform/widgets/fonts.h"
#include "platform/widgets/textbox.h"
#include "run/runmodel.h"
#include "support/captionfit.h"
#include "support/windowfakes.h"
#include "windows/detailscontrols.h"
#include "windows/detailswindow.h"
#include "windows/graphcontrols.h"
#include "windows/graphwindow.h"
#include "windows/trialcontrols.h"
#include "windows/trialwindow.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QStyle>
#include <QtTest>

namespace {

void report(const QStringList& problems) {
    for (const QString& problem : problems)
        qWarning("%s", qPrintable(problem));
}

// File names as subjects type them; each box must show them whole.
const QString kTypicalNames[] = {QStringLiteral("kekka1.txt"), QStringLiteral("ひとり記録.txt")};

// Pixels a single-line box has for its text: its width less the frame on both sides, the
// box's own two-pixel margin on both sides, and the cursor after the last character.
int textRoom(QLineEdit* box) {
    const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
    const QMargins margins = box->textMargins();
    return box->width() - 2 * frame - 4 - margins.left() - margins.right() - 1;
}

// The box shows typical names whole; a long name shows its end, and its whole as the tooltip.
void checkFileNameBox(QWidget* window, const char* name) {
    auto* box = window->findChild<QLineEdit*>(QString::fromLatin1(name));
    QVERIFY2(box, name);
    const QFontMetrics metrics(box->font());
    for (const QString& typical : kTypicalNames)
        QVERIFY2(metrics.horizontalAdvance(typical) <= textRoom(box), qPrintable(typical));

    const QString longName = QStringLiteral("/home/yamada/実験/二〇二六年/ひとり記録.txt");
    esp::platform::TextBox::of(box)->setText(longName);
    QCOMPARE(box->cursorPosition(), longName.size());
    QCOMPARE(box->toolTip(), longName);
    // Typed by the user, the name stays where the user's cursor is while they type, and shows
    // its end once they move on.
    box->setFocus();
    box->setCursorPosition(0);
    QCOMPARE(box->cursorPosition(), 0);
    box->clearFocus();
    QCOMPARE(box->cursorPosition(), longName.size());
}

} // namespace

class CaptionsTest : public QObject {
    Q_OBJECT

private:
    esp::test::FakeClock m_clock;
    esp::test::FakeRandom m_random;
    esp::test::FakePrompts m_prompts;
    esp::test::FakeFileChooser m_chooser;
    esp::test::FakePrintTarget m_printer;
    esp::run::RunModel m_model{m_clock, m_random};

private slots:
    void initTestCase() {
        esp::platform::installFontSubstitutes();
        // The measurements mean something only in the font users without the form's own get.
        const QFontInfo info(esp::platform::formFont(12));
        QVERIFY2(info.family() == esp::platform::kFormFamily ||
                     info.family() == QStringLiteral("IPAPGothic"),
                 qPrintable(info.family()));
    }

    void trialWindowCaptionsFit() {
        esp::windows::TrialWindow window(m_model, m_prompts);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList problems = esp::test::captionProblems(&window);
        report(problems);
        QVERIFY(problems.isEmpty());
        checkFileNameBox(&window, esp::windows::kFileNameBox);
    }

    void detailsWindowCaptionsFit() {
        esp::windows::DetailsWindow window(m_model, m_prompts);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList problems = esp::test::captionProblems(&window);
        report(problems);
        QVERIFY(problems.isEmpty());
    }

    void graphWindowCaptionsFit() {
        esp::windows::GraphWindow window(m_model, m_prompts, m_chooser, m_printer);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList problems = esp::test::captionProblems(&window);
        report(problems);
        QVERIFY(problems.isEmpty());
        checkFileNameBox(&window, esp::windows::kGraphFileNameBox);
    }
};

QTEST_MAIN(CaptionsTest)
#include "tst_captions.moc"
