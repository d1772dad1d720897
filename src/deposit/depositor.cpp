#include "deposit/depositor.h"

#include "deposit/pgconnection.h"
#include "journal/journalreader.h"
#include "messages/journaltext.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace esp::deposit {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRecordSuffix[] = ".deposit";
constexpr int kRecordFormat = 1;
constexpr qint64 kMaxRecordBytes = qint64{64} * 1024;
constexpr std::chrono::seconds kRecordEvery(1);

const QByteArray kInsert = QByteArrayLiteral(
    "INSERT INTO esptest.journal_rows (run_id, position, line, header) VALUES ($1, $2, $3, $4)");

// The address without its password, in a fixed order, or empty when libpq cannot read it.
QString keyOf(const QString& server) {
    const auto settings = addressSettings(server);
    if (!settings)
        return {};
    QStringList parts;
    for (const char* wanted : {"service", "host", "hostaddr", "port", "dbname", "user"}) {
        if (const QString value = settings->value(wanted); !value.isEmpty())
            parts << QStringLiteral("%1=%2").arg(QLatin1String(wanted), value);
    }
    return parts.isEmpty() ? QStringLiteral("(libpq defaults)") : parts.join(u' ');
}

// A row read from a journal, waiting to be sent: its bytes without the line end, the file line it
// starts on, the offset just after it and the file line after it.
struct JournalLine {
    QByteArray bytes;
    qint64 fileLine = 0;
    qint64 end = 0;
    qint64 nextLine = 0;
};

// Whether a line ends in a chain value: a comma and 64 lowercase hex digits. The server checks
// the value; a journal written before rows were chained is not sent at all.
bool hasChainValue(QByteArrayView line) {
    return line.size() >= 65 && line[line.size() - 65] == ',' &&
           journal::isLowerHex(line.last(64), 64);
}

// Makes what an earlier process left in a journal durable before any of it is sent: a row the
// server holds must be on the station's disk too. Where the file cannot be opened for this, its
// rows go as they are (they outlived the process that wrote them).
void syncToDisk(const QString& path) {
#ifdef _WIN32
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::FlushFileBuffers(file);
        ::CloseHandle(file);
    }
#else
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        ::fsync(file);
        ::close(file);
    }
#endif
}

constexpr qint64 kAllRows = std::numeric_limits<qint64>::max();

// Why the server refused a row, by the codes its trigger gives (schema.sql).
QString refusalReason(const QByteArray& sqlstate) {
    if (sqlstate == "ES002")
        return QStringLiteral("同じ位置にほかの内容の行がもう預けてあります");
    if (sqlstate == "ES003")
        return QStringLiteral("ほかのステーションのロールが始めた実行です");
    return QStringLiteral("前の行とつながっていません");
}

// A transient refusal: another writer stored the same row a moment ago, or the server asks to
// try again.
bool isRace(const QByteArray& sqlstate) {
    return sqlstate == "23505" || sqlstate == "40001" || sqlstate == "40P01";
}

} // namespace

class Depositor::Worker {
public:
    Worker(Depositor* owner, DepositOptions options)
        : m_owner(owner), m_options(std::move(options)), m_key(keyOf(m_options.server)),
          m_connection(&m_stop) {
        if (m_key.isEmpty())
            m_problem = Problem::BadAddress;
        refreshStatus();
    }

    ~Worker() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void start() {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }

    void rowsWritten(const QString& journal, qint64 rows) {
        // Records name journals by absolute path; an absolute path is taken as it is.
        const QString path = QDir::isAbsolutePath(journal)
                                 ? QDir::cleanPath(journal)
                                 : QDir::cleanPath(QFileInfo(journal).absoluteFilePath());
        bool changed = false;
        {
            const std::lock_guard lock(m_mutex);
            auto [tally, added] = m_tallies.try_emplace(path);
            if (added)
                m_incoming.push_back(path);
            tally->second.written = std::max(tally->second.written, rows);
            m_woken = true;
            changed = refreshStatus();
        }
        m_wake.notify_all();
        if (changed)
            emit m_owner->statusChanged();
    }

    DepositStatus status() const {
        const std::lock_guard lock(m_mutex);
        return m_status;
    }

    bool waitUntilDeposited(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(m_mutex);
        return m_settled.wait_for(lock, timeout,
                                  [this] { return m_scanned && m_status.waiting == 0; });
    }

    QString key() const { return m_key; }

private:
    // What the status needs of each journal; shared with the caller's thread.
    struct Tally {
        qint64 written = 0; // as the writer reported
        qint64 read = 0;    // rows read back from the file
        qint64 deposited = 0;
    };

    // The worker's own view of one journal.
    struct Journal {
        QString path;
        QString record;
        QByteArray header;
        journal::Format format = journal::Format::Unknown; // known once the header is read here
        QString runId;
        bool headerRead = false;
        bool unrecorded = false; // rows committed since the record was last written
        Clock::time_point recordedAt{};
        bool refused = false; // not sent again before the next start
        bool scanned = false; // its file has been read once
        // Reported by this process's writer: only the rows it reported on disk are read, never
        // one it is still writing or flushing.
        bool live = false;
        qint64 rowsRead = 0;  // rows 1..rowsRead have been read
        qint64 offset = 0;    // where the file's unread part starts
        qint64 line = 1;      // the file line at `offset`
        qint64 deposited = 0; // rows the server holds
        qint64 depositedEnd = 0;
        qint64 depositedLine = 1;
        std::deque<JournalLine> pending; // rows deposited + 1 ... rowsRead
        std::size_t beforeRefused = 0;   // rows before one the server refused, to send alone
    };

    void run() {
        resumeEarlierJournals();
        setScanned();
        auto retryDelay = m_options.firstRetry;
        Clock::time_point retryAt{};
        bool everSent = false; // the open connection has worked before
        while (!m_stop) {
            takeIncoming();
            // Files are read again only where the writer reported rows not read yet, and only as
            // far as it reported them durable.
            std::vector<std::pair<Journal*, qint64>> unread;
            {
                const std::lock_guard lock(m_mutex);
                for (Journal& journal : m_journals) {
                    const auto tally = m_tallies.find(journal.path);
                    const qint64 written = tally != m_tallies.end() ? tally->second.written : 0;
                    if (!journal.scanned || written > journal.rowsRead)
                        unread.emplace_back(&journal, journal.live ? written : kAllRows);
                }
            }
            for (const auto& [journal, durable] : unread)
                readNew(*journal, durable);
            const auto next =
                std::find_if(m_journals.begin(), m_journals.end(),
                             [](const Journal& j) { return !j.refused && !j.pending.empty(); });
            if (next == m_journals.end() || m_key.isEmpty()) {
                waitForWork(Clock::time_point::max());
                continue;
            }
            if (Clock::now() < retryAt) {
                waitForWork(retryAt);
                continue;
            }
            std::optional<PgConnection::Failure> failure;
            if (!m_connection.isOpen()) {
                everSent = false;
                failure = m_connection.open(m_options.server, m_options.connectTimeout);
            }
            if (!failure) {
                failure = send(*next);
                if (!failure) {
                    everSent = true;
                    retryDelay = m_options.firstRetry;
                    continue;
                }
            }
            if (m_stop)
                break;
            // The rows before a refused one go again at once, alone; the journal is set aside
            // from the refused row on, and the others go on.
            if (failure->problem == Problem::RowRefused ||
                failure->problem == Problem::LocalJournal)
                continue;
            if (isRace(failure->sqlstate)) {
                retryAt = Clock::now() + std::chrono::milliseconds(100);
                continue;
            }
            if (failure->lost && everSent) {
                everSent = false; // a connection that went stale: one fresh try at once
                continue;
            }
            setProblem(failure->problem, failure->detail);
            retryAt = Clock::now() + retryDelay;
            retryDelay = std::min(retryDelay * 2, m_options.lastRetry);
        }
        m_connection.close();
        for (Journal& journal : m_journals) {
            if (journal.unrecorded)
                writeRecord(journal);
        }
    }

    // Sends the next rows of `journal` in one transaction.
    std::optional<PgConnection::Failure> send(Journal& journal) {
        std::size_t count = std::min<std::size_t>(
            journal.pending.size(), static_cast<std::size_t>(std::max(1, m_options.batchRows)));
        if (journal.beforeRefused > 0)
            count = std::min(count, journal.beforeRefused);
        // One pipeline, one implicit transaction: committed at its end, or not at all.
        std::vector<PgConnection::Statement> statements;
        statements.reserve(count);
        const QByteArray runId = journal.runId.toLatin1();
        for (std::size_t i = 0; i < count; ++i) {
            const qint64 position = journal.deposited + 1 + static_cast<qint64>(i);
            PgConnection::Statement insert{kInsert, {}};
            insert.params.push_back({runId, false});
            insert.params.push_back({QByteArray::number(position), false});
            insert.params.push_back({journal.pending[i].bytes, true});
            if (position == 1)
                insert.params.push_back({journal.header, true});
            else
                insert.params.push_back({std::nullopt, true});
            statements.push_back(std::move(insert));
        }

        std::optional<PgConnection::Failure> failure =
            m_connection.pipeline(statements, m_options.answerTimeout);
        if (failure) {
            if (failure->problem == Problem::RowRefused) {
                // The rows before the refused one went back with it: they go alone first.
                const std::size_t at = std::clamp<std::size_t>(failure->statement, 0, count - 1);
                if (at > 0) {
                    journal.beforeRefused = at;
                    return failure;
                }
                refuse(journal, Problem::RowRefused,
                       QStringLiteral("%1 の %2 行目：%3")
                           .arg(platform::shownFileName(journal.path))
                           .arg(journal.pending.front().fileLine)
                           .arg(refusalReason(failure->sqlstate)));
            }
            return failure;
        }

        const JournalLine& last = journal.pending[count - 1];
        journal.beforeRefused = 0;
        journal.deposited += static_cast<qint64>(count);
        journal.depositedEnd = last.end;
        journal.depositedLine = last.nextLine;
        journal.pending.erase(journal.pending.begin(),
                              journal.pending.begin() + static_cast<std::ptrdiff_t>(count));
        // Told before anyone waiting for the deposit is woken, so that a measurement has every row.
        if (m_options.committed)
            m_options.committed(journal.path, journal.deposited);
        {
            const std::lock_guard lock(m_mutex);
            m_tallies[journal.path].deposited = journal.deposited;
            m_status.deposited += static_cast<qint64>(count);
            m_problem = Problem::None; // the server took rows: whatever kept it from it is over
            m_problemDetail.clear();
        }
        publish();
        // The record costs two flushes to disk; at full speed it is brought up to date once a
        // second. A record behind the server only means rows sent again at the next start,
        // which the server passes over.
        journal.unrecorded = true;
        if (Clock::now() - journal.recordedAt >= kRecordEvery)
            writeRecord(journal);
        return std::nullopt;
    }

    // Earlier runs' journals recorded for this server: their unsent rows go first.
    void resumeEarlierJournals() {
        if (m_key.isEmpty())
            return;
        const QDir folder(m_options.recordFolder);
        const QStringList names = folder.entryList(
            {QStringLiteral("*") + QLatin1String(kRecordSuffix)}, QDir::Files, QDir::Name);
        for (const QString& name : names) {
            const platform::FileContents contents =
                platform::readFile(folder.filePath(name), kMaxRecordBytes);
            if (!contents.ok)
                continue;
            const QJsonObject record = QJsonDocument::fromJson(contents.bytes).object();
            if (record.value(QStringLiteral("format")).toInt() != kRecordFormat ||
                record.value(QStringLiteral("server")).toString() != m_key)
                continue;
            Journal journal;
            journal.path = QDir::cleanPath(record.value(QStringLiteral("journal")).toString());
            journal.record = folder.filePath(name);
            journal.runId = record.value(QStringLiteral("run")).toString();
            journal.deposited = record.value(QStringLiteral("rows")).toInteger();
            journal.depositedEnd = record.value(QStringLiteral("bytes")).toInteger();
            journal.depositedLine = record.value(QStringLiteral("lines")).toInteger(1);
            journal.rowsRead = journal.deposited;
            journal.offset = journal.depositedEnd;
            journal.line = journal.depositedLine;
            journal.headerRead = journal.offset > 0;
            if (journal.path.isEmpty() || journal.deposited < 0 || journal.depositedEnd < 0 ||
                (journal.deposited > 0 && journal.runId.isEmpty()))
                continue;
            {
                const std::lock_guard lock(m_mutex);
                Tally& tally = m_tallies[journal.path];
                tally.read = journal.rowsRead;
                tally.deposited = journal.deposited;
            }
            m_journals.push_back(std::move(journal));
        }
        // Flushed after reading: whatever was read is then on disk, even rows another process
        // was still appending.
        for (Journal& journal : m_journals) {
            readNew(journal, kAllRows);
            syncToDisk(journal.path);
        }
    }

    void setScanned() {
        {
            const std::lock_guard lock(m_mutex);
            m_scanned = true;
        }
        publish();
    }

    // Journals newly reported by the writer: each gets its record before any row is sent, so a
    // crash from here on leaves it to the next start.
    void takeIncoming() {
        std::vector<QString> incoming;
        {
            const std::lock_guard lock(m_mutex);
            incoming.swap(m_incoming);
        }
        for (const QString& path : incoming) {
            if (std::any_of(m_journals.begin(), m_journals.end(),
                            [&](const Journal& j) { return j.path == path; }))
                continue; // taken up from its record already
            Journal journal;
            journal.path = path;
            journal.live = true;
            journal.record =
                QDir(m_options.recordFolder)
                    .filePath(QFileInfo(path).fileName() + QLatin1String(kRecordSuffix));
            if (!m_key.isEmpty())
                writeRecord(journal);
            m_journals.push_back(std::move(journal));
        }
    }

    // Reads the rows added to the journal's file since last time, up to row `durable`: rows
    // after it may be in the file already, but are not yet known to be on the disk.
    void readNew(Journal& journal, qint64 durable) {
        if (journal.refused)
            return;
        journal.scanned = true;
        QFile file(journal.path);
        if (!file.open(QIODevice::ReadOnly))
            return; // not there (yet): the rows wait
        if (file.size() < journal.offset) {
            refuse(journal, Problem::LocalJournal,
                   QStringLiteral("%1 が送った分より短くなっています")
                       .arg(platform::shownFileName(journal.path)));
            return;
        }
        if (file.size() == journal.offset || !file.seek(journal.offset))
            return;
        const QByteArray bytes = file.readAll();
        // Whole rows from where the last read stopped; a row still being written waits.
        journal::RecordSplitter splitter(journal.line, journal.offset);
        qint64 added = 0;
        bool stop = false;
        splitter.feed(bytes, [&](const journal::Record& record) {
            if (stop)
                return;
            if (!journal.headerRead) {
                journal.format = journal::formatOf(record.bytes);
                if (!journal::isChained(journal.format)) {
                    refuse(journal, Problem::LocalJournal,
                           QStringLiteral("%1 は実行の番号と鎖の値のある記録ではありません")
                               .arg(platform::shownFileName(journal.path)));
                    stop = true;
                    return;
                }
                journal.header = record.bytes.toByteArray();
                journal.headerRead = true;
            } else {
                if (record.bytes.isEmpty() || journal.rowsRead >= durable) {
                    // A blank line is no row, and a row not yet on the disk waits: so does
                    // whatever follows them.
                    stop = true;
                    return;
                }
                if (journal.rowsRead == 0) {
                    const journal::RowView run{record.line, record.bytes, journal.format,
                                               record.fields};
                    if (qsizetype(record.fields->size()) == journal::columnCount(journal.format) &&
                        run[journal::Column::Event] == "run" &&
                        journal::isLowerHex(run[journal::Column::Run], 32))
                        journal.runId = QString::fromLatin1(run[journal::Column::Run]);
                    if (journal.runId.isEmpty()) {
                        refuse(journal, Problem::LocalJournal,
                               QStringLiteral("%1 の 1 行目が実行の行ではありません")
                                   .arg(platform::shownFileName(journal.path)));
                        stop = true;
                        return;
                    }
                }
                if (!hasChainValue(record.bytes)) {
                    refuse(journal, Problem::LocalJournal,
                           QStringLiteral("%1 の %2 行目に鎖の値がありません")
                               .arg(platform::shownFileName(journal.path))
                               .arg(record.line));
                    stop = true;
                    return;
                }
                ++journal.rowsRead;
                ++added;
                journal.pending.push_back(
                    {record.bytes.toByteArray(), record.line, record.end, splitter.line()});
            }
            journal.offset = record.end;
            journal.line = splitter.line();
        });
        if (!stop && splitter.fault()) {
            // Text the program never writes: nothing from that row on is sent.
            refuse(journal, Problem::LocalJournal,
                   QStringLiteral("%1 の %2 行目が読めません: %3")
                       .arg(platform::shownFileName(journal.path))
                       .arg(splitter.fault().line)
                       .arg(messages::journalFaultText(splitter.fault())));
            return;
        }
        if (added > 0) {
            {
                const std::lock_guard lock(m_mutex);
                m_tallies[journal.path].read = journal.rowsRead;
            }
            publish();
        }
    }

    void refuse(Journal& journal, Problem problem, const QString& where) {
        journal.refused = true;
        journal.pending.clear();
        {
            const std::lock_guard lock(m_mutex);
            if (m_refusal == Problem::None) {
                m_refusal = problem;
                m_refusalDetail = where;
            }
        }
        publish();
    }

    void writeRecord(Journal& journal) {
        QJsonObject record;
        record.insert(QStringLiteral("format"), kRecordFormat);
        record.insert(QStringLiteral("server"), m_key);
        record.insert(QStringLiteral("journal"), QFileInfo(journal.path).absoluteFilePath());
        record.insert(QStringLiteral("run"), journal.runId);
        record.insert(QStringLiteral("rows"), journal.deposited);
        record.insert(QStringLiteral("bytes"), journal.depositedEnd);
        record.insert(QStringLiteral("lines"), journal.depositedLine);
        QDir().mkpath(m_options.recordFolder);
        const platform::FileResult written =
            platform::replaceFile(journal.record, QJsonDocument(record).toJson());
        if (written.ok) {
            journal.unrecorded = false;
            journal.recordedAt = Clock::now();
        }
    }

    void setProblem(Problem problem, const QString& detail) {
        {
            const std::lock_guard lock(m_mutex);
            m_problem = problem;
            m_problemDetail = detail;
        }
        publish();
    }

    // Recomputes the status under the lock; true when it changed.
    bool refreshStatus() {
        DepositStatus status = m_status;
        status.waiting = 0;
        for (const auto& [path, tally] : m_tallies)
            status.waiting += std::max(tally.written, tally.read) - tally.deposited;
        if (m_problem != Problem::None) {
            status.problem = m_problem;
            status.detail = m_problemDetail;
        } else {
            status.problem = m_refusal;
            status.detail = m_refusalDetail;
        }
        const bool changed = !(status == m_status);
        m_status = status;
        return changed;
    }

    void publish() {
        bool changed = false;
        bool settled = false;
        {
            const std::lock_guard lock(m_mutex);
            changed = refreshStatus();
            settled = m_scanned && m_status.waiting == 0;
        }
        if (settled)
            m_settled.notify_all();
        if (changed)
            emit m_owner->statusChanged();
    }

    void waitForWork(Clock::time_point until) {
        std::unique_lock lock(m_mutex);
        const auto woken = [this] { return m_stop || m_woken; };
        if (until == Clock::time_point::max())
            m_wake.wait(lock, woken);
        else
            m_wake.wait_until(lock, until, woken);
        m_woken = false;
    }

    Depositor* m_owner;
    const DepositOptions m_options;
    const QString m_key;
    std::atomic_bool m_stop = false;
    PgConnection m_connection;
    std::vector<Journal> m_journals; // the worker's alone
    std::thread m_thread;

    mutable std::mutex m_mutex; // guards what follows
    std::condition_variable m_wake;
    mutable std::condition_variable m_settled;
    bool m_woken = false;
    bool m_scanned = false;
    std::map<QString, Tally> m_tallies;
    std::vector<QString> m_incoming;
    Problem m_problem = Problem::None; // of the connection
    QString m_problemDetail;
    Problem m_refusal = Problem::None; // of a journal set aside
    QString m_refusalDetail;
    DepositStatus m_status;
};

Depositor::Depositor(DepositOptions options, QObject* parent)
    : QObject(parent), m_worker(std::make_unique<Worker>(this, std::move(options))) {}

Depositor::~Depositor() = default;

void Depositor::start() {
    m_worker->start();
}

void Depositor::rowsWritten(const QString& journal, qint64 rows) {
    m_worker->rowsWritten(journal, rows);
}

DepositStatus Depositor::status() const {
    return m_worker->status();
}

void Depositor::watchStatus(QObject* context, std::function<void()> changed) {
    connect(this, &Depositor::statusChanged, context, std::move(changed), Qt::QueuedConnection);
}

bool Depositor::waitUntilDeposited(std::chrono::milliseconds timeout) const {
    return m_worker->waitUntilDeposited(timeout);
}

QString Depositor::serverKey() const {
    return m_worker->key();
}

} // namespace esp::deposit
