#pragma once

// The details window's controls by name. The names are the form's own ("Text1", "Command1", ...),
// kept as object names so that every control can be traced back to the layout table.
namespace esp::windows {

inline constexpr char kDetailsForm[] = "Form2";

inline constexpr char kNameBox[] = "Text1";
inline constexpr char kBirthDateBox[] = "Text2";
inline constexpr char kDateBox[] = "Text3";
inline constexpr char kTimeBox[] = "Text5";

inline constexpr char kNextButton[] = "Command1";

inline constexpr char kNameLabel[] = "Label1";
inline constexpr char kBirthDateLabel[] = "Label2";
inline constexpr char kDateLabel[] = "Label3";
inline constexpr char kHeadingLabel[] = "Label4";
inline constexpr char kTimeLabel[] = "Label6";

} // namespace esp::windows
