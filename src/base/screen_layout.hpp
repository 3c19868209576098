// The screen's fixed texts.
#pragma once

inline constexpr const char* BANNER_LINE_1 = "ALVEX TOLVERAN (tm) CONFIGURATION SOFTWARE";
inline constexpr const char* BANNER_LINE_2 = "VER 4.2  FOR 'AT'  PROGRAMMABLE  TOUCHPADS";
inline constexpr int BANNER_WIDTH = 42;
inline constexpr const char* NOTICE_PREFIX = "LINK: ";

inline constexpr const char* TRANSLATION_CAPTION = "TRANSLATION IN PROGRESS";
inline constexpr const char* LINE_COUNTER_CAPTION = "TRANSLATION LINE NUMBER: 1";
inline constexpr const char* OPERATOR_REQUEST =
    "\n\nPRESS (SHIFT + LOAD) ON THE TOLVERAN TO CONTINUE";

inline constexpr const char* TEXT_SUCCESS = "DOWNLOAD SUCCESSFUL";
inline constexpr const char* TEXT_IMPROPER_COMMAND = "IMPROPER COMMAND, EXAMPLE:   TKLDR STENCIL 1";
inline constexpr const char* TEXT_LINE_ERROR = "      ERROR LINE NUMBER: ";
inline constexpr const char* TEXT_INCOMPATIBLE_VERSION = "\nINCOMPATIBLE VERSION";
inline constexpr const char* TEXT_INSUFFICIENT_MEMORY = "\nINSUFFICIENT MEMORY IN THE TOLVERAN";
// 25 characters, like the line-error text, so the line number stands in column 26.
inline constexpr const char* TEXT_STENCIL_TOO_LARGE = "STENCIL TOO LARGE, LINE: ";
inline constexpr const char* TEXT_KEYBOARD_CLOSED = "\nKEYBOARD INPUT CLOSED";
inline constexpr const char* TEXT_LINE_UNAVAILABLE = "\nKEYBOARD LINE NOT AVAILABLE";
inline constexpr const char* TEXT_LINE_SILENT = "\nKEYBOARD LINE NOT ANSWERING";
// Status 8 after a download whose device file could not be saved.
inline constexpr const char* TEXT_MEMORY_NOT_KEPT = "\nTOUCHPAD MEMORY NOT KEPT";
