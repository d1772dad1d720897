#pragma once

#include "journal/journalreader.h"

#include <QString>

namespace esp::messages {

// Why a journal cannot be read from a line on, in Japanese:
// "引用符（"）の使い方が、このプログラムの 書くものと違います。"
QString journalFaultText(const journal::ReadFault& fault);

} // namespace esp::messages
