#include "results/resultsfile.h"

#include "platform/codepage.h"
#include "platform/prompts.h"
#include "platform/textfile.h"
#include "results/resultsreader.h"

#include <span>

namespace esp::results {

namespace {

const QString kSaveTitle = QStringLiteral("記録する");
const QString kAppendTitle = QStringLiteral("次");

// Lists, box by box, the characters that the file cannot hold; empty when all is well.
QString unwritableCharacters(std::span<const NamedValue> values) {
    QString list;
    for (const NamedValue& value : values) {
        const QString unmappable = platform::toCodePage(value.text).unmappable;
        if (!unmappable.isEmpty())
            list += QStringLiteral("「%1」の欄: %2\n").arg(value.boxCaption, unmappable);
    }
    return list;
}

// Encodes a line, or tells the user which characters stop it. Nothing is written then.
bool encodeOrExplain(const QString& line, std::span<const NamedValue> values, const QString& title,
                     platform::Prompts& prompts, QByteArray& bytes) {
    platform::CodePageText encoded = platform::toCodePage(line);
    if (!encoded.error.isEmpty()) {
        prompts.inform(title, QStringLiteral("何も書きませんでした。\n%1").arg(encoded.error));
        return false;
    }
    if (encoded.unmappable.isEmpty()) {
        bytes = std::move(encoded.bytes);
        return true;
    }
    prompts.inform(title,
                   QStringLiteral("ファイルに書けない文字があるので、何も書きませんでした。\n"
                                  "%1"
                                  "これらの文字を消すか別の文字に替えてから、もう一度"
                                  "「%2」を押してください。")
                       .arg(unwritableCharacters(values), title));
    return false;
}

// True when the write went through; otherwise tells the user which file and why.
bool wentThrough(const platform::FileResult& result, const QString& path, const QString& failure,
                 const QString& title, platform::Prompts& prompts) {
    if (result.ok)
        return true;
    prompts.inform(title, failure.arg(platform::shownFileName(path), result.reason));
    return false;
}

} // namespace

bool saveResults(const QString& path, const ResultsValues& values, platform::Prompts& prompts) {
    if (path.isEmpty())
        return true;
    QByteArray bytes;
    if (!encodeOrExplain(resultsLine(values), namedValues(values), kSaveTitle, prompts, bytes))
        return false;

    // Asked only about a save that can succeed: a pipe, a device or a folder that cannot be
    // written to is refused at once, without a question.
    const QString failure = QStringLiteral("「%1」に記録できませんでした。\n%2");
    const platform::SaveTarget target = platform::inspectSaveTarget(path);
    if (!wentThrough(target.check, path, failure, kSaveTitle, prompts))
        return false;
    if (target.exists &&
        !prompts.confirm(kSaveTitle, QStringLiteral("「%1」はもうあります。\n上書きしますか？\n"
                                                    "（今のファイルの中身は消えます）")
                                         .arg(platform::shownFileName(path))))
        return false;

    return wentThrough(platform::replaceFile(path, bytes), path, failure, kSaveTitle, prompts);
}

bool appendDetails(const QString& path, const DetailsValues& values, platform::Prompts& prompts) {
    if (path.isEmpty())
        return true;
    QByteArray bytes;
    if (!encodeOrExplain(detailsLine(values), namedValues(values), kAppendTitle, prompts, bytes))
        return false;

    platform::WriteOptions options;
    options.maxAppendedFileBytes = kMaxResultsFileBytes;
    return wentThrough(platform::appendToFile(path, bytes, options), path,
                       QStringLiteral("「%1」に書き足せませんでした。\n%2"), kAppendTitle, prompts);
}

} // namespace esp::results
