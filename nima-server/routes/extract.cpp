#include "nima-server/routes/extract.hpp"

#include "platform/log/log.hpp"

namespace nima_server::routes {

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += platform::log::quote(items[i]);
  }
  out += ']';
  return out;
}

}  // namespace nima_server::routes
