// The renditions Box offers for a file. Nothing here is followed or
// interpreted: URLs and templates are passed on as Box sent them.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "box-client/json_body.hpp"

namespace box_client {

struct RepresentationContent {
  std::string url_template;
  JsonFieldMap extra;
  friend bool operator==(const RepresentationContent&, const RepresentationContent&) = default;
};

constexpr auto json_record(std::type_identity<RepresentationContent>) {
  using namespace platform::json;
  using R = RepresentationContent;
  return object_record("RepresentationContent", field<&R::url_template>("url_template", Presence::Required))
      .with_extra<&R::extra>();
}

struct RepresentationInfo {
  std::string url;
  JsonFieldMap extra;
  friend bool operator==(const RepresentationInfo&, const RepresentationInfo&) = default;
};

constexpr auto json_record(std::type_identity<RepresentationInfo>) {
  using namespace platform::json;
  using R = RepresentationInfo;
  return object_record("RepresentationInfo", field<&R::url>("url", Presence::Required)).with_extra<&R::extra>();
}

// All three are texts as Box sends them, never booleans or numbers.
struct RepresentationProperties {
  std::string dimensions;
  std::string paged;
  std::string thumb;
  JsonFieldMap extra;
  friend bool operator==(const RepresentationProperties&, const RepresentationProperties&) = default;
};

constexpr auto json_record(std::type_identity<RepresentationProperties>) {
  using namespace platform::json;
  using R = RepresentationProperties;
  return object_record("RepresentationProperties",  //
                       field<&R::dimensions>("dimensions", Presence::Required),
                       field<&R::paged>("paged", Presence::Required),
                       field<&R::thumb>("thumb", Presence::Required))
      .with_extra<&R::extra>();
}

struct RepresentationStatus {
  std::string state;
  JsonFieldMap extra;
  friend bool operator==(const RepresentationStatus&, const RepresentationStatus&) = default;
};

constexpr auto json_record(std::type_identity<RepresentationStatus>) {
  using namespace platform::json;
  using R = RepresentationStatus;
  return object_record("RepresentationStatus", field<&R::state>("state", Presence::Required))
      .with_extra<&R::extra>();
}

struct RepresentationEntry {
  RepresentationContent content;
  RepresentationInfo info;
  RepresentationProperties properties;
  std::string representation;
  RepresentationStatus status;
  JsonFieldMap extra;
  friend bool operator==(const RepresentationEntry&, const RepresentationEntry&) = default;
};

constexpr auto json_record(std::type_identity<RepresentationEntry>) {
  using namespace platform::json;
  using R = RepresentationEntry;
  constexpr auto req = Presence::Required;
  return object_record("RepresentationEntry",  //
                       field<&R::content>("content", req),
                       field<&R::info>("info", req),
                       field<&R::properties>("properties", req),
                       field<&R::representation>("representation", req),
                       field<&R::status>("status", req))
      .with_extra<&R::extra>();
}

struct Representations {
  std::vector<RepresentationEntry> entries;
  JsonFieldMap extra;
  friend bool operator==(const Representations&, const Representations&) = default;
};

constexpr auto json_record(std::type_identity<Representations>) {
  using namespace platform::json;
  using R = Representations;
  return object_record("Representations", field<&R::entries>("entries", Presence::Required))
      .with_extra<&R::extra>();
}

}  // namespace box_client
