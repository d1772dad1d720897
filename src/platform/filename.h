#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace esp::platform {

// File names as the system holds them.
//
// On POSIX systems a name is bytes, usually UTF-8 but not always: a file copied from an old disk
// or an archive may carry Shift_JIS or Latin-1 bytes in its name. Qt turns such bytes into "�",
// and the name can then no longer be opened. Here each byte that is not part of valid UTF-8
// becomes a lone low surrogate (U+DC80 to U+DCFF, the byte plus U+DC00), which no real UTF-8 text
// holds, so every name survives the trip to QString and back unchanged. Shown on screen, such a
// byte is a replacement mark. On Windows names are UTF-16 already and need none of this.

// The name for bytes read from the system (argv, environment, directory entries).
QString decodeFileName(QByteArrayView bytes);
// The bytes to hand to the system for a name; the inverse of decodeFileName.
QByteArray encodeFileName(const QString& name);
// The program's arguments as the system gave them, decoded as names, without the program's own.
QStringList decodeArguments(int argc, const char* const* argv);

} // namespace esp::platform
