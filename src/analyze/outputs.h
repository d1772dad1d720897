#pragma once

#include "analyze/analysis.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace esp::analyze {

// The analyzer's outputs never replace its inputs. Before anything is written, each place it
// writes to is compared with every input it read, as the system identifies files (device and
// inode, whatever the name, through links): the results files and journals read, every file and
// folder named on the command line, and the plan. A report also never replaces a file that is not
// an earlier report of this program.

struct Outputs {
    QString report;    // --report, empty: none
    QString pngFolder; // --png, empty: none
};

// Why the outputs may not be written, in Japanese; empty when they may. `named` are the files and
// folders named on the command line, the plan among them.
QString outputRefusal(const Analysis& analysis, const QStringList& named, const Outputs& outputs);

// The creator the report's PDF names (QPdfWriter::setCreator), by which an earlier report is
// known again.
inline constexpr char kReportCreator[] = "esptest-analyze";

// Whether the first bytes of a file are those of a report this program wrote: a PDF whose
// information names kReportCreator as its creator.
bool isOwnReport(QByteArrayView head);

} // namespace esp::analyze
