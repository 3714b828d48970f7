// Reading the multipart/form-data body of a request the fake received (an
// upload), strictly: every part as it arrived, or none when the body is not
// one well-formed form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "test-support/fake-box/fake_box.hpp"

namespace fake_box {

struct Part {
  Headers headers;  // in the order received
  std::string body;
  // From Content-Disposition: form-data; name="…"[; filename="…"].
  std::string name;
  std::optional<std::string> filename;

  std::optional<std::string> header(std::string_view name) const;
};

// The parts of `seen`'s body under the boundary of its Content-Type; none
// when the type is not multipart/form-data with a boundary, or the body
// does not split into parts with well-formed headers and a closing line.
std::optional<std::vector<Part>> multipart_parts(const Seen& seen);

}  // namespace fake_box
