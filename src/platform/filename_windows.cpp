// File names on Windows: the system holds them as UTF-16, so they come to QString whole. Only the
// narrow argv is lossy there (it is in the ANSI code page, which may lack the name's characters),
// hence the arguments are taken from the wide command line.

#include "platform/filename.h"

#include <QStringList>

#include <cstdlib>
#include <cstring>

#include <windows.h>

#include <shellapi.h>

namespace esp::platform {

QStringList decodeArguments(int argc, const char* const* argv) {
    int wideCount = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &wideCount);
    // An argument is found in the wide command line by its place in the C runtime's own argv,
    // which holds the same arguments in the same order, narrowed: the caller's argv may be a copy
    // of it, or have some taken out (QApplication removes its own options).
    QStringList arguments;
    int next = 1;
    for (int i = 1; i < argc; ++i) {
        int place = -1;
        for (int j = next; wide && j < wideCount && j < __argc; ++j) {
            if (__argv[j] == argv[i] || std::strcmp(__argv[j], argv[i]) == 0) {
                place = j;
                next = j + 1;
                break;
            }
        }
        arguments << (place > 0 ? QString::fromWCharArray(wide[place])
                                : QString::fromLocal8Bit(argv[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

} // namespace esp::platform
