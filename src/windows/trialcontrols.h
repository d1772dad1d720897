#pragma once

// The trial window's controls by name. The names are the form's own ("Text1", "Command1", ...),
// kept as object names so that every control can be traced back to the layout table.
namespace esp::windows {

inline constexpr char kTrialForm[] = "Form1";

inline constexpr char kTrialCountBox[] = "Text1";
inline constexpr char kProbabilityBox[] = "Text2";
inline constexpr char kTotalHitsBox[] = "Text3";
inline constexpr char kCounterBox[] = "Text4";
inline constexpr char kSymbolBox[] = "Text5";
inline constexpr char kCrossHitsBox[] = "Text6";
inline constexpr char kCircleHitsBox[] = "Text7";
inline constexpr char kRecordBox[] = "Text8";
inline constexpr char kCommentBox[] = "Text9";
inline constexpr char kFileNameBox[] = "Text10";
inline constexpr char kDegreeBox[] = "Text11";
inline constexpr char kHitTimeBox[] = "Text12";
inline constexpr char kMissTimeBox[] = "Text13";
inline constexpr char kReactionTimeBox[] = "Text14";

inline constexpr char kStartButton[] = "Command1";
inline constexpr char kChanceButton[] = "Command2";
inline constexpr char kCrossButton[] = "Command3";
inline constexpr char kCircleButton[] = "Command4";
inline constexpr char kSaveButton[] = "Command5";

// Keys for the buttons a subject plays with, in QKeySequence's portable text. They work wherever
// the focus is in the window and press the button itself.
inline constexpr char kStartKey[] = "Alt+S";
inline constexpr char kCrossKey[] = "Alt+X";
inline constexpr char kCircleKey[] = "Alt+O";
// Brings back the graph window with the file last saved, writing nothing.
inline constexpr char kGraphKey[] = "Alt+G";

inline constexpr char kCircleHitsLabel[] = "Label1";
inline constexpr char kCrossHitsLabel[] = "Label2";
inline constexpr char kTotalHitsLabel[] = "Label3";
inline constexpr char kCounterLabel[] = "Label4";
inline constexpr char kTrialCountLabel[] = "Label5";
inline constexpr char kProbabilityLabel[] = "Label6";
inline constexpr char kCommentLabel[] = "Label7";
inline constexpr char kFileNameLabel[] = "Label8";
inline constexpr char kDegreeLabel[] = "Label9";
inline constexpr char kHitTimeLabel[] = "Label10";
inline constexpr char kMissTimeLabel[] = "Label11";
inline constexpr char kReactionTimeLabel[] = "Label12";
inline constexpr char kSecondsLabel[] = "Label13";

} // namespace esp::windows
