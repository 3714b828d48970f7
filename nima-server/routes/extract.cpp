/*
 * Builds the 413 refusal for a body over its route's limit and the bracketed text form of a string
 * list; the two helpers share no state.
 */
#include "nima-server/routes/extract.hpp"

#include "platform/log/log.hpp"

namespace nima_server::routes {

platform::json::Refusal body_limit_refusal(std::uint64_t limit) {
  // Only the text is taken from the general buffering refusal; the status is set here.
  std::string text = platform::json::buffer_refusal("length limit exceeded").body;
  text += " (this route takes at most ";
  text += std::to_string(limit);
  text += " bytes)";
  return platform::json::Refusal{413, std::move(text)};
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += platform::log::quote(items[i]);
  }
  // An empty list gives "[]".
  out += ']';
  return out;
}

}  // namespace nima_server::routes
