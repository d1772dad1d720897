#include "trial/journal.h"

#include "platform/numtext.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace esp::trial {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char kHeader[] =
    "trial,time,guess,target,hit,counter,shown_reaction_s,measured_reaction_ms";
constexpr char kLineEnd[] = "\r\n";
// More runs than this started in one second means something else is wrong.
constexpr int kMaxAttempts = 100;

QString mark(const QString& letter) {
    return letter == kCircleLetter ? kHitMark : kMissMark;
}

// Writes every byte, riding out interrupted and short writes. Returns 0 or the errno.
int writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        left -= written;
    }
    return 0;
}

// The file's entry in its folder must reach the disk too, or a power cut could lose the file.
void syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

TrialJournal::Outcome failure(int error) {
    return {false, platform::fileErrorReason(error)};
}

} // namespace

QByteArray journalHeader() {
    return QByteArray(kByteOrderMark) + kHeader + kLineEnd;
}

QString journalTime(const QDateTime& time) {
    // Written out by hand: Qt's ISO form leaves the offset off local times, and writes "Z" for
    // UTC; a column that always reads the same way is easier to take apart.
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray journalLine(const JournalRow& row) {
    const QString guess = guessLetter(row.guess);
    const QStringList fields = {
        QString::number(row.trial),
        journalTime(row.time),
        mark(guess),
        mark(row.target),
        guess == row.target ? QStringLiteral("1") : QStringLiteral("0"),
        QString::number(row.counter),
        platform::singleText(row.shownReaction),
        QString::number(row.measuredReactionMs),
    };
    return fields.join(u',').toUtf8() + kLineEnd;
}

QString journalFileName(const QDateTime& runStart, int attempt) {
    const QString stamp = runStart.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (attempt <= 1)
        return QStringLiteral("trials-%1.csv").arg(stamp);
    return QStringLiteral("trials-%1-%2.csv").arg(stamp).arg(attempt);
}

TrialJournal::TrialJournal(QString folder, QDateTime runStart)
    : m_folder(std::move(folder)), m_runStart(std::move(runStart)) {}

TrialJournal::~TrialJournal() {
    if (m_fd >= 0)
        ::close(m_fd);
}

TrialJournal::Outcome TrialJournal::open() {
    if (m_folder.isEmpty())
        return {false, QStringLiteral("データを置くフォルダがわかりません。")};
    QDir().mkpath(m_folder); // gives no reason on failure; creating the file below does
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const QString path = QDir(m_folder).filePath(journalFileName(m_runStart, attempt));
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failure(errno);
        }
        if (const int error = writeAll(fd, journalHeader()); error != 0 || ::fsync(fd) != 0) {
            const int reported = error != 0 ? error : errno;
            ::close(fd);
            ::unlink(QFile::encodeName(path).constData());
            return failure(reported);
        }
        syncFolder(m_folder);
        m_size = journalHeader().size();
        m_fd = fd;
        m_path = path;
        return {};
    }
    return failure(EEXIST);
}

TrialJournal::Outcome TrialJournal::record(const JournalRow& row) {
    if (m_fd < 0) {
        if (Outcome opened = open(); !opened.ok)
            return opened;
    }
    // One write per row: with O_APPEND a row is never split, and a kill cannot leave half of it.
    const QByteArray line = journalLine(row);
    if (const int error = writeAll(m_fd, line); error != 0) {
        // Part of a row may have gone out before the disk filled: cut it off again, so the rows
        // that follow start on a line of their own.
        if (::ftruncate(m_fd, m_size) != 0) {
            // Nothing more can be done; the reason below is the one that matters.
        }
        return failure(error);
    }
    if (::fsync(m_fd) != 0)
        return failure(errno);
    m_size += line.size();
    return {};
}

} // namespace esp::trial
