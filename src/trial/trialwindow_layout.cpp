// The trial window's controls, in twips, first row on top.

#include "trial/trialwindow.h"

namespace esp::trial {

using platform::AlignCenter;
using platform::AlignRight;
using platform::ControlKind;
using platform::ControlSpec;
using platform::NoFlags;
using platform::ReadOnly;
using platform::VScroll;

namespace {

// The four aliases only shorten the ControlKind enumerators, so that each row of the table below
// fits on one line; what a kind becomes on screen is decided by buildForm, not here.
constexpr auto Label = ControlKind::Label;
// Five rows use this kind, Command1 to Command5. The trial window wires each by name to Start, the
// chance figures, saving and the two responses.
constexpr auto Button = ControlKind::Button;
// Six rows use this kind: Text14, Text13, Text12, Text11, Text10 and Text5. Of these, only Text10
// is left writable, since it is the one box the user fills in.
constexpr auto Line = ControlKind::LineBox;
// Eight rows use this kind. Text8 is the only row in the whole table that carries VScroll, and
// Text8 and Text9 are the only writable ones among the eight.
constexpr auto Memo = ControlKind::MemoBox;

// Boxes the program writes are read-only: typing into them would fabricate a trial or a sample.
// clang-format off
const ControlSpec kControls[] = {
    // name       kind    caption                      left   top   width height  pt  flags
    {"Text14",   Line,   "",                          3900, 2580,  855,  435,  0, AlignRight | ReadOnly},
    {"Text13",   Line,   "",                          3900, 3720, 1275,  435,  0, AlignRight | ReadOnly},
    {"Text12",   Line,   "",                          3900, 3120, 1275,  435,  0, AlignRight | ReadOnly},
    {"Text11",   Line,   "",                          1920, 2040, 3255,  450, 15.75, AlignRight | ReadOnly},
    {"Text10",   Line,   "",                          1500, 4920, 1215,  495,  0, NoFlags},
    {"Text9",    Memo,   "",                          1440, 1200, 5415,  270,  9, NoFlags},
    {"Text8",    Memo,   "",                           240,    0, 6615, 1215,  9, VScroll},
    {"Command5", Button, "記録する",                  2820, 4860, 1215,  615,  9, NoFlags},
    {"Text7",    Memo,   "",                          1500, 2520, 1215,  420,  0, AlignRight | ReadOnly},
    {"Text6",    Memo,   "",                          1500, 3000, 1215,  420,  0, AlignRight | ReadOnly},
    {"Text5",    Line,   "",                          5280, 1560, 1575, 1590, 72, AlignCenter | ReadOnly},
    {"Command4", Button, "○",                         6120, 3720,  615,  495, 18, NoFlags},
    {"Command3", Button, "×",                         5400, 3720,  615,  495, 18, NoFlags},
    {"Command2", Button, "偶然で出る率・超能力度",    5280, 4440, 1575,  735, 11.25, NoFlags},
    {"Command1", Button, "Start",                     5520, 3240, 1110,  465, 11.25, NoFlags},
    {"Text4",    Memo,   "",                          1500, 4440, 1230,  390, 12, AlignRight | ReadOnly},
    {"Text2",    Memo,   "",                          1740, 1560, 3450,  450, 15.75, AlignRight | ReadOnly},
    {"Text3",    Memo,   "",                          1500, 3480, 1230,  420,  0, AlignRight | ReadOnly},
    {"Text1",    Memo,   "",                          1500, 4020, 1230,  420,  0, AlignRight | ReadOnly},
    {"Label13",  Label,  "秒",                        4860, 2640,  315,  375,  0, AlignCenter},
    {"Label12",  Label,  "反応時間",                  2820, 2700, 1095,  315, 12, AlignCenter},
    {"Label11",  Label,  "外れの反応時間の平均",      2760, 3720, 1155,  435, 9.75, AlignCenter},
    {"Label10",  Label,  "当たりの反応時間の平均",    2760, 3180, 1155,  495, 9.75, AlignCenter},
    {"Label9",   Label,  "超能力度",                   540, 2100, 1515,  435, 15.75, NoFlags},
    {"Label8",   Label,  "記録するファイル名",         420, 4980, 1095,  495, 12, NoFlags},
    {"Label7",   Label,  "コメント",                   360, 1200,  975,  255,  0, NoFlags},
    {"Label6",   Label,  "偶然で出る率",                60, 1620, 1815,  375,  0, NoFlags},
    {"Label5",   Label,  "試行数",                     240, 3960,  975,  375,  0, NoFlags},
    {"Label4",   Label,  "i",                         1260, 4440,   75,  495, 18, NoFlags},
    {"Label3",   Label,  "合計当たり数",              -120, 3540, 1575,  375, 12, AlignRight},
    {"Label2",   Label,  "×当たり数",                  180, 3120, 1335,  315, 12, NoFlags},
    {"Label1",   Label,  "○当たり数",                  180, 2640, 1455,  375, 12, NoFlags},
};
// clang-format on

const platform::FormSpec kForm = {"Form1", "試行数", 420, 2130, 6975, 5385, 14.25};

} // namespace

// The reference points at a namespace-scope constant, so it stays valid for the whole program and
// callers may keep it. The form is named "Form1" with the caption "試行数" and a 14.25 pt size.
const platform::FormSpec& trialFormSpec() {
    return kForm;
}

// The span covers the whole static table, 32 rows (19 boxes and buttons, then 13 labels), in table
// order. The array converts with its extent, so adding a row needs no count changed here.
std::span<const ControlSpec> trialControlSpecs() {
    return kControls;
}

} // namespace esp::trial
