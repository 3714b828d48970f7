// The compact Box item of every listing, and an item's folder path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "box-client/file_version.hpp"
#include "box-client/json_body.hpp"

namespace box_client {

struct BoxMiniItemEntry {
  std::string id;
  std::string type;  // "file", "folder" or whatever else Box sends
  std::optional<std::string> etag;
  std::optional<std::string> sequence_id;  // a JSON string, not a number
  std::string name;
  std::optional<std::string> sha1;
  std::optional<FileVersion> file_version;
  JsonFieldMap extra;
  friend bool operator==(const BoxMiniItemEntry&, const BoxMiniItemEntry&) = default;
};

constexpr auto json_record(std::type_identity<BoxMiniItemEntry>) {
  using namespace platform::json;
  using R = BoxMiniItemEntry;
  return object_record("BoxMiniItemEntry",  //
                       field<&R::id>("id", Presence::Required),
                       field<&R::type>("type", Presence::Required),
                       field<&R::etag>("etag", Presence::Optional),
                       field<&R::sequence_id>("sequence_id", Presence::Optional),
                       field<&R::name>("name", Presence::Required),
                       field<&R::sha1>("sha1", Presence::Optional),
                       field<&R::file_version>("file_version", Presence::Optional))
      .with_extra<&R::extra>();
}

// The folders above an item; `total_count` is Box's figure, not checked
// against `entries`.
struct PathCollection {
  std::uint64_t total_count = 0;
  std::vector<BoxMiniItemEntry> entries;
  JsonFieldMap extra;
  friend bool operator==(const PathCollection&, const PathCollection&) = default;
};

constexpr auto json_record(std::type_identity<PathCollection>) {
  using namespace platform::json;
  using R = PathCollection;
  return object_record("PathCollection",  //
                       field<&R::total_count>("total_count", Presence::Required),
                       field<&R::entries>("entries", Presence::Required))
      .with_extra<&R::extra>();
}

}  // namespace box_client
