// Runs every whole-body entry point of the Box reply records over arbitrary
// bytes. A failure must be positioned inside the body; a record that decodes
// must write a text that decodes again to the same JSON (floating-point
// values within their last bits, as our reader is not always correctly
// rounded).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "box-client/api_error.hpp"
#include "box-client/file_version.hpp"
#include "box-client/item.hpp"
#include "box-client/json_body.hpp"
#include "box-client/pages.hpp"
#include "box-client/users.hpp"
#include "platform/json/write.hpp"

namespace {

void check_error(const platform::json::Error& e, std::string_view body) {
  if (e.line == 0 || e.message.empty() || e.column > body.size()) std::abort();
}

bool same_value(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_number_float()) {
    double x = a.get<double>(), y = b.get<double>();
    double diff = std::fabs(x - y);
    return diff <= 1e-14 * std::max(std::fabs(x), std::fabs(y)) || diff <= 1e-300;
  }
  if (a.is_array() || a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt) {
      if (a.is_object() && it.key() != jt.key()) return false;
      if (!same_value(*it, *jt)) return false;
    }
    return true;
  }
  return a == b;
}

nlohmann::json as_value(std::string_view text) {
  auto value = box_client::json_value::from_bytes(text);
  if (value.index() != 0) std::abort();
  return std::move(std::get<0>(value));
}

template <class T>
void run(std::string_view body) {
  auto first = box_client::decode_body<T>(body);
  if (auto* e = std::get_if<1>(&first)) {
    check_error(*e, body);
    return;
  }
  std::string written;
  box_client::write_json(written, std::get<0>(first));
  auto second = box_client::decode_body<T>(written);
  if (second.index() != 0) std::abort();
  std::string again;
  box_client::write_json(again, std::get<0>(second));
  if (again != written && !same_value(as_value(written), as_value(again))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  run<box_client::BoxItemEntry>(body);
  run<box_client::BoxFolderItemsPage>(body);
  run<box_client::BoxSearchItemsPage>(body);
  run<box_client::BoxFileVersionsPage>(body);
  run<box_client::BoxUser>(body);
  run<box_client::BoxApiErrorResponse>(body);
  auto value = box_client::json_value::from_bytes(body);
  if (auto* e = std::get_if<1>(&value)) check_error(*e, body);
  return 0;
}
