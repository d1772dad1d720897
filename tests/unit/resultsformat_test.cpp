/*
 * Checks the results text layout and the reading of marks back out of it. resultsLine and
 * detailsLine lay items out in print zones counted in display columns and end lines with CR LF,
 * and their code-page bytes are compared with a golden file. extractMarks takes the record after
 * its label and keeps the third character of each triplet, ○ or ×, up to the comment label. It is
 * checked on hand-made cases, on round trips through the writer and the code page, and on long
 * records.
 */
#include "platform/codepage.h"
#include "results/resultsformat.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

using namespace esp::results;
using esp::platform::fromCodePage;
using esp::platform::toCodePage;

namespace {

// A file that cannot be opened fails the test with its name and yields empty bytes, so the
// comparison that follows fails too.
QByteArray fileBytes(const char* name) {
    QFile file(QStringLiteral(ESP_TEST_DATA "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

const ResultsValues kResults{"5",
                             "3",
                             "0.32748",
                             "3.05362",
                             QStringLiteral("oo○ox×xx○xo×oo○"),
                             "0.1234",
                             "0.9",
                             QStringLiteral("テスト\n2行目")};
const DetailsValues kFirstSubject{QStringLiteral("山田太郎"), "1990/04/01", "2026/12/14",
                                  "10:00:00"};
const DetailsValues kSecondSubject{QStringLiteral("ｶﾀｶﾅ"), "", "2026/12/14", "10:05:30"};

// The fixture was written independently of this code, from Python's cp932 codec. It covers
// double-byte columns, half-width katakana, items ending exactly on a zone boundary, an empty
// value and a line break inside the comment.
TEST(ResultsFile, LinesMatchTheGoldenBytes) {
    const QString text =
        resultsLine(kResults) + detailsLine(kFirstSubject) + detailsLine(kSecondSubject);
    // An empty unmappable list means every character of the text has a code-page form.
    const auto encoded = toCodePage(text);
    EXPECT_TRUE(encoded.unmappable.isEmpty());
    EXPECT_EQ(encoded.bytes, fileBytes("results-golden.txt"));
}

// Zones are 14 columns wide. The empty value leaves the label's 8 columns and 6 spaces. "123456"
// reaches 14 exactly, so 14 more spaces carry it to 28, while "1234567" reaches 15 and gets 13.
TEST(ResultsFile, PrintZones) {
    struct Case {
        QString trials;
        int spacesAfterFirstItem;
    };
    // "試行数　" takes 8 columns.
    const Case cases[] = {
        {"", 6},          // empty value
        {"1", 5},         //
        {"123456", 14},   // ends on the boundary: a whole zone follows
        {"1234567", 13},  // spills into the next zone
        {"ｱｲ", 4},        // half-width katakana: one column each
        {"２", 4},        // full-width digit: two
        {"12\n1234", 10}, // a line break starts the count again
    };
    for (const Case& c : cases) {
        ResultsValues values;
        values.trialCount = c.trials;
        const QString line = resultsLine(values);
        // Counts the spaces backwards from the second label, which is all the padding after the
        // first item.
        const qsizetype end = line.indexOf(QStringLiteral("的中数"));
        qsizetype spaces = 0;
        while (line.at(end - 1 - spaces) == u' ')
            ++spaces;
        EXPECT_EQ(spaces, c.spacesAfterFirstItem) << c.trials.toStdString();
    }
}

// A bare LF, a bare CR and a CR LF pair each come out as one CR LF.
TEST(ResultsFile, LineBreaksInValuesBecomeCrLf) {
    ResultsValues values;
    values.record = "oo\xe2\x97\x8b\nox\xc3\x97";
    values.comment = "a\r\nb\rc";
    const QString line = resultsLine(values);
    EXPECT_TRUE(line.contains(QStringLiteral("oo○\r\nox×")));
    EXPECT_TRUE(line.endsWith(QStringLiteral("a\r\nb\r\nc\r\n")));
    EXPECT_EQ(line.count(u'\n'), line.count(u'\r'));
}

// Marks sit at every third place after the record's label. In the broken case "oo○o×ox○" those
// places hold ○ and o, so only ○ is kept. In the split case the line break moves the second
// triplet so that its third place holds o. Upper-case letters do not make a record, and triplets
// after the comment label do not count.
TEST(MarkExtraction, Cases) {
    struct Case {
        const char* name;
        QString text;
        QString marks;
    };
    // The comment label near the end of the tail bounds the record.
    const QString tail = QStringLiteral("  当たりの反応時間の平均1.1  はずれの反応時間の平均0.9    "
                                        "コメント　\r\n");
    const Case cases[] = {
        {"a record", QStringLiteral("試行数　3  記録　oo○ox×xx○") + tail, QStringLiteral("○×○")},
        {"empty record, letters only after the comment label",
         QStringLiteral("試行数　  記録　") + tail + QStringLiteral("氏名　box"), ""},
        {"empty record, a triplet and a comment label in the comment",
         QStringLiteral("記録　") + tail + QStringLiteral("x ○ xo× コメント"), ""},
        {"empty record, a triplet in a subject's details",
         QStringLiteral("記録　") + tail + QStringLiteral("\r\n氏名　xo×  生年月日　コメント"), ""},
        {"upper case is not a record", QStringLiteral("記録　OO○OX×") + tail, ""},
        {"no letters at all", QStringLiteral("試行数　 コメント　"), ""},
        {"no comment label: the record of a file cut short", QStringLiteral("記録　oo○ox×x"),
         QStringLiteral("○×")},
        {"empty text", "", ""},
        {"several details lines",
         QStringLiteral("記録　xx○xo×") + tail + QStringLiteral("氏名　a  日\r\n氏名　xo○  日\r\n"),
         QStringLiteral("○×")},
        {"comment label before the record is skipped",
         QStringLiteral("コメント　記録　ox×oo○") + tail, QStringLiteral("×○")},
        {"a broken record yields what falls on the positions",
         QStringLiteral("記録　oo○o×ox○") + tail, QStringLiteral("○")},
        {"record split by a line break", QStringLiteral("記録　oo○\r\nox×") + tail,
         QStringLiteral("○")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractMarks(c.text), c.marks) << c.name;
}

// Each record is paired with each comment, including one that holds triplets, and the expected
// marks are the record with its o and x letters removed.
TEST(MarkExtraction, ReadsBackWhatTheWriterWrote) {
    const QString records[] = {"", QStringLiteral("oo○"), QStringLiteral("ox×"),
                               QStringLiteral("oo○ox×xx○xo×oo○xx○xx○ox×")};
    const QString comments[] = {"", QStringLiteral("コメント"), QStringLiteral("xo○ no ox×")};
    for (const QString& record : records) {
        for (const QString& comment : comments) {
            ResultsValues values = kResults;
            values.record = record;
            values.comment = comment;
            const QString marks =
                record.isEmpty() ? QString() : QString(record).remove(u'o').remove(u'x');
            const QByteArray file = toCodePage(resultsLine(values) + detailsLine(kFirstSubject) +
                                               detailsLine(kSecondSubject))
                                        .bytes;
            EXPECT_EQ(extractMarks(fromCodePage(file)), marks)
                << record.toStdString() << " / " << comment.toStdString();
        }
    }
}

// Long records are read a block at a time: whatever falls where (the label near a block's edge,
// its first character alone, other characters in the record), the marks are the ones at every
// third position up to the label.
TEST(MarkExtraction, LongRecordsAcrossBlocks) {
    // The reference result: starting from the first o or x, every third place from the third on,
    // up to the first comment label after it.
    const auto expected = [](const QString& text) {
        const qsizetype start = text.indexOf(QRegularExpression(QStringLiteral("[ox]")));
        const qsizetype end = text.indexOf(QStringLiteral("コメント"), start);
        QString marks;
        for (qsizetype p = start + 2; p <= end; p += 3) {
            if (text[p] == u'○' || text[p] == u'×')
                marks += text[p];
        }
        return marks;
    };
    // A fixed seed gives the same 3000 triplets, 9000 characters, on every run.
    std::mt19937 random(14);
    QString record;
    for (int i = 0; i < 3000; ++i)
        record += random() & 1 ? QStringLiteral("oo○") : QStringLiteral("ox×");
    struct Case {
        const char* name;
        qsizetype at;     // where in the record the change goes
        QString inserted; // what goes there
    };
    // The offsets lie around multiples of 3072 characters, putting each change at a block's edge.
    const Case cases[] = {
        {"the label right after the record", -1, QString()},
        {"a line break in the record", 3072 * 1 + 5, QStringLiteral("\r\n")},
        {"the label's first character alone", 3072 - 1, QStringLiteral("コ")},
        {"the label at a block's last character", 3072 - 1, QStringLiteral("コメント")},
        {"the label at a block's first character", 3072, QStringLiteral("コメント")},
        {"the label across two blocks", 3072 - 2, QStringLiteral("コメント")},
        {"the label half there", 3072 * 2 - 3, QStringLiteral("コメン")},
        {"a stray letter", 4000, QStringLiteral("a")},
    };
    const QString head = QStringLiteral("試行数　3000  記録　");
    const QString tail = QStringLiteral("  はずれの反応時間の平均0.9    コメント　\r\n氏名　xo×");
    for (const Case& c : cases) {
        QString changed = record;
        if (c.at >= 0)
            changed.insert(c.at, c.inserted);
        // Zero to two full-width spaces before the record move it one place at a time, so each
        // change is also tried at the other two places within a triplet.
        for (int shift = 0; shift < 3; ++shift) {
            const QString text = head + QString(shift, u'　') + changed + tail;
            const QString marks = extractMarks(text);
            EXPECT_EQ(marks, expected(text)) << c.name << ", shifted by " << shift;
            // Each change comes after roughly a thousand triplets, so more than 500 marks shows
            // the record was read well past its start.
            EXPECT_GT(marks.size(), 500) << c.name;
        }
    }
}

} // namespace
