#include "analyze/outputs.h"

#include "platform/filestream.h"
#include "platform/textfile.h"

#include <QFileInfo>
#include <QStringView>

#include <map>
#include <optional>
#include <utility>

namespace esp::analyze {

namespace {

// The report's information comes first in the file; this much of it is read to know it again.
constexpr qint64 kReportHead = qint64{64} * 1024;

using Key = std::pair<quint64, quint64>;

Key keyOf(const platform::FileIdentity& identity) {
    return {identity.device, identity.inode};
}

// Every input by its identity, and every folder holding one, each with the name it was given.
struct Inputs {
    std::map<Key, QString> files;
    std::map<Key, QString> folders;

    void add(const QString& path, platform::FileIdentity identity) {
        if (!identity.known)
            identity = platform::identityOf(path);
        if (!identity.known)
            return; // names nothing: nothing there to lose
        files.emplace(keyOf(identity), path);
        if (const platform::FileIdentity folder =
                platform::identityOf(QFileInfo(path).absolutePath());
            folder.known)
            folders.emplace(keyOf(folder), path);
    }
    const QString* file(const platform::FileIdentity& identity) const {
        const auto found = files.find(keyOf(identity));
        return identity.known && found != files.end() ? &found->second : nullptr;
    }
    const QString* inFolder(const platform::FileIdentity& identity) const {
        const auto found = folders.find(keyOf(identity));
        return identity.known && found != folders.end() ? &found->second : nullptr;
    }
};

QString shown(const QString& path) {
    return platform::shownFileName(path);
}

// The first bytes of an existing file, or nothing when it cannot be read.
std::optional<QByteArray> headOf(const QString& path) {
    platform::FileStream stream;
    if (!stream.open(path))
        return std::nullopt;
    QByteArray head(kReportHead, Qt::Uninitialized);
    qint64 used = 0;
    while (used < head.size()) {
        const qint64 got = stream.read(head.data() + used, head.size() - used);
        if (got <= 0)
            break;
        used += got;
    }
    head.truncate(used);
    return head;
}

} // namespace

bool isOwnReport(QByteArrayView head) {
    if (!head.startsWith("%PDF-"))
        return false;
    // A PDF string: as Qt writes it, UTF-16 after a byte-order mark, or plain.
    QByteArray utf16("\xFE\xFF", 2);
    for (const char c : QByteArrayView(kReportCreator)) {
        utf16 += '\0';
        utf16 += c;
    }
    const QByteArray key("/Creator (");
    return head.contains(key + utf16 + ')') || head.contains(key + kReportCreator + ')');
}

QString outputRefusal(const Analysis& analysis, const QStringList& named, const Outputs& outputs) {
    Inputs inputs;
    for (const FileAnalysis& file : analysis.files)
        inputs.add(file.path, file.record.identity);
    for (const QString& path : named)
        inputs.add(path, {});

    if (const QString* input = inputs.file(platform::standardOutputIdentity()))
        return QStringLiteral("標準出力の行き先が入力のファイル「%1」なので、書きません（入力を"
                              "消してしまいます）。出力先を変えてください。")
            .arg(shown(*input));
    if (!outputs.report.isEmpty()) {
        const platform::FileIdentity target = platform::identityOf(outputs.report);
        if (const QString* input = inputs.file(target))
            return QStringLiteral("報告の出力先「%1」は入力のファイル「%2」と同じファイルなので、"
                                  "書きません。別の名前にしてください。")
                .arg(shown(outputs.report), shown(*input));
        // A folder there is refused when the report is written, with its own reason.
        if (target.known && !platform::isFolder(outputs.report)) {
            const std::optional<QByteArray> head = headOf(outputs.report);
            if (!head || !isOwnReport(*head))
                return QStringLiteral("報告の出力先「%1」にはこのプログラムが書いた報告（PDF）で"
                                      "ないファイルがあるので、置き換えません。別の名前にして"
                                      "ください。")
                    .arg(shown(outputs.report));
        }
    }
    if (!outputs.pngFolder.isEmpty()) {
        const platform::FileIdentity target = platform::identityOf(outputs.pngFolder);
        if (const QString* input = inputs.file(target))
            return QStringLiteral("PNG の出力先「%1」は入力の「%2」と同じなので、書きません。"
                                  "別の名前にしてください。")
                .arg(shown(outputs.pngFolder), shown(*input));
        if (const QString* input = inputs.inFolder(target))
            return QStringLiteral("PNG の出力先「%1」に入力のファイル「%2」があるので、書きません。"
                                  "別の名前にしてください。")
                .arg(shown(outputs.pngFolder), shown(*input));
    }
    return {};
}

} // namespace esp::analyze
