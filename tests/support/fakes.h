#pragma once

#include "platform/clock.h"
#include "platform/random.h"
#include "platform/widgets/filechooser.h"
#include "platform/widgets/printing.h"
#include "platform/widgets/prompts.h"

#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QStringList>

namespace esp::test {

// A clock whose monotonic reading moves on by a fixed step at every read, so a one-second
// pause ends after a handful of reads. A step of 0 freezes it.
class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(double step = 0.25) : m_step(step) {}

    double monotonicSeconds() override {
        const double now = m_seconds;
        m_seconds += m_step;
        return now;
    }
    QDateTime now() override { return m_wall; }
    void rest() override {}

    double m_seconds = 0;
    double m_step;
    QDateTime m_wall{QDate(2026, 12, 14), QTime(10, 0, 0)};
};

// Always draws the same value.
class FakeRandom final : public platform::RandomSource {
public:
    explicit FakeRandom(float value = 0.7f) : m_value(value) {}
    void reseed() override { ++m_reseeds; }
    float draw() override { return m_value; }

    float m_value;
    int m_reseeds = 0;
};

// Answers every question with `answer` and keeps what was shown, for checking.
class FakePrompts final : public platform::Prompts {
public:
    void inform(const QString& title, const QString& text) override {
        m_messages << title + u'|' + text;
    }
    bool confirm(const QString& title, const QString& text) override {
        m_questions << title + u'|' + text;
        return m_answer;
    }

    bool m_answer = true;
    QStringList m_messages;
    QStringList m_questions;
};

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
    bool printPage(QWidget*, const QString& documentName,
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
            return true;
        return platform::writePdfPage(m_pdfPath, documentName, paint).ok;
    }

    QString m_pdfPath;
    int m_pages = 0;
    QString m_documentName;
    QImage m_lastPage;
};

} // namespace esp::test
