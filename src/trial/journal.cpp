/*
 * Builds the bytes of the trial journal's CSV and writes them through an append-only file.
 * journalHeader and journalLine each produce whole lines ending in CR LF. TrialJournal::record
 * opens the file on its first row, then appends one line per call. open takes the first numbered
 * file name that does not exist yet and writes the header before any row.
 */
#include "trial/journal.h"

#include "platform/numtext.h"
#include "platform/process.h"
#include "platform/textfile.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>

namespace esp::trial {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char kHeader[] =
    "trial,time,guess,target,hit,counter,shown_reaction_s,measured_reaction_ms";
constexpr char kLineEnd[] = "\r\n";
// More runs than this started in one second means something else is wrong.
constexpr int kMaxAttempts = 100;

// Guess and target are both written as marks: the circle letter becomes the hit mark, and anything
// else, the empty letter of a None guess included, becomes the miss mark.
QString mark(const QString& letter) {
    return letter == kCircleLetter ? kHitMark : kMissMark;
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
    // The offset is in seconds: +32400 gives 540 minutes, written +09:00; -16200 gives 270
    // minutes, written -04:30; zero is written +00:00.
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
    // The row is one UTF-8 byte array, so record appends it in a single call.
    return fields.join(u',').toUtf8() + kLineEnd;
}

QString journalFileName(const QDateTime& runStart, int attempt) {
    const QString stamp = runStart.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Attempts 0 and 1 share the plain stamped name; attempt 3 adds "-3" after the stamp.
    if (attempt <= 1)
        return QStringLiteral("trials-%1.csv").arg(stamp);
    return QStringLiteral("trials-%1-%2.csv").arg(stamp).arg(attempt);
}

TrialJournal::TrialJournal(QString folder, QDateTime runStart)
    : m_folder(std::move(folder)), m_runStart(std::move(runStart)) {}

TrialJournal::~TrialJournal() = default;

TrialJournal::Outcome TrialJournal::open() {
    // An empty folder is refused before any file is tried.
    if (m_folder.isEmpty())
        return {false, QStringLiteral("データを置くフォルダがわかりません。")};
    platform::makeFolders(m_folder); // a failure shows when the file below is created
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const QString path = QDir(m_folder).filePath(journalFileName(m_runStart, attempt));
        if (const int error = m_file.create(path)) {
            // The stamped name is taken, so the next attempt number is tried; any other error ends
            // the search at once.
            if (error == EEXIST)
                continue;
            return failure(error);
        }
        if (const int error = m_file.append(journalHeader())) {
            // The file just created is discarded when its header cannot be written, and the
            // failure is returned.
            m_file.discard();
            return failure(error);
        }
        return {};
    }
    // All kMaxAttempts names were taken, so the outcome reports an already-exists error.
    return failure(EEXIST);
}

TrialJournal::Outcome TrialJournal::record(const JournalRow& row) {
    // While no file is open, each row first tries to open one.
    if (!m_file.isOpen()) {
        if (Outcome opened = open(); !opened.ok)
            return opened;
    }
    if (const int error = m_file.append(journalLine(row)))
        return failure(error);
    return {};
}

} // namespace esp::trial
