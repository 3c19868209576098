// The screen: its fixed texts and the positions of its fields (columns
// and rows counted from 1 on the 80x25 text screen).
#pragma once

namespace base {

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;

// The line counter field, behind "TRANSLATION LINE NUMBER: ".
inline constexpr int LINE_COUNTER_COLUMN = 26;
inline constexpr int LINE_COUNTER_ROW = 7;
// The download's counters: image bytes sent so far, behind their captions.
inline constexpr int PROGRESS_COLUMN = 25;
inline constexpr int ADDRESS_ROW = 11;
inline constexpr int TRANSFER_ROW = 12;
// The first row below the download's rows, for what a download adds to
// them (a read-back's progress and its result).
inline constexpr int FIRST_FREE_ROW = 13;

inline constexpr const char* BANNER_LINE_1 = "ALVEX TOLVERAN (tm) CONFIGURATION SOFTWARE";
inline constexpr const char* BANNER_LINE_2 = "VER 4.2  FOR 'AT'  PROGRAMMABLE  TOUCHPADS";
inline constexpr int BANNER_WIDTH = 42;
inline constexpr const char* NOTICE_PREFIX = "LINK: ";

inline constexpr const char* TRANSLATION_CAPTION = "TRANSLATION IN PROGRESS";
inline constexpr const char* LINE_COUNTER_CAPTION = "TRANSLATION LINE NUMBER: 1";
inline constexpr const char* OPERATOR_REQUEST =
    "\n\nPRESS (SHIFT + LOAD) ON THE TOLVERAN TO CONTINUE";

// Status 8 after a download whose device file could not be saved.
inline constexpr const char* TEXT_MEMORY_NOT_KEPT = "\nTOUCHPAD MEMORY NOT KEPT";

} // namespace base
