/*
 * Turns errno values and `platform::FileProblem` records into short Japanese sentences for
 * messages. `fileProblemText` picks a sentence by the problem's kind and action, and sends system
 * errors to `readErrorText` or `writeErrorText`. `readErrorText` passes several codes on to
 * `writeErrorText`, so each of those causes has one wording. `sizeText` states byte limits, and
 * `streamErrorText` covers writes to a standard stream.
 */
#include "messages/filetext.h"

#include <cerrno>
#include <cstring>

namespace esp::messages {

namespace {} // namespace

// Uses the largest unit that divides the size exactly: 65536 gives "64 KiB", 16777216 gives "16
// MiB", and 1536 (1.5 KiB) stays "1536 バイト". Zero and negative sizes fail both tests and are given
// in bytes.
QString sizeText(qint64 bytes) {
    constexpr qint64 kKiB = 1024, kMiB = kKiB * 1024;
    // MiB is tested first; otherwise 1 MiB would come out as "1024 KiB".
    if (bytes >= kMiB && bytes % kMiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    if (bytes >= kKiB && bytes % kKiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kKiB);
    return QStringLiteral("%1 バイト").arg(bytes);
}

QString readErrorText(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("ファイルがありません。");
    case EISDIR:
        return QStringLiteral("フォルダなので、読み込めません。");
    case EACCES:
    case EPERM:
        return QStringLiteral("読み取る権限がありません。");
    // The write sentences for these codes name the cause without saying whether it was a read or a
    // write, so reads share them.
    case ENAMETOOLONG:
    case EIO:
    case EMFILE:
    case ENFILE:
    case EINVAL:
    case ELOOP:
        return writeErrorText(error);
    default:
        // An unlisted code still gets a sentence: its number plus the C library's text, decoded
        // from the local 8-bit encoding.
        return QStringLiteral("読み込めませんでした（エラー番号 %1: %2）。")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString writeErrorText(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("保存先のフォルダがありません。");
    case EISDIR:
        return QStringLiteral("同じ名前のフォルダがあります。");
    case EACCES:
    case EPERM:
        return QStringLiteral("書き込む権限がありません。");
    case EROFS:
        return QStringLiteral("読み取り専用の場所です。");
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("ディスクの空きが足りません。");
    case EFBIG:
        return QStringLiteral("ファイルが大きすぎます。");
    case ENAMETOOLONG:
        return QStringLiteral("ファイル名が長すぎます。");
    case EIO:
        return QStringLiteral("ディスクの読み書きでエラーが起きました。");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("同時に開いているファイルが多すぎます。");
    case EINVAL:
        return QStringLiteral("このファイル名は使えません。");
    case ELOOP:
        return QStringLiteral("シンボリックリンクが循環しています。");
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return QStringLiteral("ファイルがほかで使われています。");
    default:
        return QStringLiteral("書き込めませんでした（エラー番号 %1: %2）。")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString fileProblemText(const platform::FileProblem& problem) {
    using Kind = platform::FileProblem::Kind;
    using Action = platform::FileProblem::Action;
    // Any action other than Read is treated as a write.
    const bool reading = problem.action == Action::Read;
    switch (problem.kind) {
    case Kind::None:
        return {};
    case Kind::System:
        return reading ? readErrorText(problem.error) : writeErrorText(problem.error);
    case Kind::NoName:
        return QStringLiteral("ファイル名がありません。");
    case Kind::NotRegular:
        // Any write action other than Replace gets the appending sentence.
        return reading ? QStringLiteral("ふつうのファイルではないので、読み込めません。")
               : problem.action == Action::Replace
                   ? QStringLiteral("ふつうのファイルではないので、置き換えられません。")
                   : QStringLiteral("ふつうのファイルではないので、書き足せません。");
    case Kind::SystemFolder:
        return QStringLiteral("システムの情報を示すフォルダなので、書き込めません。");
    case Kind::FolderNotWritable:
        return QStringLiteral("このファイルのあるフォルダに書き込む権限がありません。\n"
                              "書き込める別のフォルダを選んで、そこに記録してください。");
    case Kind::TooLarge:
        // Reads and appends name the limit through `sizeText`. Any other write falls back to the
        // plain EFBIG sentence, with no limit.
        if (reading)
            return QStringLiteral("ファイルが大きすぎます（読み込めるのは %1 までです）。")
                .arg(sizeText(problem.limit));
        if (problem.action == Action::Append)
            return QStringLiteral("ファイルが大きすぎるので、書き足せません（書き足せるのは %1 "
                                  "までのファイルです）。\n別のファイル名にして、新しく記録して"
                                  "ください。")
                .arg(sizeText(problem.limit));
        return writeErrorText(EFBIG);
    case Kind::FolderBusy:
        return QStringLiteral("ほかのプログラムがこのフォルダに書き込んでいて、終わりません。\n"
                              "しばらくしてから、もう一度やり直してください。");
    case Kind::FileBusy:
        return QStringLiteral("ほかのプログラムがこのファイルに書き込み中です。\n"
                              "しばらくしてから、もう一度やり直してください。");
    case Kind::FolderMoved:
        return QStringLiteral("読んでいる間にフォルダが移されたので、残りを読めません。");
    case Kind::PdfNotMade:
        return QStringLiteral("PDF を作れませんでした。");
    }
    // Reached only if `kind` holds a value outside its enumerators.
    return {};
}

QString streamErrorText(int error) {
    if (error == EPIPE)
        return QStringLiteral("出力先が閉じられています。");
    if (error == EBADF)
        return QStringLiteral("標準出力が閉じられています（>&-）。");
    // An errno of 0 (a failure that set no code) is reported as EIO. Without this, it would give
    // the default sentence with number 0.
    return writeErrorText(error != 0 ? error : EIO);
}

QString missingConverterText(const QString& converter) {
    return QStringLiteral("このコンピューターでは、シフト JIS（コードページ 932）の文字に"
                          "変換できません（文字コードの変換表「%1」がありません）。")
        .arg(converter);
}

} // namespace esp::messages
