#pragma once

// The graph window's controls by name. The names are the form's own ("Text1", "Command1", ...),
// kept as object names so that every control can be traced back to the layout table.
namespace esp::windows {

inline constexpr char kGraphForm[] = "Form3";

inline constexpr char kFileTextBox[] = "Text1";
inline constexpr char kGraphFileNameBox[] = "Text2";
inline constexpr char kPlotPicture[] = "Picture1";

inline constexpr char kOtherFileButton[] = "Command1";
inline constexpr char kPrintButton[] = "Command2";

} // namespace esp::windows
