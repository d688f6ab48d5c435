// The message texts of the status numbers the engine reports.
//
// A text is a format in which "%s" stands for the report's parameter; texts without "%s"
// ignore it. Numbers without a text (18, 908, and every unknown number) give the empty text.
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quilvo {

std::string_view StatusMessageText(int ident);

// The text with "%s" replaced by param.
std::string FormatStatusMessage(std::string_view text, std::string_view param);

}  // namespace quilvo
