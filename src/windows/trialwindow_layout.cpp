// The trial window's controls, in twips, first row on top.

#include "windows/trialcontrols.h"
#include "windows/trialwindow.h"

namespace esp::windows {

using platform::AlignCenter;
using platform::AlignRight;
using platform::ControlKind;
using platform::ControlSpec;
using platform::FewTexts;
using platform::NoFlags;
using platform::NoHighlight;
using platform::ReadOnly;
using platform::ShowsEnd;
using platform::ShowsFigure;
using platform::VScroll;

namespace {

constexpr auto Label = ControlKind::Label;
constexpr auto Button = ControlKind::Button;
constexpr auto Line = ControlKind::LineBox;
constexpr auto Memo = ControlKind::MemoBox;
constexpr auto View = ControlKind::TextView;

// Boxes the program writes are read-only: typing into them would fabricate a trial or a sample,
// or make the record saved disagree with the counts beside it. Only the comment and the file name
// take typing. Those that show a figure (and the symbol box) are left out of the Tab order; the
// record, which may grow to millions of trials, is a view that lays out only what is in sight.
// The symbol box never shows a selection colour.
// Some controls are larger or moved from the first drawing so that every caption shows whole in
// the substitute font (tests/gui/tst_captions.cpp): the file name box holds "kekka1.txt" and
// "ひとり記録.txt", and "記録する" moves right with it; the bottom label's second line
// (「ファイル名」) grows the window by five pixels; 「コメント」 is one line high and below the
// record box; "i" is as wide as its glyph; the hit-time label no longer touches its box.
// clang-format off
const ControlSpec kControls[] = {
    // name                kind    caption                      left   top   width height  pt  flags
    {kReactionTimeBox,    Line,   "",                          3900, 2580,  855,  435,  0, AlignRight | ReadOnly | ShowsFigure},
    {kMissTimeBox,        Line,   "",                          3900, 3720, 1275,  435,  0, AlignRight | ReadOnly | ShowsFigure},
    {kHitTimeBox,         Line,   "",                          3900, 3120, 1275,  435,  0, AlignRight | ReadOnly | ShowsFigure},
    {kDegreeBox,          Line,   "",                          1920, 2040, 3255,  450, 15.75, AlignRight | ReadOnly | ShowsFigure},
    {kFileNameBox,        Line,   "",                          1500, 4920, 1830,  495,  0, ShowsEnd},
    {kCommentBox,         Memo,   "",                          1440, 1200, 5415,  270,  9, NoFlags},
    {kRecordBox,          View,   "",                           240,    0, 6615, 1215,  9, VScroll},
    {kSaveButton,         Button, "記録する",                  3435, 4860, 1215,  615,  9, NoFlags},
    {kCircleHitsBox,      Memo,   "",                          1500, 2520, 1215,  420,  0, AlignRight | ReadOnly | ShowsFigure},
    {kCrossHitsBox,       Memo,   "",                          1500, 3000, 1215,  420,  0, AlignRight | ReadOnly | ShowsFigure},
    {kSymbolBox,          Line,   "",                          5280, 1560, 1575, 1590, 72, AlignCenter | ReadOnly | FewTexts | ShowsFigure | NoHighlight},
    {kCircleButton,       Button, "○",                         6120, 3720,  615,  525, 18, NoFlags},
    {kCrossButton,        Button, "×",                         5400, 3720,  615,  525, 18, NoFlags},
    {kChanceButton,       Button, "偶然で出る率・超能力度",    5280, 4440, 1575,  735, 11.25, NoFlags},
    {kStartButton,        Button, "Start",                     5520, 3240, 1110,  465, 11.25, NoFlags},
    {kCounterBox,         Memo,   "",                          1500, 4440, 1230,  390, 12, AlignRight | ReadOnly | ShowsFigure},
    {kProbabilityBox,     Memo,   "",                          1740, 1560, 3450,  450, 15.75, AlignRight | ReadOnly | ShowsFigure},
    {kTotalHitsBox,       Memo,   "",                          1500, 3480, 1230,  420,  0, AlignRight | ReadOnly | ShowsFigure},
    {kTrialCountBox,      Memo,   "",                          1500, 4020, 1230,  420,  0, AlignRight | ReadOnly | ShowsFigure},
    {kSecondsLabel,       Label,  "秒",                        4860, 2640,  315,  375,  0, AlignCenter},
    {kReactionTimeLabel,  Label,  "反応時間",                  2820, 2700, 1095,  315, 12, AlignCenter},
    {kMissTimeLabel,      Label,  "外れの反応時間の平均",      2760, 3720, 1155,  435, 9.75, AlignCenter},
    {kHitTimeLabel,       Label,  "当たりの反応時間の平均",    2745, 3180, 1155,  495, 9.75, AlignCenter},
    {kDegreeLabel,        Label,  "超能力度",                   540, 2100, 1515,  435, 15.75, NoFlags},
    {kFileNameLabel,      Label,  "記録するファイル名",         420, 4980, 1095,  570, 12, NoFlags},
    {kCommentLabel,       Label,  "コメント",                   360, 1245,  975,  315,  0, NoFlags},
    {kProbabilityLabel,   Label,  "偶然で出る率",                60, 1620, 1815,  375,  0, NoFlags},
    {kTrialCountLabel,    Label,  "試行数",                     240, 3960,  975,  375,  0, NoFlags},
    {kCounterLabel,       Label,  "i",                         1260, 4440,  105,  495, 18, NoFlags},
    {kTotalHitsLabel,     Label,  "合計当たり数",              -120, 3540, 1575,  375, 12, AlignRight},
    {kCrossHitsLabel,     Label,  "×当たり数",                  180, 3120, 1335,  315, 12, NoFlags},
    {kCircleHitsLabel,    Label,  "○当たり数",                  180, 2640, 1455,  375, 12, NoFlags},
};
// clang-format on

const platform::FormSpec kForm = {kTrialForm, "試行数", 420, 2130, 6975, 5385, 14.25};

} // namespace

const platform::FormSpec& trialFormSpec() {
    return kForm;
}

std::span<const ControlSpec> trialControlSpecs() {
    return kControls;
}

} // namespace esp::windows
