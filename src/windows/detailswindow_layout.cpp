// The details window's controls, in twips, first row on top.

#include "windows/detailscontrols.h"
#include "windows/detailswindow.h"

namespace esp::windows {

using platform::ControlKind;
using platform::ControlSpec;
using platform::NoFlags;

namespace {

constexpr auto Label = ControlKind::Label;
constexpr auto Button = ControlKind::Button;
constexpr auto Line = ControlKind::LineBox;
constexpr auto Memo = ControlKind::MemoBox;

// The date and time boxes are wider than first drawn, and "時" moves with them: a four-digit
// year and a full time, at 15.75 pt in the substitute font, need 138 and 104 pixels.
// The heading starts further left, so that its last 「。」 has room to spare before the window's
// edge; Label2 has room for its two lines, a little higher and further left, clear of the
// boxes beside and below it (tests/gui/tst_captions.cpp).
// Label2: two ideographic spaces, 生年月日, six spaces, one ideographic space, the hint.
// clang-format off
const ControlSpec kControls[] = {
    // name             kind    caption                                          left   top   width height  pt    flags
    {kTimeBox,         Memo,   "",                                              4770, 2040, 1575,  450, 15.75, NoFlags},
    {kDateBox,         Memo,   "",                                              2280, 2040, 2070,  450, 15.75, NoFlags},
    {kBirthDateBox,    Line,   "",                                              2280, 1440, 2655,  420, 14.25, NoFlags},
    {kNameBox,         Line,   "",                                              2280,  720, 2655,  495, 18,    NoFlags},
    {kNextButton,      Button, "次",                                            2340, 3240, 2415,  855, 20.25, NoFlags},
    {kTimeLabel,       Label,  "時",                                            4395, 2160,  375,  375, 14.25, NoFlags},
    {kHeadingLabel,    Label,  "実験記録を取る場合以下の項目をいれて下さい。",  120,  120, 6615,  495, 15.75, NoFlags},
    {kDateLabel,       Label,  "実験日",                                         840, 2160, 1335,  375, 15.75, NoFlags},
    {kBirthDateLabel,  Label,  "　　生年月日      　(入れなくても良い)",          300, 1380, 1935,  540, 12,    NoFlags},
    {kNameLabel,       Label,  "お名前",                                         840,  840, 1335,  495, 20.25, NoFlags},
};
// clang-format on

// No caption; the window has no font of its own.
const platform::FormSpec kForm = {kDetailsForm, "", 735, 2625, 6780, 5940, 0};

} // namespace

const platform::FormSpec& detailsFormSpec() {
    return kForm;
}

std::span<const ControlSpec> detailsControlSpecs() {
    return kControls;
}

} // namespace esp::windows
