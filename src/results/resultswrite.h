#pragma once

#include "platform/textfile.h"

#include <QString>

#include <vector>

namespace esp::results {

// What writing a line of the results file came to. A value: the windows put it into words.
struct ResultsWrite {
    enum class Outcome {
        Written,     // the file holds the line (or there was no file to write: an empty path)
        Unencodable, // characters the file's code page cannot hold (`unwritable`): nothing written
        NoConverter, // the system cannot write the code page at all (`converter`): nothing written
        Exists,      // an earlier file would be replaced, which was not allowed: nothing written
        Refused,     // the file could not be written (`problem`): an earlier file is as it was
    };
    // The characters one box holds that the file cannot, each once, in order.
    struct Unwritable {
        QString boxCaption;
        QString characters;
        bool operator==(const Unwritable&) const = default;
    };

    Outcome outcome = Outcome::Written;
    std::vector<Unwritable> unwritable;
    QString converter;
    platform::FileProblem problem;

    explicit operator bool() const { return outcome == Outcome::Written; }
};

// Whether a save may replace a file that is already there.
enum class Overwrite { Ask, Allowed };

} // namespace esp::results
