#include "platform/widgets/printing.h"

#include "platform/widgets/filechooser.h"
#include "platform/widgets/prompts.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

namespace esp::platform {

namespace {

constexpr int kPdfResolution = 600;

const QString kTitle = QStringLiteral("印刷");

QRectF printableArea(const QPagedPaintDevice& device, int resolution) {
    return QRectF(QPointF(0, 0), device.pageLayout().paintRectPixels(resolution).size());
}

} // namespace

FileResult writePdfPage(const QString& path, const QString& documentName,
                        const PagePainter& paint) {
    // The whole document is made in memory first, so the file is written in one step.
    QByteArray bytes;
    {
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
            return {false, QStringLiteral("PDF を作れませんでした。")};
        paint(painter, printableArea(writer, kPdfResolution));
        painter.end();
    }
    return replaceFile(path, bytes);
}

bool SystemPrintTarget::printPage(QWidget* parent, const QString& documentName,
                                  const PagePainter& paint) {
    const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
    if (printerInfo.isNull())
        return saveAsPdf(parent, documentName, paint);

    QPrinter printer(printerInfo, QPrinter::HighResolution);
    printer.setDocName(documentName);
    QPainter painter;
    if (!painter.begin(&printer)) {
        m_prompts.inform(kTitle, QStringLiteral("プリンター「%1」で印刷できませんでした。")
                                     .arg(printerInfo.printerName()));
        return false;
    }
    paint(painter, printableArea(printer, printer.resolution()));
    return painter.end();
}

bool SystemPrintTarget::saveAsPdf(QWidget* parent, const QString& documentName,
                                  const PagePainter& paint) {
    const QString path = m_chooser.saveFileName(
        parent, QStringLiteral("プリンターがありません。PDF ファイルに保存します"),
        QStringLiteral("PDF ファイル (*.pdf)"), documentName + QStringLiteral(".pdf"));
    if (path.isEmpty())
        return false;
    const FileResult written = writePdfPage(path, documentName, paint);
    if (!written.ok) {
        m_prompts.inform(kTitle, QStringLiteral("「%1」に保存できませんでした。\n%2")
                                     .arg(shownFileName(path), written.reason));
        return false;
    }
    return true;
}

} // namespace esp::platform
