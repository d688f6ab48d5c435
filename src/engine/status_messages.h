// The message texts of the status numbers the engine reports.
//
// A text is a format in which "%s" stands for the report's parameter; texts without "%s"
// ignore it. Numbers without a text (18, 908, and every unknown number) give the empty text.
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace quilvo {

// Reports this engine adds after the numbers of the original table.
// A compressed file (SZDD) that could not be expanded; the parameter names it and says why.
inline constexpr int kStatusExpandFailed = 980;
// Another run holds the installation; the parameter names the lock file.
inline constexpr int kStatusRunBusy = 981;
// The run's temporary folder could not be made; the parameter says why.
inline constexpr int kStatusNoRunFolder = 982;

std::string_view StatusMessageText(int ident);

// The text with "%s" replaced by param.
std::string FormatStatusMessage(std::string_view text, std::string_view param);

// One line of the engine's log for a report made at `when`:
//   25/08/2020 14:30:05 : [926] Update control file found (Status:3) (Error:0)
std::string FormatStatusLogLine(platform::TDateTime when, int ident, std::string_view text,
                                int statusCode, int errCode);

}  // namespace quilvo
