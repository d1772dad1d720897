// The results files' type as a desktop finds it: the package's shared-mime-info file, built into
// one database with the system's own definitions (as installing the package does in
// /usr/share/mime), asked through Qt's lookup (the one the file dialogs use) about files the
// program itself writes, the same files saved again by an editor in UTF-8 or UTF-16, and ordinary
// text files.

#include "platform/codepage.h"
#include "results/resultsformat.h"

#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

namespace {

QByteArray resultsFile() {
    const esp::results::ResultsValues results{
        "20", "14", "0.0368923", "27.1", "oo○ox×", "0.65", "0.7", QStringLiteral("よい")};
    const esp::results::DetailsValues details{QStringLiteral("山田"), QString(), "2026/12/14",
                                              "10:00:00"};
    return esp::platform::toCodePage(esp::results::resultsLine(results) +
                                     esp::results::detailsLine(details))
        .bytes;
}

} // namespace

class FileTypeTest : public QObject {
    Q_OBJECT

private slots:
    void resultsFilesAreToldByTheirContent_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        const QByteArray results = resultsFile();
        const QString text = esp::platform::fromCodePage(results);
        QStringEncoder utf16le(QStringConverter::Utf16LE), utf16be(QStringConverter::Utf16BE);
        const QString ours = QStringLiteral("application/x-esptest-results");
        const QString plain = QStringLiteral("text/plain");
        QTest::newRow("as written") << "kekka.txt" << results << ours;
        QTest::newRow("no extension") << "kekka" << results << ours;
        QTest::newRow("UTF-8") << "utf8.txt" << text.toUtf8() << ours;
        QTest::newRow("UTF-8 with a mark") << "bom.txt" << ("\xEF\xBB\xBF" + text.toUtf8()) << ours;
        QTest::newRow("UTF-16 LE")
            << "le.txt" << ("\xFF\xFE" + QByteArray(utf16le.encode(text))) << ours;
        QTest::newRow("UTF-16 BE")
            << "be.txt" << ("\xFE\xFF" + QByteArray(utf16be.encode(text))) << ours;
        QTest::newRow("ordinary text") << "notes.txt" << QByteArray("just notes\n") << plain;
        QTest::newRow("Japanese text")
            << "memo.txt" << QStringLiteral("試行の前のメモです。\n").toUtf8() << plain;
        QTest::newRow("the label later on")
            << "later.txt" << QByteArray("notes\n" + results) << plain;
    }

    void resultsFilesAreToldByTheirContent() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        QTemporaryDir files;
        QFile file(files.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        QCOMPARE(QMimeDatabase().mimeTypeForFile(file.fileName()).name(), type);
    }
};

int main(int argc, char* argv[]) {
    // The database is built before Qt looks for one: Qt reads the folders once.
    QTemporaryDir data;
    const QString system = QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml");
    if (!data.isValid() || !QDir().mkpath(data.filePath(QStringLiteral("mime/packages"))) ||
        !QFile::copy(QStringLiteral(ESP_MIME_XML),
                     data.filePath(QStringLiteral("mime/packages/esptest.xml"))) ||
        !QFile::copy(system, data.filePath(QStringLiteral("mime/packages/freedesktop.org.xml"))))
        qFatal("cannot set up the file type database (scripts/test.sh installs shared-mime-info)");
    if (QProcess::execute(QStringLiteral("update-mime-database"),
                          {data.filePath(QStringLiteral("mime"))}) != 0)
        qFatal("update-mime-database failed (scripts/test.sh installs shared-mime-info)");
    // This database alone: a second one would be looked up separately (see docs/install.md).
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(data.filePath(QStringLiteral("none"))));
    QCoreApplication application(argc, argv);
    FileTypeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filetype.moc"
