// The graph window's controls, in twips, first row on top.

#include "windows/graphcontrols.h"
#include "windows/graphwindow.h"

namespace esp::windows {

using platform::ControlKind;
using platform::ControlSpec;
using platform::NoFlags;
using platform::ShowsEnd;

namespace {

constexpr auto Button = ControlKind::Button;
constexpr auto Line = ControlKind::LineBox;
constexpr auto View = ControlKind::TextView;
constexpr auto Picture = ControlKind::Picture;

// The file's text is a read-only view, which shows a file of any size at once.
// The file name box holds "kekka1.txt" and "ひとり記録.txt" whole, on screen and printed; the
// plot moves 49 pixels right to make room, and the window and the file's text box grow by as
// much (tests/gui/tst_captions.cpp).
// clang-format off
const ControlSpec kControls[] = {
    // name              kind     caption          left   top   width height  pt    flags    background
    {kPrintButton,      Button,  "印刷",            360, 5160, 1455,  615, 20.25, NoFlags, 0},
    {kPlotPicture,      Picture, "",               2775, 2040, 5775, 3855, 0,     NoFlags, 0},
    {kGraphFileNameBox, Line,    "",                120, 2160, 2550,  540, 20.25, ShowsEnd, 0},
    {kOtherFileButton,  Button,  "別のファイル",    240, 4320, 1695,  615, 14.25, NoFlags, 0xFFC0C0C0},
    {kFileTextBox,      View,    "",                120,  240, 8430, 1695, 0,     NoFlags, 0},
};
// clang-format on

const platform::FormSpec kForm = {kGraphForm, "印刷", 0, 1815, 8925, 5925, 9};

} // namespace

const platform::FormSpec& graphFormSpec() {
    return kForm;
}

std::span<const ControlSpec> graphControlSpecs() {
    return kControls;
}

} // namespace esp::windows
