#pragma once

// What the program says of a file operation that failed: the words the user reads, from the
// value the file layer returns.

#include "messages/filetext.h"
#include "platform/textfile.h"

namespace esp::test {

inline QString reason(const platform::FileResult& result) {
    return messages::fileProblemText(result.problem);
}

inline QString reason(const platform::FileContents& contents) {
    return messages::fileProblemText(contents.problem);
}

} // namespace esp::test
