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

// Text from outside the program (a file's name, a plan's study) as it is shown where only valid,
// harmless text may go. Each byte of a name that is not UTF-8 becomes "\xHH" (the byte itself),
// any other lone surrogate "\uDXXX"; with Shown::Controls every control character (C0, DEL, C1:
// ESC, NUL, CR, line breaks...) becomes "\xHH" too, so that nothing from a name can move a
// terminal's cursor, change its colours or hide what follows; Shown::ControlsButLineFeeds keeps
// line feeds and tabs, for whole texts of many lines.
enum class Shown { StrayBytes, Controls, ControlsButLineFeeds };
QString shownText(QStringView text, Shown what);

// The name for bytes read from the system (argv, environment, directory entries).
QString decodeFileName(QByteArrayView bytes);
// The bytes to hand to the system for a name; the inverse of decodeFileName.
QByteArray encodeFileName(const QString& name);
// The program's arguments as the system gave them, decoded as names, without the program's own.
QStringList decodeArguments(int argc, const char* const* argv);

} // namespace esp::platform
