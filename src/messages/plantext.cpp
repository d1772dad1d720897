/*
 * Turns a `plan::PlanProblem` into the Japanese message shown when a study plan is refused.
 * `planProblemText` frames the message: an unreadable file gets its name and the file's own
 * problem. Otherwise the sentence comes from `cause`, headed by the file name when a path is
 * known. `workText` gives work amounts in units of 1e8.
 */
#include "messages/plantext.h"

#include "messages/filetext.h"

namespace esp::messages {

namespace {

// Work in hundreds of millions of steps (億), as the refusal states it: "209.6", "50".
QString workText(double work) {
    // 5e9 gives 50 units, "50.0", then "50". 1.234e9 gives "12.3". At 100 units and above no
    // decimal is kept, so 2.096e10 gives "210".
    const double oku = work / 1e8;
    QString text = QString::number(oku, 'f', oku < 100 ? 1 : 0);
    if (text.endsWith(QStringLiteral(".0")))
        text.chop(2);
    return text;
}

// Why the bytes are not a plan.
QString cause(const plan::PlanProblem& problem) {
    using Kind = plan::PlanProblem::Kind;
    // Unreadable is answered whole by `planProblemText` and never reaches here.
    switch (problem.kind) {
    case Kind::None:
    case Kind::Unreadable:
        return {};
    case Kind::NotJson:
        // `low` is 0 when the parser raised an error with no byte position, so no position is
        // stated.
        if (problem.low == 0)
            return QStringLiteral("計画ファイルが JSON として読めません（%1）。")
                .arg(problem.detail);
        return QStringLiteral("計画ファイルが JSON として読めません（%1 バイト目: %2）。")
            .arg(problem.low)
            .arg(problem.detail);
    // `low` holds the NUL's 1-based byte position.
    case Kind::NulByte:
        return QStringLiteral("計画ファイルが JSON として読めません（%1 バイト目: NUL バイトが"
                              "あります）。")
            .arg(problem.low);
    case Kind::NotObject:
        return QStringLiteral("計画ファイルは {…} の形の JSON にしてください。");
    case Kind::KeyTwice:
        return QStringLiteral("計画に項目「%1」が二度あります。一つにしてください。")
            .arg(problem.key);
    case Kind::UnknownKey:
        return problem.inStopping
                   ? QStringLiteral("計画の「stopping」に知らない項目「%1」があります。")
                         .arg(problem.key)
                   : QStringLiteral("計画に知らない項目「%1」があります。").arg(problem.key);
    case Kind::Missing:
        if (problem.key == QLatin1String("stopping"))
            return QStringLiteral("計画に「stopping」（いつ終えるか）がありません。");
        return QStringLiteral("計画に「%1」がありません。").arg(problem.key);
    // The bounds are those the reader checked, e.g. 1 to 100000 for trials_per_session.
    case Kind::NotWholeNumber:
        return QStringLiteral("計画の「%1」は %2 から %3 までの整数にしてください。")
            .arg(problem.key)
            .arg(problem.low)
            .arg(problem.high);
    case Kind::NotPositive:
        return QStringLiteral("計画の「%1」は正の数にしてください。").arg(problem.key);
    case Kind::NoStudyName:
        return QStringLiteral("計画の「study」に研究の名前を書いてください。");
    case Kind::BadDirection:
        return QStringLiteral("計画の「direction」は \"above\"、\"below\"、\"two-sided\" のどれかに"
                              "してください。");
    case Kind::StoppingNotObject:
        return QStringLiteral("計画の「stopping」は {\"rule\": …} の形にしてください。");
    case Kind::BadRule:
        return QStringLiteral("計画の「stopping」の「rule」は \"fixed\" か \"sequential-bf\" に"
                              "してください。");
    case Kind::BfUpperNotAboveOne:
        return QStringLiteral("計画の「bf_upper」は 1 より大きくしてください。");
    case Kind::BfLowerNotBelowOne:
        return QStringLiteral("計画の「bf_lower」は 1 より小さくしてください。");
    case Kind::MinAboveMax:
        return QStringLiteral("計画の「min_sessions」が「max_sessions」より大きくなっています。");
    // The plan's work and the limit, `plan::kMostCheckWork`, are both formatted by `workText`.
    case Kind::TooMuchWork:
        return QStringLiteral("計画が大きすぎて、何が見つけられるかを数秒で正確に計算できません"
                              "（計算量 %1 億、上限 %2 億。見る回数とその間の試行数で決まります）。"
                              "「trials_per_session」か「max_sessions」を小さくするか、"
                              "「look_every」を大きくしてください。")
            .arg(workText(problem.work), workText(plan::kMostCheckWork));
    case Kind::BadDeposit:
        return QStringLiteral("計画の「deposit」には研究室のサーバーへの接続文字列を"
                              "書いてください。");
    }
    return {};
}

} // namespace

QString planProblemText(const plan::PlanProblem& problem) {
    if (problem.kind == plan::PlanProblem::Kind::Unreadable)
        return QStringLiteral("計画ファイル「%1」を読み込めませんでした。\n%2")
            .arg(platform::shownFileName(problem.path), fileProblemText(problem.file));
    // The path is empty when bytes were parsed without a file, so only the cause is given.
    if (problem.path.isEmpty())
        return cause(problem);
    return QStringLiteral("計画ファイル「%1」: %2")
        .arg(platform::shownFileName(problem.path), cause(problem));
}

QString planTitle() {
    return QStringLiteral("研究計画");
}

} // namespace esp::messages
