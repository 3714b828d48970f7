// What the operation sources share and callers never see.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "box-client/client.hpp"
#include "platform/log/log.hpp"

namespace box_client::detail {

// An operation's span; with `parent`, opened as that span's child.
inline platform::log::Span open_span(const platform::log::Span* parent, std::string_view name,
                                     std::string_view target, std::vector<platform::log::Field> fields) {
  std::optional<platform::log::Span::Entered> in_parent;
  if (parent != nullptr) in_parent.emplace(parent->enter());
  return platform::log::Span(name, platform::log::Level::Info, target, std::move(fields));
}

// A request whose success body is one item record (GET, PUT or POST of a
// file or folder); `span` is entered again once the reply is in.
boost::asio::awaitable<BoxResult<BoxItemEntry>> item_request(BoxClient client, std::string method, std::string url,
                                                             std::optional<std::string> body,
                                                             const platform::log::Span& span);

// The body of a rename and/or move ({"name":…,"parent":{"id":…}}, each key
// only when given); none when nothing changes.
std::optional<nlohmann::json> update_body(BoxItemUpdate& changes);

}  // namespace box_client::detail
