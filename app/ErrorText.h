#pragma once

#include <string>
#include <string_view>

namespace korvat {

// The text of the error box for a failure that left a handler: the message, with "." appended
// when its last character sorts after "." by character code.
std::string ErrorBoxText(std::string_view message);

// The report of a failed start, as the "Application Error" box and standard error show it.
std::string StartupFailureReport(std::string_view kind, std::string_view moduleName,
                                 const void* place, std::string_view message);

// Message texts use CR LF between lines; a label on Linux wants LF alone.
std::string WithPlainLineEnds(std::string_view text);

}  // namespace korvat
