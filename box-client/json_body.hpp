// What every Box record shares: the map of keys a record does not name, the
// result of decoding a whole reply body, and the whole-body entry points.
//
// Each record declares its JSON table beside it (platform/json/decode.hpp):
// objects only, every unknown key kept in `extra`. The same table writes the
// record back in the form the Box routes answer with (`write_json`): every
// declared key in order, an absent value as null, then the `extra` entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/decode.hpp"
#include "platform/json/field_map.hpp"
#include "platform/json/reader.hpp"

namespace box_client {

// Keys of a Box object that its record does not name, with their values.
using JsonFieldMap = platform::json::FieldMap;

// A decoded record, or the one error that stopped it. The error's text as
// callers show it is `error.positioned()`: "<message> at line L column C".
template <class T>
using Decoded = std::variant<T, platform::json::Error>;

// The whole body as one T: its object, then nothing but white space.
template <platform::json::Decodable T>
Decoded<T> decode_body(std::string_view body) {
  platform::json::Reader reader(body);
  Decoded<T> result(std::in_place_index<0>);
  if (!platform::json::Decode<T>::read(reader, std::get<0>(result)) || !reader.finish())
    result.template emplace<1>(reader.take_error());
  return result;
}

// Appends the record's JSON reply form.
template <platform::json::Encodable T>
void write_json(std::string& out, const T& record) {
  platform::json::encode(out, record);
}

// A record from an already parsed value (the item of an upload reply): the
// same table and messages as from text, but the keys read in ascending byte
// order, no "duplicate field" (the parse kept a repeated key's last value)
// and no position. The value is consumed.
template <platform::json::Decodable T>
Decoded<T> decode_json_value(nlohmann::json value) {
  auto record = platform::json::from_value<T>(std::move(value));
  if (!record) return Decoded<T>(std::in_place_index<1>, std::move(record).error());
  return Decoded<T>(std::in_place_index<0>, std::move(record).value());
}

// Null gives none; anything else is read as T.
template <platform::json::Decodable T>
Decoded<std::optional<T>> decode_optional_json_value(nlohmann::json value) {
  auto record = platform::json::from_value<std::optional<T>>(std::move(value));
  if (!record) return Decoded<std::optional<T>>(std::in_place_index<1>, std::move(record).error());
  return Decoded<std::optional<T>>(std::in_place_index<0>, std::move(record).value());
}

namespace json_value {
// The whole body as one JSON value of any kind (objects ordered by key, a
// repeated key keeping its last value), then nothing but white space.
Decoded<nlohmann::json> from_bytes(std::string_view body);
// Null gives none, an array of strings the list; else an invalid type.
Decoded<std::optional<std::vector<std::string>>> decode_optional_string_list(nlohmann::json value);
}  // namespace json_value

}  // namespace box_client
