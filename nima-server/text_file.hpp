// Reading a whole regular file as UTF-8 text, with the operating system's
// error text ("No such file or directory (os error 2)") on failure.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result/result.hpp"

namespace nima_server {

// The file's text, or as the error why it could not be read: the
// operating system's text, "file name contained an unexpected NUL byte" (no
// file is opened), "not a regular file", "larger than N MiB" when
// `max_bytes` is given and exceeded, or "stream did not contain valid UTF-8".
platform::Result<std::string, std::string> read_text_file(const std::string& path,
                                                          std::uint64_t max_bytes = UINT64_MAX);

// "No such file or directory (os error 2)"
std::string os_error_text(int error);

}  // namespace nima_server
