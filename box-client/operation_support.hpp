// What the operation sources share and callers never see.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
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

// A DEBUG event in an operation's span, entered for it.
inline void debug_in(const platform::log::Span& span, std::string_view target, std::string_view message,
                     std::initializer_list<platform::log::Field> fields) {
  auto entered = span.enter();
  platform::log::debug(target, message, fields);
}

// A request whose success body is one T record; `span` is entered again once
// the reply is in.
template <class T>
boost::asio::awaitable<BoxResult<T>> record_request(BoxClient client, std::string method, std::string url,
                                                    platform::url::QueryPairs query, std::optional<std::string> body,
                                                    const platform::log::Span& span) {
  auto op = client.send(std::move(method), std::move(url), std::move(query), std::move(body));
  auto reply = co_await std::move(op);
  auto entered = span.enter();
  if (!reply) co_return platform::Failure(std::move(reply).error());
  co_return decode_reply<T>(reply.value());
}

// The same for one item record (GET, PUT or POST of a file or folder).
boost::asio::awaitable<BoxResult<BoxItemEntry>> item_request(BoxClient client, std::string method, std::string url,
                                                             std::optional<std::string> body,
                                                             const platform::log::Span& span);

// The body of a rename and/or move ({"name":…,"parent":{"id":…}}, each key
// only when given); none when nothing changes.
std::optional<nlohmann::json> update_body(BoxItemUpdate& changes);

}  // namespace box_client::detail
