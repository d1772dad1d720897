#include "analyze/source.h"

#include "messages/filetext.h"

#include <QHashFunctions>

#include <algorithm>

namespace esp::analyze {

namespace {

constexpr size_t kHashSeed = 0x5eed;

quint64 mixed(quint64 hash, QByteArrayView piece) {
    return (hash ^ qHashBits(piece.data(), size_t(piece.size()), kHashSeed)) * 0x9E3779B97F4A7C15;
}

} // namespace

bool FileSource::open(const QString& path) {
    m_path = path;
    platform::FileStream stream;
    if (!stream.open(path)) {
        m_reason = messages::fileProblemText(stream.problem());
        return false;
    }
    m_identity = stream.identity();
    // Only as much room as the file needs: most are a few kilobytes, and a large buffer for
    // each would cost the system a mapping and its page faults every time.
    const qint64 room = std::clamp<qint64>(stream.size() + 1, 1, kPiece);
    m_first.resize(room);
    qint64 used = 0;
    while (used < kPiece) {
        if (used == m_first.size())
            m_first.resize(std::min(kPiece, 2 * m_first.size()));
        const qint64 got = stream.read(m_first.data() + used, m_first.size() - used);
        if (got < 0) {
            m_reason = messages::fileProblemText(stream.problem());
            return false;
        }
        if (got == 0) {
            m_firstIsAll = true;
            break;
        }
        used += got;
    }
    m_first.truncate(used);
    return true;
}

bool FileSource::read(const std::function<void(QByteArrayView)>& take) {
    if (m_firstIsAll) {
        m_bytesHash = mixed(0, m_first);
        if (!m_first.isEmpty())
            take(m_first);
        return true;
    }
    // Read again from the start: the first piece is not kept apart from the rest.
    platform::FileStream stream;
    if (!stream.open(m_path)) {
        m_reason = messages::fileProblemText(stream.problem());
        return false;
    }
    if (stream.identity() != m_identity) {
        m_reason = QStringLiteral("読んでいる間にファイルが置き換えられました。");
        return false;
    }
    // One buffer for the whole read. Not a thread_local kept between files: on Windows (MinGW-w64)
    // a thread_local is destroyed in freed memory when its thread ends.
    QByteArray piece(kPiece, Qt::Uninitialized);
    m_bytesHash = 0;
    for (;;) {
        qint64 used = 0;
        while (used < kPiece) {
            const qint64 got = stream.read(piece.data() + used, kPiece - used);
            if (got < 0) {
                m_reason = messages::fileProblemText(stream.problem());
                return false;
            }
            if (got == 0)
                break;
            used += got;
        }
        if (used == 0)
            return true;
        const QByteArrayView view(piece.constData(), used);
        m_bytesHash = mixed(m_bytesHash, view);
        take(view);
        if (used < kPiece)
            return true;
    }
}

} // namespace esp::analyze
