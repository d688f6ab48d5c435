// The message texts of the status numbers the engine reports.
//
// A text is a format in which "%s" stands for the report's parameter; texts without "%s"
// ignore it. Numbers without a text (18, 908, and every unknown number) give the empty text.
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "engine/status_codes.h"
#include "platform/datetime.h"

namespace quilvo {

std::string_view StatusMessageText(int ident);

// The text with "%s" replaced by param.
std::string FormatStatusMessage(std::string_view text, std::string_view param);

// One line of the engine's log for a report made at `when`:
//   25/08/2020 14:30:05 : [926] Update control file found (Status:3) (Error:0)
std::string FormatStatusLogLine(platform::TDateTime when, int ident, std::string_view text,
                                int statusCode, int errCode);

}  // namespace quilvo
