// A station whose lab server takes the connection and then never answers: the trial window plays
// on as ever, the rows wait (the title counts them), and the trouble is said once, in Japanese.

#include "app/startup.h"
#include "deposit/depositor.h"
#include "journal/journalwriter.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/textbox.h"
#include "run/runmodel.h"
#include "support/silentserver.h"
#include "support/windowfakes.h"
#include "support/windowplay.h"
#include "windows/trialcontrols.h"
#include "windows/trialwindow.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using esp::platform::TextBox;
using namespace std::chrono_literals;

class StationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { esp::platform::installFontSubstitutes(); }

    void aServerThatNeverAnswersHoldsUpNothing() {
        esp::test::SilentServer server;
        QVERIFY(server.port() > 0);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        esp::test::FakeClock clock;
        esp::test::FakeRandom random;
        esp::test::FakePrompts prompts;
        esp::test::FakeFileChooser chooser;
        esp::test::FakePrintTarget printer;
        esp::journal::JournalWriter journal(data.path(), clock.now());
        esp::deposit::DepositOptions options;
        options.server = server.address();
        options.recordFolder = data.filePath(QStringLiteral("deposit"));
        options.connectTimeout = 300ms;
        options.answerTimeout = 300ms;
        options.firstRetry = 100ms;
        options.lastRetry = 200ms;
        esp::deposit::Depositor depositor(options);
        esp::run::RunModel model(clock, random, prompts, &journal, QStringLiteral("run1"));
        model.depositTo(depositor);
        depositor.start();
        esp::app::Program program(model, chooser, printer);
        program.start();
        QWidget& window = program.trialWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* circle = window.findChild<QPushButton*>(esp::windows::kCircleButton);
        const auto playTrial = [&] {
            esp::test::TrialPlay play;
            play.start = esp::test::clickStart(window);
            play.respond = [circle] { QTest::mouseClick(circle, Qt::LeftButton); };
            QVERIFY(esp::test::playTrial(model.engine(), play));
        };
        for (int i = 0; i < 3; ++i)
            playTrial();
        QTRY_VERIFY_WITH_TIMEOUT(window.windowTitle().contains(QStringLiteral("サーバーへ送る行")),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(prompts.m_messages.size(), 1, 10000);
        QVERIFY2(prompts.m_messages[0].startsWith(QStringLiteral("研究室のサーバー|")),
                 qPrintable(prompts.m_messages[0]));
        QVERIFY(prompts.m_messages[0].contains(QStringLiteral("試行はこのまま続けられます")));

        for (int i = 0; i < 2; ++i)
            playTrial();
        const auto* record = TextBox::of(window.findChild<QWidget*>(esp::windows::kRecordBox));
        QCOMPARE(record->text().size(), 15);
        QTRY_VERIFY_WITH_TIMEOUT(
            window.windowTitle().endsWith(QStringLiteral("（サーバーへ送る行 6）")), 10000);
        QTest::qWait(500); // the worker keeps retrying meanwhile
        QCOMPARE(prompts.m_messages.size(), 1);
        QVERIFY(journal.flush(10s)); // every row is kept here
        model.finish();
    }
};

QTEST_MAIN(StationTest)
#include "tst_station.moc"
