#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <cstdio>

namespace esp::platform {

// Writes text for a person at a terminal, or for a program reading a pipe or file. UTF-8 bytes
// everywhere, except a Windows console, which is given the characters themselves: through the
// console's code page Japanese would come out as "?". A windowed program started from a command
// prompt (it has no standard streams) writes into that prompt. Returns 0, or the errno value of
// a write that failed (a full disk, a closed pipe): an answer that did not arrive is no success.
int printText(std::FILE* stream, QStringView text);

// Writes bytes exactly, for a program to read (CSV, JSON): Windows would otherwise put a carriage
// return before every line feed of a standard stream. Returns 0 or the errno value, as above.
int writeBytes(std::FILE* stream, QByteArrayView bytes);

// Closes standard output, so that an error the system reports only then is not lost. Returns 0
// or the errno value.
int closeStandardOutput();

// Standard streams the program was started without (a shell's `>&-`). Each is opened on the null
// device, so that no file the program opens later takes its number and receives what was meant
// for the stream. Called first in main.
struct MissingStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};
MissingStreams claimStandardStreams();

} // namespace esp::platform
