#pragma once

#include <QStringView>

#include <cstdio>

namespace esp::platform {

// Writes text for a person at a terminal, or for a program reading a pipe or file. UTF-8 bytes
// everywhere, except a Windows console, which is given the characters themselves: through the
// console's code page Japanese would come out as "?". A windowed program started from a command
// prompt (it has no standard streams) writes into that prompt.
void printText(std::FILE* stream, QStringView text);

} // namespace esp::platform
