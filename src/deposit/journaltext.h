#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

namespace esp::deposit {

// A trial journal taken apart as the lab server keys it: the header line, then rows by
// position (row 1 is the first line after the header). Each line is kept as its exact bytes
// without the CR LF that ends it, so the file can be put back together byte for byte.

// One record of the file: a line, or several where a quoted field holds a line break.
struct JournalLine {
    QByteArray bytes;    // without its CR LF
    qint64 fileLine = 0; // the file's line where it starts, the header being line 1
    qint64 end = 0;      // the offset in the file just after its CR LF
};

// Whole records of `bytes` from `offset` on, each ended by CR LF outside double quotes. Returns
// the offset after the last whole record: a record without its CR LF (being written, or torn by a
// crash) is left for later. `firstLine` is the file line `offset` starts on.
qint64 splitRecords(QByteArrayView bytes, qint64 offset, qint64 firstLine,
                    std::vector<JournalLine>& records);

// The fields of one record (RFC 4180): quoted fields lose their quotes and doubled quotes.
QStringList csvFields(QByteArrayView record);

// A journal that can be deposited: a header naming a `run` column and ending in `chain`, and a
// first row that is the run row carrying the run's id.
struct Journal {
    bool ok = false;
    QString reason;    // Japanese, when not ok
    QByteArray header; // the first line, byte-order mark included
    QString runId;     // 32 lowercase hex digits
    std::vector<JournalLine> rows;
};

// Reads a whole journal. Rows after a torn last line are not there; `reason` says why a file is
// not a depositable journal (a journal written before runs had ids, or not a journal at all).
Journal parseJournal(QByteArrayView bytes);

// Whether `header` (byte-order mark allowed) is a journal header with run ids and chain values.
bool isDepositableHeader(QByteArrayView header);

// The run id in `runRow`, the journal's row 1, under `header`; empty when it is not a run row
// with a well-formed id.
QString runIdOf(QByteArrayView header, QByteArrayView runRow);

// Header and rows put back together as the file that holds them: each line followed by CR LF.
QByteArray journalFileBytes(const QByteArray& header, const std::vector<QByteArray>& rows);

} // namespace esp::deposit
