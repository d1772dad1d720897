#pragma once

// Fakes of the seams only windows use: the file dialogs and the printer.

#include "platform/widgets/filechooser.h"
#include "platform/widgets/printing.h"
#include "support/fakes.h"

#include <QImage>
#include <QPainter>

namespace esp::test {

// Chooses the files it is told to; an empty name is a cancelled dialog.
class FakeFileChooser final : public platform::FileChooser {
public:
    QString openFileName(QWidget*) override {
        ++m_opens;
        return m_open;
    }
    QString saveFileName(QWidget*, const QString& title, const QString& filter,
                         const QString& suggested) override {
        m_saveQuestions << title + u'|' + filter + u'|' + suggested;
        return m_save;
    }

    QString m_open;
    QString m_save;
    int m_opens = 0;
    QStringList m_saveQuestions;
};

// Prints each page into an image the size of an A4 page at 96 dpi, and, when given a file
// name, as a PDF file too.
class FakePrintTarget final : public platform::PrintTarget {
public:
    platform::PrintOutcome printPage(QWidget*, const QString& documentName,
                                     const platform::PagePainter& paint) override {
        ++m_pages;
        m_documentName = documentName;
        m_lastPage = QImage(794, 1123, QImage::Format_RGB32);
        m_lastPage.fill(Qt::white);
        {
            QPainter painter(&m_lastPage);
            paint(painter, QRectF(0, 0, 794, 1123));
        }
        if (m_pdfPath.isEmpty())
            return {};
        platform::PrintOutcome outcome;
        if (const platform::FileResult written =
                platform::writePdfPage(m_pdfPath, documentName, paint);
            !written.ok) {
            outcome.kind = platform::PrintOutcome::Kind::PdfNotWritten;
            outcome.path = m_pdfPath;
            outcome.problem = written.problem;
        }
        return outcome;
    }

    QString m_pdfPath;
    int m_pages = 0;
    QString m_documentName;
    QImage m_lastPage;
};

} // namespace esp::test
