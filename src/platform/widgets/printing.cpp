/*
 * Prints one page either on the system's default printer or into an A4 PDF file. SystemPrintTarget
 * tries the default printer, and without one asks the file chooser for a path and hands the page
 * to writePdfPage. writePdfPage renders the PDF into memory and passes the bytes to replaceFile.
 * Each path reports its result as a PrintOutcome or FileResult and shows nothing itself.
 */
#include "platform/widgets/printing.h"

#include "platform/widgets/filechooser.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

namespace esp::platform {

namespace {

constexpr int kPdfResolution = 600;

// The page rectangle in device pixels, moved to the origin, since the painter's coordinates start
// at the top left of the area inside the margins.
QRectF printableArea(const QPagedPaintDevice& device, int resolution) {
    return QRectF(QPointF(0, 0), device.pageLayout().paintRectPixels(resolution).size());
}

} // namespace

FileResult writePdfPage(const QString& path, const QString& documentName,
                        const PagePainter& paint) {
    // The whole document is made in memory first, so the file is written in one step.
    QByteArray bytes;
    {
        // Buffer, writer and painter live in this block, so the PDF is finished and they are gone
        // before the bytes are handed on.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(documentName);
        writer.setCreator(QStringLiteral("esptest"));
        writer.setResolution(kPdfResolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        QPainter painter;
        if (!painter.begin(&writer))
            return {false,
                    FileProblem::of(FileProblem::Kind::PdfNotMade, FileProblem::Action::Replace)};
        // At 600 dpi an A4 page less 15 mm margins is 180 by 267 mm, about 4252 by 6307 pixels.
        paint(painter, printableArea(writer, kPdfResolution));
        painter.end();
    }
    return replaceFile(path, bytes);
}

PrintOutcome SystemPrintTarget::printPage(QWidget* parent, const QString& documentName,
                                          const PagePainter& paint) {
    const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
    if (printerInfo.isNull())
        return saveAsPdf(parent, documentName, paint);

    QPrinter printer(printerInfo, QPrinter::HighResolution);
    printer.setDocName(documentName);
    QPainter painter;
    // One failure outcome, naming the printer, serves both for a job that will not start and for
    // one that does not finish.
    PrintOutcome failed;
    failed.kind = PrintOutcome::Kind::PrinterFailed;
    failed.printer = printerInfo.printerName();
    if (!painter.begin(&printer))
        return failed;
    paint(painter, printableArea(printer, printer.resolution()));
    // end() finishes the job, and its failure counts as the printer failing.
    return painter.end() ? PrintOutcome() : failed;
}

PrintOutcome SystemPrintTarget::saveAsPdf(QWidget* parent, const QString& documentName,
                                          const PagePainter& paint) {
    const QString path = m_chooser.saveFileName(
        parent, QStringLiteral("プリンターがありません。PDF ファイルに保存します"),
        QStringLiteral("PDF ファイル (*.pdf)"), documentName + QStringLiteral(".pdf"));
    PrintOutcome outcome;
    // An empty path means the user closed the chooser without picking a file.
    if (path.isEmpty()) {
        outcome.kind = PrintOutcome::Kind::Cancelled;
        return outcome;
    }
    const FileResult written = writePdfPage(path, documentName, paint);
    if (!written.ok) {
        outcome.kind = PrintOutcome::Kind::PdfNotWritten;
        outcome.path = path;
        outcome.problem = written.problem;
    }
    return outcome;
}

} // namespace esp::platform
