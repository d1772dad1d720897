#pragma once

#include "platform/textfile.h"

#include <QString>

#include <functional>

class QPainter;
class QRectF;
class QWidget;

namespace esp::platform {

class FileChooser;

// Paints one page; `page` is the printable area in the painter's coordinates.
using PagePainter = std::function<void(QPainter& painter, const QRectF& page)>;

// What a printout came to. The window that printed says what went wrong.
struct PrintOutcome {
    enum class Kind {
        Printed,       // on the printer, or saved as a PDF file
        Cancelled,     // the user chose no PDF file
        PrinterFailed, // the printer `printer` would not start the job
        PdfNotWritten, // the PDF file `path` could not be written: `problem`
    };
    Kind kind = Kind::Printed;
    QString printer;
    QString path;
    FileProblem problem;
    explicit operator bool() const { return kind == Kind::Printed; }
};

// Where a printout goes. Passed in, so tests can print to a file.
class PrintTarget {
public:
    virtual ~PrintTarget() = default;
    // Prints one page as a document of the given name.
    virtual PrintOutcome printPage(QWidget* parent, const QString& documentName,
                                   const PagePainter& paint) = 0;
};

// Writes a one-page A4 PDF, all or nothing: a failure leaves an earlier file as it was.
FileResult writePdfPage(const QString& path, const QString& documentName, const PagePainter& paint);

// The system's default printer. Where the system has none, the user is offered to save the
// page as a PDF file instead, so that printing never silently does nothing.
class SystemPrintTarget final : public PrintTarget {
public:
    explicit SystemPrintTarget(FileChooser& chooser) : m_chooser(chooser) {}
    PrintOutcome printPage(QWidget* parent, const QString& documentName,
                           const PagePainter& paint) override;

private:
    PrintOutcome saveAsPdf(QWidget* parent, const QString& documentName, const PagePainter& paint);

    FileChooser& m_chooser;
};

} // namespace esp::platform
