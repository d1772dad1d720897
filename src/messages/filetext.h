#pragma once

#include "platform/textfile.h"

#include <QString>

namespace esp::messages {

// Why a file could not be read or written, in one or two Japanese sentences.
QString fileProblemText(const platform::FileProblem& problem);

// The words for an errno value of a write, and of a read.
QString writeErrorText(int error);
QString readErrorText(int error);

// Why an answer could not be written to a standard stream (a full disk, a closed pipe, a stream
// closed before the start: EBADF).
QString streamErrorText(int error);

// A size in bytes as a limit is stated: "64 KiB", "16 MiB", or "1500 バイト" where neither unit
// divides it.
QString sizeText(qint64 bytes);

// Why text could not be put into the code page of the results file at all.
QString missingConverterText(const QString& converter);

} // namespace esp::messages
