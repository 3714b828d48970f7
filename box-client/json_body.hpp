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
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/decode.hpp"
#include "platform/json/field_map.hpp"
#include "platform/json/reader.hpp"
#include "platform/result/result.hpp"

namespace box_client {

// Keys of a Box object that its record does not name, with their values.
using JsonFieldMap = platform::json::FieldMap;

// A decoded record, or the one error that stopped it. The error's text as
// callers show it is `error.positioned()`: "<message> at line L column C".
//
// A whole reply body is read with `platform::json::from_text<T>` (its object,
// then nothing but white space); an already parsed value (the item of an
// upload reply) with `platform::json::from_value<T>`: the same table and
// messages as from text, but the keys read in ascending byte order, no
// "duplicate field" (the parse kept a repeated key's last value) and no
// position.
template <class T>
using Decoded = platform::Result<T, platform::json::Error>;

// Appends the record's JSON reply form.
template <platform::json::Encodable T>
void write_json(std::string& out, const T& record) {
  platform::json::encode(out, record);
}

namespace json_value {
// The whole body as one JSON value of any kind (objects ordered by key, a
// repeated key keeping its last value), then nothing but white space.
Decoded<nlohmann::json> from_bytes(std::string_view body);
// Null gives none, an array of strings the list; else an invalid type.
Decoded<std::optional<std::vector<std::string>>> decode_optional_string_list(nlohmann::json value);
}  // namespace json_value

}  // namespace box_client
