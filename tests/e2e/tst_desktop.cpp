// The real program on a real X server, used as a subject and an experimenter would: a private
// Xvfb, the built executable on the xcb platform, and input only through X events (xdotool for
// clicks and typing, the clipboard for Japanese text). The results file it saves is then checked
// byte for byte.

#include "journal/journalformat.h"
#include "journal/journalreader.h"
#include "platform/numtext.h"
#include "stats/chance.h"
#include "support/blobs.h"
#include "windows/detailscontrols.h"
#include "windows/detailswindow.h"
#include "windows/graphcontrols.h"
#include "windows/graphwindow.h"
#include "windows/trialcontrols.h"
#include "windows/trialwindow.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTwipsPerPixel = 15; // Xvfb runs at 96 dpi
constexpr int kTimeoutMs = 30000;  // generous: the sanitizer build is several times slower

// A private X server on a free display, for the life of the test program.
class XServer {
public:
    bool start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            // The server must not outlive a test that crashed or was killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-dpi",
                   "96", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the display number it took once it is ready for clients.
        char digits[16] = {};
        size_t used = 0;
        char c;
        while (used + 1 < sizeof digits && read(fds[0], &c, 1) == 1 && c != '\n')
            digits[used++] = c;
        close(fds[0]);
        if (m_pid < 0 || used == 0)
            return false;
        m_display = ":" + std::string(digits);
        return true;
    }
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// A control's rectangle in pixels, from a window's layout table.
QRect controlRect(std::span<const esp::platform::ControlSpec> table, const char* name) {
    for (const auto& control : table) {
        if (qstrcmp(control.name, name) == 0)
            return QRect(control.left, control.top, control.width, control.height);
    }
    qFatal("no control %s", name);
}

QRect pixels(QRect twips) {
    return QRect(twips.left() / kTwipsPerPixel, twips.top() / kTwipsPerPixel,
                 twips.width() / kTwipsPerPixel, twips.height() / kTwipsPerPixel);
}

QRect trialControl(const char* name) {
    return pixels(controlRect(esp::windows::trialControlSpecs(), name));
}
QRect detailsControl(const char* name) {
    return pixels(controlRect(esp::windows::detailsControlSpecs(), name));
}
QRect graphControl(const char* name) {
    return pixels(controlRect(esp::windows::graphControlSpecs(), name));
}

int formWidth(const esp::platform::FormSpec& form) {
    return form.width / kTwipsPerPixel;
}

// Runs a tool and gives what it printed; empty when it failed.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    QVERIFY2(process.waitForFinished(kTimeoutMs), qPrintable(arguments.join(u' ')));
    QCOMPARE(process.exitCode(), 0);
}

// Waits, handling events (the clipboard is served from here), until `done` holds.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kTimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The encoding the file must have, straight from the system's converter.
QByteArray cp932(const QString& text) {
    QStringEncoder encoder("windows-932");
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        qFatal("not code page 932: %s", qPrintable(text));
    return bytes;
}

QString fromCp932(const QByteArray& bytes) {
    QStringDecoder decoder("windows-932", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

// A line of the file: items padded with spaces to the next 14-column zone, a column being a
// byte; an item ending on a zone boundary gets a whole zone.
QByteArray zonedLine(const QStringList& items) {
    QByteArray line;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            line += QByteArray(14 - line.size() % 14, ' ');
        line += cp932(items[i]);
    }
    return line + "\r\n";
}

// Clipboard text that counts how often it was handed to another program.
class ServedText : public QMimeData {
public:
    explicit ServedText(const QString& text) { setText(text); }
    static inline int s_serves = 0;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        ++s_serves;
        return QMimeData::retrieveData(mimeType, type);
    }
};

class DesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QProcess m_program;
    QByteArray m_programErrors;

    // The program's visible top-level windows: id and client width.
    struct Window {
        QString id;
        int width = 0;
    };

    QList<Window> windows() {
        QList<Window> found;
        const QString ids = run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                                               QString::number(m_program.processId())});
        for (const QString& id : ids.split(u'\n', Qt::SkipEmptyParts)) {
            const QString geometry = run(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, id});
            const auto width = QRegularExpression(u"WIDTH=(\\d+)"_s).match(geometry);
            if (!width.hasMatch())
                continue; // gone meanwhile
            found.append({id, width.captured(1).toInt()});
        }
        return found;
    }

    QString windowOfWidth(int width) {
        for (const Window& w : windows()) {
            if (w.width == width)
                return w.id;
        }
        return {};
    }

    QString waitForWindow(int width) {
        QString id;
        waitUntil([&] { return !(id = windowOfWidth(width)).isEmpty(); });
        return id;
    }

    static QString windowName(const QString& window) {
        return run(u"xdotool"_s, {u"getwindowname"_s, window}).trimmed();
    }

    static QImage grab(const QString& window, QRect area) {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window.toULongLong(), area.x(), area.y(), area.width(), area.height())
            .toImage();
    }

    static void click(const QString& window, QRect area) {
        xdotool({u"mousemove"_s, u"--window"_s, window, QString::number(area.center().x()),
                 QString::number(area.center().y()), u"click"_s, u"1"_s});
    }

    static void type(const QString& text) { xdotool({u"type"_s, u"--delay"_s, u"30"_s, text}); }

    // Pastes through the clipboard, as text from an input method or another program arrives.
    // This process owns the selection and serves it while it waits: the program asks for the
    // text as it handles Ctrl+V and takes the next input only once it has it.
    static bool paste(const QString& window, QRect box, const QString& text) {
        auto* served = new ServedText(text);
        QGuiApplication::clipboard()->setMimeData(served);
        click(window, box);
        const int before = ServedText::s_serves;
        xdotool({u"key"_s, u"ctrl+v"_s});
        return waitUntil([&] { return ServedText::s_serves > before; });
    }

    static xcb_connection_t* connection() {
        return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    }

    static xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection(), xcb_intern_atom(connection(), 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    }

    // The icon a window manager shows for the window: its _NET_WM_ICON, as width, height and
    // pixels, largest first or not; here only whether it holds a picture of the program's sizes.
    static bool hasProgramIcon(const QString& window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection(),
            xcb_get_property(connection(), 0, xcb_window_t(window.toULong()), atom("_NET_WM_ICON"),
                             XCB_ATOM_CARDINAL, 0, 1u << 20),
            nullptr);
        bool found = false;
        if (reply) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            const int length = xcb_get_property_value_length(reply) / 4;
            for (int at = 0; at + 2 <= length; at += 2 + int(data[at] * data[at + 1]))
                found = found || (data[at] == 48 && data[at + 1] == 48);
            free(reply);
        }
        return found;
    }

    // Asks each of the program's windows to close, as a window manager's close button does.
    void closeAll() {
        xcb_connection_t* connection = DesktopTest::connection();
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
        for (const Window& w : windows()) {
            xcb_client_message_event_t event = {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = xcb_window_t(w.id.toULong());
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(connection);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        connect(&m_program, &QProcess::readyReadStandardError, this,
                [this] { m_programErrors += m_program.readAllStandardError(); });
        QVERIFY2(!QStandardPaths::findExecutable(u"xdotool"_s).isEmpty(),
                 "xdotool is missing: scripts/test.sh installs it");
    }

    void cleanupTestCase() {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }

    void subjectSessionIsSavedAndPlotted() {
        const QDateTime launched = QDateTime::currentDateTime();
        QVERIFY(startProgram(QDir(m_folder.path()), {}));

        const QString trial = waitForWindow(formWidth(esp::windows::trialFormSpec()));
        QVERIFY2(!trial.isEmpty(), "the trial window did not appear");
        QCOMPARE(windowName(trial), u"試行数"_s);
        // The icon is decoded once the window has painted, so it may come a moment after.
        QTRY_VERIFY2(hasProgramIcon(trial), "the trial window has no icon of the program's");
        QCOMPARE(windows().size(), 1); // the details and graph windows wait their turn

        const QString guesses = u"oxoox"_s;
        playTrials(trial, guesses);
        if (QTest::currentTestFailed())
            return;

        const QImage noProbability = grab(trial, trialControl(esp::windows::kProbabilityBox));
        click(trial, trialControl(esp::windows::kChanceButton)); // 偶然で出る率・超能力度
        QVERIFY(waitUntil([&] {
            return grab(trial, trialControl(esp::windows::kProbabilityBox)) != noProbability;
        }));

        // A comment with the wave dash Linux input methods produce.
        QVERIFY2(paste(trial, trialControl(esp::windows::kCommentBox), u"調子よし〜"_s),
                 "the paste did not arrive");
        const QImage noName = grab(trial, trialControl(esp::windows::kFileNameBox));
        click(trial, trialControl(esp::windows::kFileNameBox));
        type(u"kekka.txt"_s);
        QVERIFY(waitUntil(
            [&] { return grab(trial, trialControl(esp::windows::kFileNameBox)) != noName; }));

        click(trial, trialControl(esp::windows::kSaveButton)); // 記録する
        const QString details = waitForWindow(formWidth(esp::windows::detailsFormSpec()));
        QVERIFY2(!details.isEmpty(), "the details window did not appear");
        QTRY_VERIFY2(hasProgramIcon(details), "the details window has no icon of the program's");
        const QString path = m_folder.filePath(u"kekka.txt"_s);
        QVERIFY(QFile::exists(path));

        QVERIFY2(paste(details, detailsControl(esp::windows::kNameBox), u"山田太郎"_s),
                 "the paste did not arrive");
        const QImage noBirthDate = grab(details, detailsControl(esp::windows::kBirthDateBox));
        click(details, detailsControl(esp::windows::kBirthDateBox));
        type(u"1990/04/01"_s);
        QVERIFY(waitUntil([&] {
            return grab(details, detailsControl(esp::windows::kBirthDateBox)) != noBirthDate;
        }));
        const QDateTime beforeNext = QDateTime::currentDateTime();
        click(details, detailsControl(esp::windows::kNextButton)); // 次

        // The graph window comes up and plots the origin and the five trials in red.
        const QString graph = waitForWindow(formWidth(esp::windows::graphFormSpec()));
        QVERIFY2(!graph.isEmpty(), "the graph window did not appear");
        QCOMPARE(windowName(graph), u"印刷"_s);
        QTRY_VERIFY2(hasProgramIcon(graph), "the graph window has no icon of the program's");
        const QRect plot = graphControl(esp::windows::kPlotPicture);
        QVERIFY2(
            waitUntil([&] { return esp::test::blobs(grab(graph, plot), Qt::red).size() == 6; }),
            "the graph window does not show the walk");

        checkResultsFile(path, guesses, launched, beforeNext);

        // Closing every window ends the program cleanly (in the sanitizer build this is when
        // leaks are reported).
        closeAll();
        QVERIFY2(m_program.waitForFinished(kTimeoutMs), "the program did not end");
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        m_programErrors += m_program.readAllStandardError();
        QVERIFY2(!m_programErrors.contains("Sanitizer") &&
                     !m_programErrors.contains("runtime error"),
                 m_programErrors.constData());
        QCOMPARE(m_program.exitCode(), 0);
    }

    // Under a study plan of 5 trials a session, the real program refuses a sixth Start with a
    // message, 次 begins the next subject's session, and the journal's chain holds to the end.
    void aPlanHoldsEachSessionToItsTrials() {
        const QDir folder(m_folder.filePath(u"plan"_s));
        QVERIFY(folder.mkpath(u"."_s));
        QFile plan(folder.filePath(u"五回.json"_s));
        QVERIFY(plan.open(QIODevice::WriteOnly));
        plan.write(R"({"study": "五回", "trials_per_session": 5,
                       "stopping": {"rule": "fixed", "sessions": 2}})");
        plan.close();

        QVERIFY(startProgram(folder, {u"--plan"_s, plan.fileName()}));

        const QString trial = waitForWindow(formWidth(esp::windows::trialFormSpec()));
        QVERIFY2(!trial.isEmpty(), "the trial window did not appear");
        QVERIFY2(windowName(trial).startsWith(u"試行数　計画「五回」"_s),
                 qPrintable(windowName(trial)));
        playTrials(trial, u"ooxxo"_s);
        if (QTest::currentTestFailed())
            return;

        // The sixth Start: a message, and no trial.
        const QRect counterBox = trialControl(esp::windows::kCounterBox);
        const QImage idleCounter = grab(trial, counterBox);
        // Clicked again until it answers: a click in the pause after the fifth is ignored.
        QString message;
        const auto findMessage = [&] {
            for (const Window& w : windows()) {
                if (windowName(w.id) == u"Start"_s)
                    message = w.id;
            }
            return !message.isEmpty();
        };
        for (int attempt = 0; attempt < 20 && message.isEmpty(); ++attempt) {
            click(trial, trialControl(esp::windows::kStartButton));
            waitUntil(findMessage, 500);
        }
        QVERIFY2(!message.isEmpty(), "the sixth Start was not refused with a message");
        QCOMPARE(grab(trial, counterBox), idleCounter);
        xdotool({u"windowfocus"_s, u"--sync"_s, message});
        xdotool({u"key"_s, u"Return"_s});
        QVERIFY(waitUntil([&] { return windowName(message) != u"Start"_s; }));

        // 記録する and 次 close the first session; the next subject's begins afresh.
        const QRect nameBox = trialControl(esp::windows::kFileNameBox);
        const QImage noName = grab(trial, nameBox);
        click(trial, nameBox);
        type(u"ichi.txt"_s);
        QVERIFY(waitUntil([&] { return grab(trial, nameBox) != noName; }));
        click(trial, trialControl(esp::windows::kSaveButton));
        const QString details = waitForWindow(formWidth(esp::windows::detailsFormSpec()));
        QVERIFY2(!details.isEmpty(), "the details window did not appear");
        QVERIFY(paste(details, detailsControl(esp::windows::kNameBox), u"山田太郎"_s));
        click(details, detailsControl(esp::windows::kNextButton));
        QVERIFY2(!waitForWindow(formWidth(esp::windows::graphFormSpec())).isEmpty(),
                 "the graph window did not appear");
        xdotool({u"windowraise"_s, trial}); // from under the graph and details windows
        playTrials(trial, u"x"_s);
        if (QTest::currentTestFailed())
            return;
        const QImage firstName = grab(trial, nameBox);
        click(trial, nameBox);
        xdotool({u"key"_s, u"ctrl+a"_s});
        type(u"ni.txt"_s);
        QVERIFY(waitUntil([&] { return grab(trial, nameBox) != firstName; }));
        click(trial, trialControl(esp::windows::kSaveButton));
        QVERIFY2(waitUntil([&] { return QFile::exists(folder.filePath(u"ni.txt"_s)); }),
                 "the second subject's file was not saved");

        closeAll();
        QVERIFY2(m_program.waitForFinished(kTimeoutMs), "the program did not end");
        QCOMPARE(m_program.exitCode(), 0);

        // The journal: one run, session 1 complete with trials 1-5, session 2 left after one
        // trial, and every row's chain value continuing the one before.
        const QDir data(folder.filePath(u"data/esptest"_s));
        const QStringList journals = data.entryList({u"trials-*.csv"_s}, QDir::Files);
        QCOMPARE(journals.size(), 1);
        QFile journal(data.filePath(journals[0]));
        QVERIFY(journal.open(QIODevice::ReadOnly));
        QStringList rows = QString::fromUtf8(journal.readAll()).split(u"\r\n"_s);
        QCOMPARE(rows.takeLast(), QString());
        QStringList sessions;
        for (const QString& row : rows) {
            if (row.section(u',', 8, 8) == u"session"_s)
                sessions << row.section(u',', 11, 15);
        }
        QCOMPARE(sessions, (QStringList{u",complete,1,5,"_s, u",incomplete,6,6,"_s}));
        esp::journal::ChainVerifier verifier;
        for (const QString& row : rows)
            QVERIFY2(verifier.next(row.toUtf8()), qPrintable(row));
    }

private:
    // The program as a user starts it: its own executable, the X display, no test seams, in
    // `folder`, with its data folder (where the trial journal goes) inside it.
    bool startProgram(const QDir& folder, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.remove(u"ESP_QUIT_WHEN_SHOWN"_s);
        environment.insert(u"XDG_DATA_HOME"_s, folder.filePath(u"data"_s));
        m_program.setProcessEnvironment(environment);
        m_program.setWorkingDirectory(folder.path());
        m_program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_programErrors.clear();
        m_program.start(QStringLiteral(ESP_EXECUTABLE), arguments);
        return m_program.waitForStarted();
    }

    // Plays a trial per guess. "Start" is clicked until the counter moves (a click during the
    // pause after a trial is ignored, as it should be); the guess is in once the count changes.
    void playTrials(const QString& trial, const QString& guesses) {
        for (const QChar guess : guesses) {
            const QImage idleCounter = grab(trial, trialControl(esp::windows::kCounterBox));
            bool cycling = false;
            for (int attempt = 0; attempt < 60 && !cycling; ++attempt) {
                click(trial, trialControl(esp::windows::kStartButton));
                cycling = waitUntil(
                    [&] {
                        return grab(trial, trialControl(esp::windows::kCounterBox)) != idleCounter;
                    },
                    500);
            }
            QVERIFY2(cycling, "Start did not begin a trial");
            const QImage count = grab(trial, trialControl(esp::windows::kTrialCountBox));
            click(trial, trialControl(guess == u'o' ? esp::windows::kCircleButton
                                                    : esp::windows::kCrossButton));
            QVERIFY2(waitUntil([&] {
                         return grab(trial, trialControl(esp::windows::kTrialCountBox)) != count;
                     }),
                     "the response was not scored");
        }
    }

    void checkResultsFile(const QString& path, const QString& guesses, const QDateTime& launched,
                          const QDateTime& beforeNext) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QString text = fromCp932(bytes);
        const QStringList lines = text.split(u"\r\n"_s);
        QCOMPARE(lines.size(), 3); // results line, details line, nothing after the last CR LF
        QVERIFY(lines.last().isEmpty());

        // The record: one triplet per trial, with the guesses made and consistent marks.
        const auto record = QRegularExpression(u"記録　((?:[ox][ox][○×])*)"_s).match(lines[0]);
        QVERIFY2(record.hasMatch(), qPrintable(lines[0]));
        const QString triplets = record.captured(1);
        QCOMPARE(triplets.size(), 3 * guesses.size());
        int hits = 0;
        for (qsizetype i = 0; i < guesses.size(); ++i) {
            const QStringView triplet = QStringView(triplets).mid(3 * i, 3);
            QCOMPARE(triplet[0], guesses[i]);
            const bool hit = triplet[0] == triplet[1];
            QCOMPARE(triplet[2], hit ? u'○' : u'×');
            hits += hit;
        }

        // Reaction times: averages of the hits' and the misses' times, plausible seconds.
        const auto times =
            QRegularExpression(u"当たりの反応時間の平均(\\S*) +はずれの反応時間の平均(\\S*) "_s)
                .match(lines[0]);
        QVERIFY2(times.hasMatch(), qPrintable(lines[0]));
        const auto checkTime = [](const QString& value, bool expected) {
            if (!expected)
                return value.isEmpty();
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            return ok && seconds >= 0 && seconds < 60;
        };
        QVERIFY2(checkTime(times.captured(1), hits > 0), qPrintable(times.captured(1)));
        QVERIFY2(checkTime(times.captured(2), hits < guesses.size()),
                 qPrintable(times.captured(2)));

        // The experiment's date and time are those of the save: between start-up and "次".
        const auto when =
            QRegularExpression(u"(\\d{4}/\\d\\d/\\d\\d)日 +(\\d{1,2}:\\d\\d:\\d\\d)時$"_s)
                .match(lines[1]);
        QVERIFY2(when.hasMatch(), qPrintable(lines[1]));
        const QDateTime recorded(QDate::fromString(when.captured(1), u"yyyy/MM/dd"_s),
                                 QTime::fromString(when.captured(2), u"H:mm:ss"_s));
        QVERIFY2(recorded >= launched.addSecs(-1) && recorded <= beforeNext.addSecs(1),
                 qPrintable(lines[1]));

        // Now the whole file, byte for byte.
        const esp::stats::Chance chance = esp::stats::chanceOf(int(guesses.size()), float(hits));
        const QByteArray expected =
            zonedLine({u"試行数　"_s + esp::platform::intText(qint64(guesses.size())),
                       u"的中数　"_s + esp::platform::doubleText(hits),
                       u"偶然で出る率　"_s + esp::platform::doubleText(chance.probability),
                       u"超能力度"_s +
                           esp::platform::doubleText(esp::stats::psychicDegree(chance.probability)),
                       u"記録　"_s + triplets, u"当たりの反応時間の平均"_s + times.captured(1),
                       u"はずれの反応時間の平均"_s + times.captured(2),
                       u" コメント　調子よし～"_s}) +
            zonedLine({u"氏名　山田太郎"_s, u"生年月日　1990/04/01"_s, when.captured(1) + u"日"_s,
                       when.captured(2) + u"時"_s});
        QCOMPARE(bytes, expected);
        QVERIFY(bytes.contains("\x81\x60")); // the wave dash, as Shift_JIS has it

        // The journal in the data folder has a row per trial, guess and target as recorded.
        const QDir data(m_folder.filePath(u"data/esptest"_s));
        const QStringList journals = data.entryList({u"trials-*.csv"_s}, QDir::Files);
        QCOMPARE(journals.size(), 1);
        QFile journal(data.filePath(journals[0]));
        QVERIFY(journal.open(QIODevice::ReadOnly));
        const QByteArray journalBytes = journal.readAll();
        QVERIFY(journalBytes.startsWith("\xEF\xBB\xBFtrial,time,guess,target,hit,counter,"
                                        "shown_reaction_s,measured_reaction_ms,event,"));
        QStringList rows = QString::fromUtf8(journalBytes).split(u"\r\n"_s);
        QCOMPARE(rows.takeLast(), QString());
        rows.removeFirst(); // the header
        // The run's row, a row per trial, then the save and the subject.
        QCOMPARE(rows.size(), guesses.size() + 3);
        // The run row names the program that wrote it: its version, its commit and the SHA-256
        // of the very executable that ran.
        const auto run = esp::journal::recordFields(rows.takeFirst().toUtf8());
        QVERIFY(run);
        const auto at = [&](esp::journal::Column column) {
            return QString::fromUtf8((*run)[std::size_t(
                esp::journal::columnIndex(esp::journal::kWrittenFormat, column))]);
        };
        QCOMPARE(at(esp::journal::Column::Event), u"run"_s);
        QCOMPARE(at(esp::journal::Column::Version), QStringLiteral(ESP_VERSION));
        QVERIFY2(QRegularExpression(u"^(unknown|[0-9a-f]{40}(-dirty)?)$"_s)
                     .match(at(esp::journal::Column::Commit))
                     .hasMatch(),
                 qPrintable(at(esp::journal::Column::Commit)));
        QFile executable(QStringLiteral(ESP_EXECUTABLE));
        QVERIFY(executable.open(QIODevice::ReadOnly));
        QCOMPARE(at(esp::journal::Column::Sha256),
                 QString::fromLatin1(
                     QCryptographicHash::hash(executable.readAll(), QCryptographicHash::Sha256)
                         .toHex()));
        QCOMPARE(at(esp::journal::Column::TestSettings), QString());
        const auto mark = [](QChar letter) { return letter == u'o' ? u"○"_s : u"×"_s; };
        for (int i = 0; i < guesses.size(); ++i) {
            const QStringList fields = rows[i].split(u',');
            QCOMPARE(fields.size(), esp::journal::columnCount(esp::journal::kWrittenFormat));
            QCOMPARE(fields[0], QString::number(i + 1));
            QCOMPARE(fields[2], mark(triplets[i * 3]));
            QCOMPARE(fields[3], mark(triplets[i * 3 + 1]));
            QCOMPARE(fields[8], u"trial"_s);
        }
        const QString covered = u",1,%1,,"_s.arg(guesses.size());
        QVERIFY2(rows[guesses.size()].contains(u",save,"_s) &&
                     rows[guesses.size()].contains(covered),
                 qPrintable(rows[guesses.size()]));
        QVERIFY2(rows[guesses.size() + 1].contains(u",subject,"_s) &&
                     rows[guesses.size() + 1].contains(u",山田太郎,"_s),
                 qPrintable(rows[guesses.size() + 1]));
    }
};

} // namespace

int main(int argc, char* argv[]) {
    XServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Xvfb could not start: scripts/test.sh installs it\n");
        return 1;
    }
    qputenv("DISPLAY", server.display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
