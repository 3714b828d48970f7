// Texts in their debug form, as error and log messages show them: in double
// quotes, with \" \\ \n \r \t \0 escaped and control, format, separator and
// unassigned characters (and lone combining marks) written as \u{hex}.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

void append_debug_quoted(std::string& out, std::string_view s);
std::string debug_quote(std::string_view s);

}  // namespace platform::text
