// The pages in which Box lists items: a folder's items (paged by marker)
// and search results (paged by offset). Only read, never written back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "box-client/json_body.hpp"
#include "box-client/mini_item.hpp"

namespace box_client {

// Keys with no field of their own, such as `total_count`, `offset` and `order` in a folder body,
// are kept in `extra`.
struct BoxFolderItemsPage {
  std::vector<BoxMiniItemEntry> entries;
  std::uint32_t limit = 0;
  // Empty both when the key is absent and when it is null, so the two cases look the same after
  // decoding.
  std::optional<std::string> next_marker;
  std::optional<std::string> prev_marker;
  JsonFieldMap extra;

  static Decoded<BoxFolderItemsPage> from_json_bytes(std::string_view body);
  // Takes in `extra` too, so pages that differ in nothing but an unknown key are unequal.
  friend bool operator==(const BoxFolderItemsPage&, const BoxFolderItemsPage&) = default;
};

// The parameter carries just the type. As its template argument lives in box_client, an
// unqualified call finds this overload by argument-dependent lookup.
constexpr auto json_record(std::type_identity<BoxFolderItemsPage>) {
  using namespace platform::json;
  using R = BoxFolderItemsPage;
  // A body without a required key is refused, so the zero default of `limit` never stands in for a
  // missing one.
  return object_record("BoxFolderItemsPage",  //
                       field<&R::entries>("entries", Presence::Required),
                       field<&R::limit>("limit", Presence::Required),
                       field<&R::next_marker>("next_marker", Presence::Optional),
                       field<&R::prev_marker>("prev_marker", Presence::Optional))
      .with_extra<&R::extra>();
}

// `limit` and `offset` are 32-bit here, `total_count` 64-bit.
struct BoxSearchItemsPage {
  std::vector<BoxMiniItemEntry> entries;
  // Holds up to 18446744073709551615; one more is read as floating point and refused.
  std::uint64_t total_count = 0;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  JsonFieldMap extra;

  static Decoded<BoxSearchItemsPage> from_json_bytes(std::string_view body);
  friend bool operator==(const BoxSearchItemsPage&, const BoxSearchItemsPage&) = default;
};

constexpr auto json_record(std::type_identity<BoxSearchItemsPage>) {
  using namespace platform::json;
  using R = BoxSearchItemsPage;
  return object_record("BoxSearchItemsPage",  //
                       field<&R::entries>("entries", Presence::Required),
                       field<&R::total_count>("total_count", Presence::Required),
                       field<&R::limit>("limit", Presence::Required),
                       field<&R::offset>("offset", Presence::Required))
      .with_extra<&R::extra>();
}

}  // namespace box_client
