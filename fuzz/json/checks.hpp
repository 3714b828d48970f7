// Checks shared by the fuzz targets of JSON readers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/reader.hpp"

namespace fz {

// A failure must be positioned inside the input and have a message.
inline void check_error(const platform::json::Error& e, std::string_view input) {
  if (e.line == 0 || e.message.empty() || e.column > input.size()) std::abort();
  (void)e.text();
}

// Numbers are read the way our clients' reader reads them, which is not
// always correctly rounded; a float read back may differ in its last bits.
inline bool same_value(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_number_float()) {
    double x = a.get<double>(), y = b.get<double>();
    double diff = std::fabs(x - y);
    return diff <= 1e-14 * std::max(std::fabs(x), std::fabs(y)) || diff <= 1e-300;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if (!same_value(a[k], b[k])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
      if (it.key() != jt.key() || !same_value(it.value(), jt.value())) return false;
    return true;
  }
  return a == b;
}

}  // namespace fz
