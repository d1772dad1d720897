#pragma once

#include "deposit/problem.h"
#include "platform/textfile.h"
#include "results/resultswrite.h"

#include <QDateTime>
#include <QString>

namespace esp::run {

// What the run model's actions come to, and what it has to tell. Values only: the windows ask
// the questions and put everything into words (windows/runtext.h).

// "記録する".
struct SaveOutcome {
    enum class Kind {
        Saved,
        NoFileName,       // the file-name box is empty: nothing written
        ConfirmOverwrite, // the file exists: ask, then save again with Overwrite::Allowed
        NotWritten,       // `write` says why; nothing was written
    };
    Kind kind = Kind::Saved;
    QString path;
    results::ResultsWrite write;
    explicit operator bool() const { return kind == Kind::Saved; }
};

// Whether "次" may append details without a name.
enum class Nameless { Ask, Allowed };

// "次".
struct AppendOutcome {
    enum class Kind {
        Appended,
        NothingSaved,    // no file was saved in this run, so there is nothing to append to
        ConfirmNameless, // no name was given: ask, then append again with Nameless::Allowed
        NotWritten,      // `write` says why; nothing was appended
    };
    Kind kind = Kind::Appended;
    QString path; // the file appended to (or that would be)
    results::ResultsWrite write;
    explicit operator bool() const { return kind == Kind::Appended; }
};

// A file the graph window was asked to show.
struct FileOpening {
    QString path;
    platform::FileProblem problem; // why it could not be read, when it could not
    explicit operator bool() const { return problem.kind == platform::FileProblem::Kind::None; }
};

// Asked before quitting with trials that no saved results file holds.
struct QuitQuestion {
    int unsavedTrials = 0;
    QString journal; // the journal that keeps them; empty when the run has none
};

// Journal rows still unwritten when the run ended.
struct UnwrittenRows {
    qsizetype rows = 0;
    QString journal;
};

// Trouble on the way to one of the places trials go besides the screen: the journal on this
// computer, or the lab server. Trials go on through it. An outage begins at the first failure
// and ends when rows get through again; what went wrong may change while it lasts.
struct Outage {
    enum class Sink { Journal, LabServer };
    Sink sink = Sink::Journal;
    QDateTime began;
    QDateTime ended; // invalid while it lasts
    // Journal: the errno value of the write that failed, and the journal's file.
    int journalError = 0;
    QString journal;
    // Lab server: why rows are not getting there, and the server's own words.
    deposit::Problem depositProblem = deposit::Problem::None;
    QString detail;
    bool over() const { return ended.isValid(); }
};

} // namespace esp::run
