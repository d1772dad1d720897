// A station whose lab server is in trouble while a person plays, in the real windows on a real
// PostgreSQL server: no server (stopped, then back), a server that never answers, a wrong
// password. Every trial reaches the journal, "Start" is never held up by a box, and the
// experimenter gets one notice per outage in the trial window's status line, in Japanese, and
// one more when it ends.

#include "app/startup.h"
#include "deposit/depositor.h"
#include "journal/journalwriter.h"
#include "platform/widgets/fonts.h"
#include "platform/widgets/textbox.h"
#include "run/runmodel.h"
#include "support/labserver.h"
#include "support/silentserver.h"
#include "support/windowfakes.h"
#include "support/windowplay.h"
#include "windows/trialcontrols.h"
#include "windows/trialnotices.h"
#include "windows/trialwindow.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using esp::platform::TextBox;
using esp::run::Outage;
using namespace std::chrono_literals;

namespace {

// One station, playing: its journal, its depositor, the run and the real windows.
struct Station {
    // `runId`: 32 hexadecimal digits, as the program makes them; the depositor sends no other.
    Station(const QString& server, const QString& runId) : journal(data.path(), clock.now()) {
        esp::deposit::DepositOptions options;
        options.server = server;
        options.recordFolder = data.filePath(QStringLiteral("deposit"));
        options.connectTimeout = 300ms;
        options.answerTimeout = 300ms;
        options.firstRetry = 100ms;
        options.lastRetry = 200ms;
        depositor = std::make_unique<esp::deposit::Depositor>(options);
        model = std::make_unique<esp::run::RunModel>(clock, random, &journal, runId);
        model->depositTo(*depositor);
        depositor->start();
        program = std::make_unique<esp::app::Program>(*model, prompts, chooser, printer);
        program->start();
        window = &program->trialWindow();
        notices =
            std::make_unique<QSignalSpy>(&window->notices(), &esp::windows::TrialNotices::noticed);
    }
    ~Station() {
        program.reset();
        model.reset();
        depositor.reset();
    }

    // One trial as a person plays it; false when "Start" did not take it.
    bool play() {
        const std::size_t before = model->trials().size();
        const bool odd = played++ % 2 == 1;
        return esp::test::playTrial(*window, model->engine(), esp::windows::kCircleButton, odd) &&
               model->trials().size() == before + 1;
    }
    // Plays until `until` holds (at most `limit` trials), then `more` trials; false when a trial
    // was not taken or `until` never held.
    bool playUntil(const std::function<bool()>& until, int more = 3, int limit = 400) {
        while (!until()) {
            if (played >= limit || !play())
                return false;
            QTest::qWait(5);
        }
        for (int i = 0; i < more; ++i) {
            if (!play())
                return false;
        }
        return true;
    }
    QString headline() const { return window->notices().headline(Outage::Sink::LabServer); }
    QString reason() const { return window->notices().reason(Outage::Sink::LabServer); }
    qsizetype noticesOf(Outage::Sink sink) const {
        qsizetype count = 0;
        for (const QList<QVariant>& notice : *notices)
            count += notice.at(0).value<Outage::Sink>() == sink;
        return count;
    }
    // Every trial is in the journal: the run's row and one row each.
    bool allJournaled() { return journal.flush(10s) && journal.written() == played + 1; }

    QTemporaryDir data;
    esp::test::FakeClock clock;
    esp::test::FakeRandom random;
    esp::test::FakePrompts prompts;
    esp::test::FakeFileChooser chooser;
    esp::test::FakePrintTarget printer;
    esp::journal::JournalWriter journal;
    std::unique_ptr<esp::deposit::Depositor> depositor;
    std::unique_ptr<esp::run::RunModel> model;
    std::unique_ptr<esp::app::Program> program;
    esp::windows::TrialWindow* window = nullptr;
    std::unique_ptr<QSignalSpy> notices;
    int played = 0;
};

QString writePassfile(const QString& path, const QByteArray& lines) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(lines);
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

} // namespace

class StationTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<esp::test::LabServer> m_server;
    QTemporaryDir m_dir;

    // The trial window's own state after an outage: every trial shown, no box raised.
    static void checkPlayedThrough(Station& station) {
        QVERIFY2(station.prompts.m_messages.isEmpty(),
                 qPrintable(station.prompts.m_messages.join(u'\n')));
        QVERIFY(station.prompts.m_questions.isEmpty());
        const auto* record = TextBox::of(
            station.window->findChild<QWidget*>(QString::fromLatin1(esp::windows::kRecordBox)));
        QCOMPARE(record->text().size(), 3 * station.played);
        QVERIFY(station.allJournaled());
        QCOMPARE(station.noticesOf(Outage::Sink::Journal), 0);
    }

private slots:
    void initTestCase() {
        esp::platform::installFontSubstitutes();
        m_server = std::make_unique<esp::test::LabServer>();
        QVERIFY2(m_server->running(), qPrintable(m_server->output()));
        QVERIFY(m_dir.isValid());
    }

    // The server is down: one notice while the person plays on; when it is back, one more, and
    // every row reaches it.
    void noServerThenBack() {
        QVERIFY(m_server->stop());
        const QString runId = QStringLiteral("00000000000000000000000000005a01");
        Station station(m_server->stationUrl(), runId);
        QVERIFY(QTest::qWaitForWindowExposed(station.window));
        QVERIFY(station.playUntil([&] { return station.notices->size() > 0; }));
        QCOMPARE(station.noticesOf(Outage::Sink::LabServer), 1);
        QVERIFY2(
            station.headline().startsWith(QStringLiteral("⚠ 研究室のサーバーに預けられません")),
            qPrintable(station.headline()));
        QVERIFY2(station.reason().startsWith(QStringLiteral("研究室のサーバーにつながりません")),
                 qPrintable(station.reason()));
        QVERIFY(station.reason().contains(QStringLiteral("試行はこのまま続けられます")));
        QVERIFY(station.window->windowTitle().contains(QStringLiteral("サーバーへ送る行")));

        QVERIFY(m_server->start());
        QVERIFY(station.playUntil([&] { return station.notices->size() > 1; }, 2, 1000));
        QCOMPARE(station.noticesOf(Outage::Sink::LabServer), 2); // began, ended
        QVERIFY2(
            station.headline().startsWith(QStringLiteral("研究室のサーバーにまたつながりました")),
            qPrintable(station.headline()));
        checkPlayedThrough(station);
        QVERIFY(station.depositor->waitUntilDeposited(60s));
        QCOMPARE(m_server->count("SELECT count(*) FROM esptest.journal_rows WHERE run_id = '" +
                                 runId.toLatin1() + "'"),
                 qint64(station.played + 1));
        QCOMPARE(station.noticesOf(Outage::Sink::LabServer), 2);
    }

    // A server that takes the connection and never answers: one notice, however long it lasts.
    void aServerThatNeverAnswers() {
        esp::test::SilentServer silent;
        QVERIFY(silent.port() > 0);
        Station station(silent.address(), QStringLiteral("00000000000000000000000000005a02"));
        QVERIFY(QTest::qWaitForWindowExposed(station.window));
        QVERIFY(station.playUntil([&] { return station.notices->size() > 0; }));
        QTest::qWait(500); // the depositor keeps trying meanwhile
        QVERIFY(station.play());
        QCOMPARE(station.noticesOf(Outage::Sink::LabServer), 1);
        QVERIFY2(station.reason().startsWith(QStringLiteral("研究室のサーバー")),
                 qPrintable(station.reason()));
        QVERIFY(silent.accepted() > 1); // it was asked again, without another notice
        checkPlayedThrough(station);
    }

    // A password the server refuses: one notice, which says so.
    void aWrongPassword() {
        const QString wrong = writePassfile(m_dir.filePath(QStringLiteral("wrong.pgpass")),
                                            "*:" + QByteArray::number(m_server->port()) +
                                                ":*:*:not-the-password-7Q\n");
        QString address = m_server->stationUrl();
        address.replace(QRegularExpression(QStringLiteral("passfile=[^&]*")),
                        QStringLiteral("passfile=") + wrong);
        QVERIFY(address.contains(wrong));
        Station station(address, QStringLiteral("00000000000000000000000000005a03"));
        QVERIFY(QTest::qWaitForWindowExposed(station.window));
        QVERIFY(station.playUntil([&] { return station.notices->size() > 0; }));
        QTest::qWait(500);
        QVERIFY(station.play());
        QCOMPARE(station.noticesOf(Outage::Sink::LabServer), 1);
        QVERIFY2(station.reason().startsWith(
                     QStringLiteral("研究室のサーバーがパスワードを受け付けません")),
                 qPrintable(station.reason()));
        QVERIFY(!station.reason().contains(QStringLiteral("not-the-password")));
        checkPlayedThrough(station);
    }

    // An address libpq cannot read is trouble from the start: the line is there when the window
    // first shows, and the trials go on.
    void anAddressThatCannotBeRead() {
        Station station(QStringLiteral("host='unclosed"),
                        QStringLiteral("00000000000000000000000000005a04"));
        QVERIFY(QTest::qWaitForWindowExposed(station.window));
        QVERIFY2(
            station.headline().startsWith(QStringLiteral("⚠ 研究室のサーバーに預けられません")),
            qPrintable(station.headline()));
        QVERIFY2(station.reason().startsWith(QStringLiteral("研究室のサーバーの指定")),
                 qPrintable(station.reason()));
        for (int i = 0; i < 3; ++i)
            QVERIFY(station.play());
        QCOMPARE(station.noticesOf(Outage::Sink::LabServer), 0); // none since: the same outage
        checkPlayedThrough(station);
    }
};

QTEST_MAIN(StationTest)
#include "tst_station.moc"
