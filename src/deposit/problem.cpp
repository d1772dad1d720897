#include "deposit/problem.h"

namespace esp::deposit {

namespace {

// Builds the Japanese message for each Problem. cause() gives one sentence naming the cause, with
// the server's, libpq's or the journal's detail folded in where it helps. problemMessage() returns
// that sentence alone, for server commands. stationMessage() adds a second sentence saying what
// becomes of the trials.
QString withDetail(const QString& text, const QString& detail) {
    return detail.isEmpty() ? text : text + QStringLiteral("（%1）").arg(detail);
}

// The cause, as one sentence.
QString cause(Problem problem, const QString& detail) {
    // Other breaks out to the generic sentence after the switch, and so does any value outside the
    // enum.
    switch (problem) {
    case Problem::None:
        return {};
    case Problem::BadAddress:
        return QStringLiteral("研究室のサーバーの指定（接続文字列か URI）が読めません。");
    case Problem::Unreachable:
        return withDetail(QStringLiteral("研究室のサーバーにつながりません"), detail) +
               QStringLiteral("。");
    case Problem::NoAnswer:
        return QStringLiteral("研究室のサーバーから返事がありません。");
    // Ignores detail and names the default password file for this platform, so the user knows
    // where libpq looked.
    case Problem::NoPassword:
        return QStringLiteral("研究室のサーバーがパスワードを求めていますが、見つかりません"
                              "（%1、PGPASSFILE、pg_service.conf を確かめてください）。")
            .arg(passwordFile());
    case Problem::WrongPassword:
        return QStringLiteral("研究室のサーバーがパスワードを受け付けません（パスワードかユーザー名"
                              "が違います）。");
    case Problem::NotAllowed:
        return QStringLiteral("研究室のサーバーがこのコンピューターとユーザーからの接続を認めて"
                              "いません（pg_hba.conf か CONNECT の権限）。");
    case Problem::NoDatabase:
        return QStringLiteral("研究室のサーバーに指定のデータベースがありません。");
    case Problem::NoInsertRight:
        return QStringLiteral("研究室のサーバーがこのユーザーに試行の書き込み（INSERT）を許して"
                              "いません。管理者に GRANT を頼んでください。");
    case Problem::MissingSchema:
        return QStringLiteral("研究室のサーバーに試行を入れる表がありません（esptest-analyze "
                              "--init-server で作ります）。");
    case Problem::RowRefused:
        return withDetail(QStringLiteral("研究室のサーバーが記録の行を受け付けません"), detail) +
               QStringLiteral("。");
    case Problem::LocalJournal:
        return withDetail(QStringLiteral("試行の記録を送れません"), detail) + QStringLiteral("。");
    case Problem::NoRights:
        return withDetail(
                   QStringLiteral("研究室のサーバーの表を用意・更新できるのはスーパーユーザー"
                                  "だけです。スーパーユーザーの接続先で実行してください"),
                   detail) +
               QStringLiteral("。");
    case Problem::Other:
        break;
    }
    return withDetail(QStringLiteral("研究室のサーバーが受け付けません"), detail) +
           QStringLiteral("。");
}

} // namespace

// The path is chosen at compile time, written as a user would type it rather than expanded.
QString passwordFile() {
#ifdef _WIN32
    return QStringLiteral("%APPDATA%\\postgresql\\pgpass.conf");
#else
    return QStringLiteral("~/.pgpass");
#endif
}

QString problemMessage(Problem problem, const QString& detail) {
    return cause(problem, detail);
}

QString stationMessage(Problem problem, const QString& detail) {
    // None gives an empty message. RowRefused and LocalJournal hold back only that record.
    // Unreachable and NoAnswer promise sending later. Any other problem only says the trials are
    // kept here.
    switch (problem) {
    case Problem::None:
        return {};
    case Problem::RowRefused:
    case Problem::LocalJournal:
        return cause(problem, detail) +
               QStringLiteral("この記録は送らずに残し、ほかの試行は送り続けます。");
    case Problem::Unreachable:
    case Problem::NoAnswer:
        return cause(problem, detail) +
               QStringLiteral("試行はこのコンピューターに記録され、つながりしだい送ります。");
    default:
        return cause(problem, detail) +
               QStringLiteral("試行はこのコンピューターに記録されています。");
    }
}

} // namespace esp::deposit
