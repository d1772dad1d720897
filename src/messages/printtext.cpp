/*
 * Gives the print title and the Japanese text for why printing failed. Printed and Cancelled
 * outcomes give an empty string.
 */
#include "messages/printtext.h"

#include "messages/filetext.h"

namespace esp::messages {

QString printTitle() {
    return QStringLiteral("印刷");
}

QString printOutcomeText(const platform::PrintOutcome& outcome) {
    switch (outcome.kind) {
    case platform::PrintOutcome::Kind::Printed:
    case platform::PrintOutcome::Kind::Cancelled:
        return {};
    case platform::PrintOutcome::Kind::PrinterFailed:
        return QStringLiteral("プリンター「%1」で印刷できませんでした。").arg(outcome.printer);
    case platform::PrintOutcome::Kind::PdfNotWritten:
        // The file's own problem follows on a second line.
        return QStringLiteral("「%1」に保存できませんでした。\n%2")
            .arg(platform::shownFileName(outcome.path), fileProblemText(outcome.problem));
    }
    return {};
}

} // namespace esp::messages
