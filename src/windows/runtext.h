#pragma once

#include "run/outcomes.h"

#include <QString>

namespace esp::windows {

// The Japanese the windows show for what the run model's actions come to and what it signals.
// Titles are those of the button or window the message belongs to.

QString saveTitle();      // 記録する
QString nextTitle();      // 次
QString graphTitle();     // グラフ
QString otherFileTitle(); // 別のファイル
QString quitTitle();      // 終了
QString journalTitle();   // 試行の記録
QString startTitle();     // Start

// Why "記録する" wrote nothing (empty for a save that went through or asks a question).
QString saveOutcomeText(const run::SaveOutcome& outcome);
QString overwriteQuestion(const QString& path);

// Why "次" appended nothing (empty for an append that went through or asks a question).
QString appendOutcomeText(const run::AppendOutcome& outcome);
QString namelessQuestion(const QString& path);

// "Alt+G" or the graph with no file saved and none shown.
QString nothingToGraphText();
// A file chosen with "別のファイル" or named on the command line that could not be read.
QString openFailureText(const run::FileOpening& opening);
// What the graph window shows in place of a file it could not read.
QString unreadableShownFileText(const QString& path, const platform::FileProblem& problem);

QString quitQuestionText(const run::QuitQuestion& question);
QString unwrittenRowsText(const run::UnwrittenRows& unwritten);
// "Start" under a plan whose session has all its trials.
QString sessionFullText(int trialsPerSession);

// An outage in one line, as the trial window's status line shows it: while it lasts, and once it
// has ended.
QString outageHeadline(const run::Outage& outage);
// What went wrong and what becomes of the trials, as hovering over or pressing the line shows it.
QString outageReason(const run::Outage& outage);

} // namespace esp::windows
