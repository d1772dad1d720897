/*
 * Writes bytes to a C stream and closes standard output, turning a failure into its errno message;
 * a closed reader gets its own message, and an unset errno becomes EIO.
 */
#include "platform/process.h"

#include "platform/textfile.h"

#include <cerrno>

namespace esp::platform {

namespace {

QString streamErrorReason(int error) {
    if (error == EPIPE)
        return QStringLiteral("出力先が閉じられています。");
    return fileErrorReason(error != 0 ? error : EIO);
}

} // namespace

QString writeStream(std::FILE* stream, QByteArrayView bytes) {
    errno = 0;
    const auto size = static_cast<std::size_t>(bytes.size());
    if (std::fwrite(bytes.data(), 1, size, stream) != size || std::fflush(stream) != 0 ||
        std::ferror(stream))
        return streamErrorReason(errno);
    return {};
}

QString closeStandardOutput() {
    errno = 0;
    // Read before fclose, since the stream's error flag is gone once it is closed.
    const bool failed = std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 || failed)
        return streamErrorReason(errno);
    return {};
}

} // namespace esp::platform
