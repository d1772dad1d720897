#pragma once

#include "platform/filestream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace esp::analyze {

// One input file read a piece at a time: the first piece is there to tell what the file is,
// then the whole file is read from its start, as often as needed, with bounded memory.
class FileSource {
public:
    static constexpr qint64 kPiece = qint64{256} * 1024;

    // Opens the file and reads its first piece. False with reason() when it cannot be read.
    bool open(const QString& path);
    QByteArrayView first() const { return m_first; }
    // Hands every piece from the start to `take`; false with reason() on a read error.
    bool read(const std::function<void(QByteArrayView)>& take);

    QString reason() const { return m_reason; }
    platform::FileIdentity identity() const { return m_identity; }
    // A hash of every byte, after a whole read.
    quint64 bytesHash() const { return m_bytesHash; }

private:
    QString m_path;
    QString m_reason;
    QByteArray m_first;
    bool m_firstIsAll = false;
    platform::FileIdentity m_identity;
    quint64 m_bytesHash = 0;
};

} // namespace esp::analyze
