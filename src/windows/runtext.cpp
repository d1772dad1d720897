/*
 * Builds the Japanese text that the windows show for the run model's outcomes, questions and
 * outages. Each public function either returns a fixed title or fills the %1 and %2 places of a
 * message with the shown file name and the problem text from the messages and deposit helpers. An
 * empty string means there is nothing to tell, and callers skip the message box then. The save and
 * append outcomes share writeText, and each passes its own button title and its own failure
 * wording.
 */
#include "windows/runtext.h"

#include "deposit/problem.h"
#include "messages/filetext.h"

#include <QLocale>

namespace esp::windows {

namespace {

// Every message names a file through platform::shownFileName, so a path is shown the same way in
// each of them.
QString file(const QString& path) {
    return platform::shownFileName(path);
}

// Why a line of the results file was not written; `failed` takes the file and the reason.
QString writeText(const results::ResultsWrite& write, const QString& path, const QString& button,
                  const QString& failed) {
    using Outcome = results::ResultsWrite::Outcome;
    // Written and Exists return empty, because there is nothing wrong to report.
    switch (write.outcome) {
    case Outcome::Written:
    case Outcome::Exists:
        return {};
    case Outcome::NoConverter:
        return QStringLiteral("何も書きませんでした。\n%1")
            .arg(messages::missingConverterText(write.converter));
    // Makes one line for each box that holds characters the file cannot take, as its caption and
    // then those characters, so two such boxes give two lines. The message then names the button
    // to press again.
    case Outcome::Unencodable: {
        QString list;
        for (const results::ResultsWrite::Unwritable& box : write.unwritable)
            list += QStringLiteral("「%1」の欄: %2\n").arg(box.boxCaption, box.characters);
        return QStringLiteral("ファイルに書けない文字があるので、何も書きませんでした。\n"
                              "%1"
                              "これらの文字を消すか別の文字に替えてから、もう一度"
                              "「%2」を押してください。")
            .arg(list, button);
    }
    // `failed` has two places: %1 takes the shown file name and %2 takes the problem text. This
    // lets the save and the append word their own failure line.
    case Outcome::Refused:
        return failed.arg(file(path), messages::fileProblemText(write.problem));
    }
    // Reached only when the outcome holds a value outside the listed cases, and gives empty text
    // then.
    return {};
}

// The C locale keeps the format the same on any system locale, and "H:mm" has no leading zero on
// the hour: 9:05, 14:30.
QString clock(const QDateTime& time) {
    return QLocale::c().toString(time.time(), QStringLiteral("H:mm"));
}

} // namespace

QString saveTitle() {
    return QStringLiteral("記録する");
}

QString nextTitle() {
    return QStringLiteral("次");
}

QString graphTitle() {
    return QStringLiteral("グラフ");
}

QString otherFileTitle() {
    return QStringLiteral("別のファイル");
}

QString quitTitle() {
    return QStringLiteral("終了");
}

QString journalTitle() {
    return QStringLiteral("試行の記録");
}

QString startTitle() {
    return QStringLiteral("Start");
}

// ConfirmOverwrite is not an error: the caller asks overwriteQuestion and saves again with
// overwriting allowed, as TrialWindow::save does.
QString saveOutcomeText(const run::SaveOutcome& outcome) {
    switch (outcome.kind) {
    case run::SaveOutcome::Kind::Saved:
    case run::SaveOutcome::Kind::ConfirmOverwrite:
        return {};
    case run::SaveOutcome::Kind::NoFileName:
        return QStringLiteral("「記録するファイル名」にファイル名が入っていないので、"
                              "記録できません。\nファイル名を入れてから、もう一度"
                              "「記録する」を押してください。");
    case run::SaveOutcome::Kind::NotWritten:
        return writeText(outcome.write, outcome.path, saveTitle(),
                         QStringLiteral("「%1」に記録できませんでした。\n%2"));
    }
    return {};
}

QString overwriteQuestion(const QString& path) {
    return QStringLiteral(
               "「%1」はもうあります。\n上書きしますか？\n（今のファイルの中身は消えます）")
        .arg(file(path));
}

// ConfirmNameless, like ConfirmOverwrite, is a question for the caller to ask rather than a
// failure, so it gets no text here.
QString appendOutcomeText(const run::AppendOutcome& outcome) {
    switch (outcome.kind) {
    case run::AppendOutcome::Kind::Appended:
    case run::AppendOutcome::Kind::ConfirmNameless:
        return {};
    case run::AppendOutcome::Kind::NothingSaved:
        return QStringLiteral("「記録する」で書いたファイルがないので、何も書き足しませんでした。\n"
                              "結果を残すには、ファイル名を入れて「記録する」を押してください。");
    case run::AppendOutcome::Kind::NotWritten:
        return writeText(outcome.write, outcome.path, nextTitle(),
                         QStringLiteral("「%1」に書き足せませんでした。\n%2"));
    }
    return {};
}

QString namelessQuestion(const QString& path) {
    return QStringLiteral("「お名前」が入っていません。\n名前のないまま「%1」に書き足しますか？")
        .arg(file(path));
}

QString nothingToGraphText() {
    return QStringLiteral("まだ「記録する」で結果を記録していないので、"
                          "グラフに出すファイルがありません。");
}

QString openFailureText(const run::FileOpening& opening) {
    return QStringLiteral("「%1」を読み込めませんでした。\n%2")
        .arg(file(opening.path), messages::fileProblemText(opening.problem));
}

QString unreadableShownFileText(const QString& path, const platform::FileProblem& problem) {
    return QStringLiteral("結果のファイル「%1」を読み込めませんでした。\n%2")
        .arg(file(path), messages::fileProblemText(problem));
}

// The second sentence depends on whether a journal path is set. With one, it names the journal
// file that still holds the trials; without one, it says they will be lost. Separate .arg calls
// format the count as an integer and then insert that sentence.
QString quitQuestionText(const run::QuitQuestion& question) {
    const QString kept =
        !question.journal.isEmpty()
            ? QStringLiteral("これらの試行は、試行ごとの記録「%1」に残っています。\n")
                  .arg(file(question.journal))
            : QStringLiteral("終わると、これらの試行は残りません。\n");
    return QStringLiteral("「記録する」で結果ファイルに記録していない試行が %1 回あります。\n%2"
                          "このまま終わりますか？")
        .arg(question.unsavedTrials)
        .arg(kept);
}

QString unwrittenRowsText(const run::UnwrittenRows& unwritten) {
    return QStringLiteral("試行ごとの記録のうち %1 行を、「%2」に書けないまま終わります。"
                          "\nディスクの空きと、フォルダに書き込めるかを確かめてください。")
        .arg(unwritten.rows)
        .arg(file(unwritten.journal));
}

QString sessionFullText(int trialsPerSession) {
    return QStringLiteral("この人のセッションは、計画どおり %1 試行で終わりました。\n"
                          "「記録する」で結果を記録してから、「次」で次の人に進んでください。")
        .arg(trialsPerSession);
}

// over() picks the wording: an ended outage shows its start and end times, one still going shows
// only its start. The sink picks journal or lab-server wording.
QString outageHeadline(const run::Outage& outage) {
    const bool journal = outage.sink == run::Outage::Sink::Journal;
    if (outage.over())
        return journal ? QStringLiteral("試行の記録をまた書けるようになりました（%1〜%2）")
                             .arg(clock(outage.began), clock(outage.ended))
                       : QStringLiteral("研究室のサーバーにまたつながりました（%1〜%2）")
                             .arg(clock(outage.began), clock(outage.ended));
    return journal ? QStringLiteral("⚠ 試行の記録を書けません（%1 から）。試行は続けられます")
                         .arg(clock(outage.began))
                   : QStringLiteral("⚠ 研究室のサーバーに預けられません（%1 から）。"
                                    "試行は続けられます")
                         .arg(clock(outage.began));
}

// A journal reason is built from the journal file and its write error. A lab-server reason is
// built from the deposit problem and its detail. Either one then adds what happens to the waiting
// trials, which differs once the outage is over.
QString outageReason(const run::Outage& outage) {
    if (outage.sink == run::Outage::Sink::Journal) {
        const QString failed =
            QStringLiteral("試行ごとの記録を「%1」に書けませんでした。\n%2\n")
                .arg(file(outage.journal), messages::writeErrorText(outage.journalError));
        if (outage.over())
            return failed + QStringLiteral("%1 から書けるようになり、書けずにいた試行も"
                                           "順に書きました。")
                                .arg(clock(outage.ended));
        return failed + QStringLiteral("書けなかった試行は覚えておき、書けるようになりしだい"
                                       "書きます。テストはこのまま続けられます。結果は"
                                       "「記録する」で保存してください。");
    }
    const QString cause = deposit::stationMessage(outage.depositProblem, outage.detail);
    if (outage.over())
        return cause + QStringLiteral("\n%1 からまたつながり、待っていた試行を預けています。")
                           .arg(clock(outage.ended));
    return cause + QStringLiteral("\n試行はこのまま続けられます。記録はこのコンピューターに残り、"
                                  "つながりしだい預けます。");
}

} // namespace esp::windows
