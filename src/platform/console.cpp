#include "platform/console.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace esp::platform {

#ifdef Q_OS_WIN
namespace {

bool writeToConsole(HANDLE handle, QStringView text) {
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !::GetConsoleMode(handle, &mode))
        return false;
    DWORD written = 0;
    ::WriteConsoleW(handle, text.utf16(), static_cast<DWORD>(text.size()), &written, nullptr);
    return true;
}

} // namespace
#endif

namespace {

// Writes and flushes; 0 or the errno value of what failed.
int putBytes(std::FILE* stream, QByteArrayView bytes) {
    errno = 0;
    const auto size = static_cast<std::size_t>(bytes.size());
    if (std::fwrite(bytes.data(), 1, size, stream) != size || std::fflush(stream) != 0 ||
        std::ferror(stream))
        return errno != 0 ? errno : EIO;
    return 0;
}

} // namespace

int printText(std::FILE* stream, QStringView text) {
    std::fflush(stream);
#ifdef Q_OS_WIN
    const int descriptor = _fileno(stream);
    const intptr_t handle = descriptor >= 0 ? _get_osfhandle(descriptor) : -1;
    if (handle != -1 && handle != -2 && handle != 0) {
        if (writeToConsole(reinterpret_cast<HANDLE>(handle), text))
            return 0;
    } else if (::AttachConsole(ATTACH_PARENT_PROCESS) || ::GetLastError() == ERROR_ACCESS_DENIED) {
        // A windowed program has no standard streams; started from a command prompt, it
        // writes into that prompt's console (ERROR_ACCESS_DENIED: attached already).
        const HANDLE console =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool written = writeToConsole(console, text);
        if (console != INVALID_HANDLE_VALUE)
            ::CloseHandle(console);
        if (written)
            return 0;
    }
#endif
    return putBytes(stream, text.toUtf8());
}

int writeBytes(std::FILE* stream, QByteArrayView bytes) {
    std::fflush(stream);
#ifdef Q_OS_WIN
    if (const int descriptor = _fileno(stream); descriptor >= 0)
        _setmode(descriptor, _O_BINARY);
#endif
    return putBytes(stream, bytes);
}

int closeStandardOutput() {
    errno = 0;
    const bool failed = std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 || failed)
        return errno != 0 ? errno : EIO;
    return 0;
}

MissingStreams claimStandardStreams() {
    MissingStreams missing;
#ifndef Q_OS_WIN
    // The lowest free number is taken first, so each stream gets back its own.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        (fd == 0 ? missing.input : fd == 1 ? missing.output : missing.error) = true;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
            ::close(opened); // a lower one was free after all: leave things as they were
    }
#endif
    return missing;
}

} // namespace esp::platform
