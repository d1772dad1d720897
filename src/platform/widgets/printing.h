#pragma once

#include "platform/textfile.h"

#include <QString>

#include <functional>

class QPainter;
class QRectF;
class QWidget;

namespace esp::platform {

class FileChooser;
class Prompts;

// Paints one page; `page` is the printable area in the painter's coordinates.
using PagePainter = std::function<void(QPainter& painter, const QRectF& page)>;

// Where a printout goes. Passed in, so tests can print to a file.
class PrintTarget {
public:
    virtual ~PrintTarget() = default;
    // Prints one page as a document of the given name. False when nothing was printed: the
    // user cancelled, or the failure has been explained to the user already.
    virtual bool printPage(QWidget* parent, const QString& documentName,
                           const PagePainter& paint) = 0;
};

// Writes a one-page A4 PDF, all or nothing: a failure leaves an earlier file as it was.
FileResult writePdfPage(const QString& path, const QString& documentName, const PagePainter& paint);

// The system's default printer. Where the system has none, the user is offered to save the
// page as a PDF file instead, so that printing never silently does nothing.
class SystemPrintTarget final : public PrintTarget {
public:
    SystemPrintTarget(Prompts& prompts, FileChooser& chooser)
        : m_prompts(prompts), m_chooser(chooser) {}
    bool printPage(QWidget* parent, const QString& documentName, const PagePainter& paint) override;

private:
    bool saveAsPdf(QWidget* parent, const QString& documentName, const PagePainter& paint);

    Prompts& m_prompts;
    FileChooser& m_chooser;
};

} // namespace esp::platform
