// Typed reading of JSON text into plain records, on top of the pull reader.
//
// A record declares its JSON form next to it, as a function found by
// argument-dependent lookup:
//
//   struct Paragraph {
//     std::string id;
//     std::optional<std::int32_t> level;
//     bool parse_branch = false;          // the default: the initial value
//   };
//   constexpr auto json_record(std::type_identity<Paragraph>) {
//     using namespace platform::json;
//     return record("Paragraph",
//                   field<&Paragraph::id>("id", Presence::Required),
//                   field<&Paragraph::level>("level", Presence::OptionalTrailing),
//                   field<&Paragraph::parse_branch>("parse_branch", Presence::Default));
//   }
//
// Enumerations read from their texts declare
//
//   constexpr auto json_enum(std::type_identity<Locale>) {
//     return platform::json::variants<Locale>({{"ja", Locale::Ja}, {"en", Locale::En}});
//   }
//
// Supported field types: std::string, bool, the integer types std::uint64_t,
// std::int64_t, std::uint32_t, std::int32_t, std::uint16_t, nlohmann::json
// (any value), FieldMap (an object of any values), declared records and
// enumerations, std::vector of any of these, std::unordered_map from
// std::string to any of these (an object; a repeated key keeps its later
// value), and std::optional of any of these (null reads as none).
//
// Object form: keys in any order, letter case counts, unknown keys skipped
// (their values must still be well-formed), a known key met twice refused
// ("duplicate field `k`"), required keys checked at the closing brace in
// declared order ("missing field `k`"). Array form: the values in declared
// order; where the array ends early, only fields whose presence allows it
// take none or their default, else "invalid length N, expected struct X with
// M elements"; an element past the last field is "trailing characters".
// Errors inside a field carry its path (`texts[0]`, `options.maxDepth`).
// A field may have a second key (`aliased`): either key fills it, and both in
// one object count as the same key twice.
//
// A record may keep the keys it does not name instead of skipping them:
//
//   return object_record("Lock", field<&Lock::id>("id", Presence::Required))
//       .with_extra<&Lock::extra>();   // a FieldMap member
//
// Each unknown key is then read whole (any JSON value, within the nesting
// budget) and, once the object has passed its missing-field check, lands in
// that member, a key met twice keeping its last value.
//
// The same tables write records back (`encode`): one compact object with
// every field under its key in declared order, an empty std::optional as
// null, then the kept keys. A FieldMap field is written as an object.
//
// They also read records from an already parsed value (`from_value`, the
// value of Reader::read_value: each key held once with the value given last,
// entries in ascending byte order of the key). The rules are the text's,
// object form only, with three differences that come from the parsing: the
// entries are read in key order, so of several faulty values the one whose
// key sorts first is reported; a repeated key was settled by the parse, so
// "duplicate field" never arises; and errors carry neither a position nor a
// path. Values are moved out of the parsed value, not copied.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/field_map.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/write.hpp"
#include "platform/result/result.hpp"

namespace platform::json {

enum class Presence {
  // Must be present (object form) or reached (array form); null is refused
  // unless the field's type is std::optional.
  Required,
  // std::optional field: absent or null give none; the array form must still
  // hold a position for it (null for none).
  Optional,
  // As Optional, but an array form may end before it.
  OptionalTrailing,
  // Keeps the member's initial value when absent or when an array form ends
  // before it; null is refused like any other wrong type.
  Default,
};

struct FieldSpec {
  std::string_view key;
  Presence presence;
  bool (*read)(Reader&, void* record);
  // Appends the field's value in its compact JSON form.
  void (*write)(std::string& out, const void* record);
  // Reads the field from a parsed value, moving out of it.
  bool (*take)(nlohmann::json& value, void* record, Error& error);
  // A second key read into the same field; empty for none.
  std::string_view alias = {};
};

// Where a record keeps the keys it does not name; null accessors: skipped.
struct ExtraSink {
  FieldMap* (*of)(void* record) = nullptr;
  const FieldMap* (*of_const)(const void* record) = nullptr;
};

struct RecordView {
  std::string_view name;
  const FieldSpec* fields;
  std::size_t count;
  // Whether the record may be given as an array of its values.
  bool array_form = true;
  ExtraSink extra = {};
};

namespace detail {
template <auto Member>
FieldMap* extra_of(void* record);
template <auto Member>
const FieldMap* extra_of_const(const void* record);
}  // namespace detail

template <std::size_t N>
struct RecordSpec {
  std::string_view name;
  std::array<FieldSpec, N> fields;
  bool array_form = true;
  ExtraSink extra = {};
  constexpr RecordView view() const { return {name, fields.data(), N, array_form, extra}; }
  // The same record, keeping its unknown keys in the FieldMap `Member`.
  template <auto Member>
  constexpr RecordSpec with_extra() const {
    RecordSpec copy = *this;
    copy.extra = ExtraSink{&detail::extra_of<Member>, &detail::extra_of_const<Member>};
    return copy;
  }
};

template <class E, std::size_t N>
struct EnumSpec {
  std::array<std::string_view, N> names;
  std::array<E, N> values;
};

// Reads one record in the object or array form into `out` (its fields keep
// their initial values where the rules give a default).
bool read_record(Reader& reader, const RecordView& record, void* out);
// Appends `record` as one compact object (see the top of this file).
void write_record(std::string& out, const RecordView& record, const void* value);
// Reads an object of any values into `out` (empty first), a repeated key
// keeping its last value; anything else is an invalid type expecting "a map".
bool read_field_map(Reader& reader, FieldMap& out);
void write_field_map(std::string& out, const FieldMap& map);

// ---- the value road: failures fill `error` (data, unpositioned) and
// return false; the parsed value is moved from, whatever the outcome.
// A record from an object; anything else is an invalid type.
bool take_record(nlohmann::json& value, const RecordView& record, void* out, Error& error);
// An object of any values, moved entry by entry; else expecting "a map".
bool take_field_map(nlohmann::json& value, FieldMap& out, Error& error);
bool take_string(nlohmann::json& value, std::string& out, Error& error);
bool take_bool(nlohmann::json& value, bool& out, Error& error);
// An integer in the type's range: a negative or too large integer is an
// invalid value, a floating-point number or any other kind an invalid type.
bool take_u64(nlohmann::json& value, std::uint64_t& out, Error& error);
bool take_i64(nlohmann::json& value, std::int64_t& out, Error& error);
bool take_u32(nlohmann::json& value, std::uint32_t& out, Error& error);
bool take_i32(nlohmann::json& value, std::int32_t& out, Error& error);
bool take_u16(nlohmann::json& value, std::uint16_t& out, Error& error);
// A unit enumeration value: its name as a string, or an object with that
// one key whose value is null.
bool take_variant(nlohmann::json& value, std::span<const std::string_view> names, std::size_t& index, Error& error);
// "invalid type: <found>, expected <expecting>" for `found`.
bool value_invalid_type(const nlohmann::json& found, Expected expecting, Error& error);
// Room reserved up front for `count` elements of `element_size` bytes: at
// most what fits into 1 MiB.
std::size_t bounded_reserve(std::size_t count, std::size_t element_size);

template <class T>
struct Decode;

template <class T>
concept Decodable = requires(Reader& r, nlohmann::json& j, T& v, Error& e) {
  { Decode<T>::read(r, v) } -> std::same_as<bool>;
  { Decode<T>::take(j, v, e) } -> std::same_as<bool>;
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class M>
struct member_traits;
template <class C, class V>
struct member_traits<V C::*> {
  using record = C;
  using value = V;
};

template <auto Member>
bool read_member(Reader& reader, void* record) {
  using traits = member_traits<decltype(Member)>;
  auto& target = static_cast<typename traits::record*>(record)->*Member;
  return Decode<typename traits::value>::read(reader, target);
}

template <auto Member>
bool take_member(nlohmann::json& value, void* record, Error& error) {
  using traits = member_traits<decltype(Member)>;
  auto& target = static_cast<typename traits::record*>(record)->*Member;
  return Decode<typename traits::value>::take(value, target, error);
}

template <auto Member>
void write_member(std::string& out, const void* record) {
  using traits = member_traits<decltype(Member)>;
  const auto& source = static_cast<const typename traits::record*>(record)->*Member;
  Encode<typename traits::value>::write(out, source);
}

template <auto Member>
FieldMap* extra_of(void* record) {
  using traits = member_traits<decltype(Member)>;
  static_assert(std::is_same_v<typename traits::value, FieldMap>, "unknown keys go to a FieldMap member");
  return &(static_cast<typename traits::record*>(record)->*Member);
}

template <auto Member>
const FieldMap* extra_of_const(const void* record) {
  using traits = member_traits<decltype(Member)>;
  return &(static_cast<const typename traits::record*>(record)->*Member);
}
}  // namespace detail

template <auto Member>
constexpr FieldSpec field(std::string_view key, Presence presence) {
  using value = typename detail::member_traits<decltype(Member)>::value;
  static_assert(Decodable<value>, "no JSON reading for this field type");
  static_assert(Encodable<value>, "no JSON writing for this field type");
  if ((presence == Presence::Optional || presence == Presence::OptionalTrailing) &&
      !detail::is_optional<value>::value) {
    throw "an optional field must be a std::optional";  // compile-time error in constexpr use
  }
  return FieldSpec{key, presence, &detail::read_member<Member>, &detail::write_member<Member>,
                   &detail::take_member<Member>};
}

// The field also read under `alias` (object form only).
constexpr FieldSpec aliased(FieldSpec spec, std::string_view alias) {
  spec.alias = alias;
  return spec;
}

template <class... F>
constexpr RecordSpec<sizeof...(F)> record(std::string_view name, F... fields) {
  static_assert(sizeof...(F) <= 64, "records hold at most 64 fields");
  return RecordSpec<sizeof...(F)>{name, {fields...}, true};
}

// A record read from objects only (an array is an invalid type).
template <class... F>
constexpr RecordSpec<sizeof...(F)> object_record(std::string_view name, F... fields) {
  static_assert(sizeof...(F) <= 64, "records hold at most 64 fields");
  return RecordSpec<sizeof...(F)>{name, {fields...}, false};
}

template <class E, std::size_t N>
constexpr EnumSpec<E, N> variants(const std::pair<std::string_view, E> (&items)[N]) {
  EnumSpec<E, N> spec{};
  for (std::size_t k = 0; k < N; ++k) {
    spec.names[k] = items[k].first;
    spec.values[k] = items[k].second;
  }
  return spec;
}

template <class T>
concept JsonRecord = requires { json_record(std::type_identity<T>{}); };
template <class T>
concept JsonEnum = requires { json_enum(std::type_identity<T>{}); };

// ---- readers per type

template <>
struct Decode<std::string> {
  static bool read(Reader& r, std::string& v) { return r.read_string(v); }
  static bool take(nlohmann::json& j, std::string& v, Error& e) { return take_string(j, v, e); }
};
template <>
struct Decode<bool> {
  static bool read(Reader& r, bool& v) { return r.read_bool(v); }
  static bool take(nlohmann::json& j, bool& v, Error& e) { return take_bool(j, v, e); }
};
template <>
struct Decode<std::uint64_t> {
  static bool read(Reader& r, std::uint64_t& v) { return r.read_u64(v); }
  static bool take(nlohmann::json& j, std::uint64_t& v, Error& e) { return take_u64(j, v, e); }
};
template <>
struct Decode<std::int64_t> {
  static bool read(Reader& r, std::int64_t& v) { return r.read_i64(v); }
  static bool take(nlohmann::json& j, std::int64_t& v, Error& e) { return take_i64(j, v, e); }
};
template <>
struct Decode<std::uint32_t> {
  static bool read(Reader& r, std::uint32_t& v) { return r.read_u32(v); }
  static bool take(nlohmann::json& j, std::uint32_t& v, Error& e) { return take_u32(j, v, e); }
};
template <>
struct Decode<std::int32_t> {
  static bool read(Reader& r, std::int32_t& v) { return r.read_i32(v); }
  static bool take(nlohmann::json& j, std::int32_t& v, Error& e) { return take_i32(j, v, e); }
};
template <>
struct Decode<std::uint16_t> {
  static bool read(Reader& r, std::uint16_t& v) { return r.read_u16(v); }
  static bool take(nlohmann::json& j, std::uint16_t& v, Error& e) { return take_u16(j, v, e); }
};
template <>
struct Decode<nlohmann::json> {
  static bool read(Reader& r, nlohmann::json& v) { return r.read_value(v); }
  static bool take(nlohmann::json& j, nlohmann::json& v, Error&) {
    v = std::move(j);
    return true;
  }
};
template <>
struct Decode<FieldMap> {
  static bool read(Reader& r, FieldMap& v) { return read_field_map(r, v); }
  static bool take(nlohmann::json& j, FieldMap& v, Error& e) { return take_field_map(j, v, e); }
};

template <class T>
struct Decode<std::optional<T>> {
  static bool read(Reader& r, std::optional<T>& v) {
    bool is_null = false;
    if (!r.read_null(is_null)) return false;
    if (is_null) {
      v.reset();
      return true;
    }
    v.emplace();
    return Decode<T>::read(r, *v);
  }
  static bool take(nlohmann::json& j, std::optional<T>& v, Error& e) {
    if (j.is_null()) {
      v.reset();
      return true;
    }
    v.emplace();
    return Decode<T>::take(j, *v, e);
  }
};

template <class T>
struct Decode<std::vector<T>> {
  static bool read(Reader& r, std::vector<T>& v) {
    if (!r.begin_array("a sequence")) return false;
    v.clear();
    bool first = true;
    for (std::size_t index = 0;; ++index) {
      Step step = r.next_element(first);
      if (step == Step::Fail) return false;
      if (step == Step::End) break;
      T& item = v.emplace_back();
      if (!Decode<T>::read(r, item)) return r.fail_under_index(index);
    }
    return r.end_array();
  }
  static bool take(nlohmann::json& j, std::vector<T>& v, Error& e) {
    if (!j.is_array()) return value_invalid_type(j, "a sequence", e);
    v.clear();
    v.reserve(bounded_reserve(j.size(), sizeof(T)));
    for (nlohmann::json& element : j) {
      if (!Decode<T>::take(element, v.emplace_back(), e)) return false;
    }
    return true;
  }
};

// A JSON object with text keys; a key given twice keeps its later value.
template <class T>
struct Decode<std::unordered_map<std::string, T>> {
  static bool read(Reader& r, std::unordered_map<std::string, T>& v) {
    if (!r.begin_object("a map")) return false;
    v.clear();
    bool first = true;
    for (Key key;;) {
      Step step = r.next_key(first, key);
      if (step == Step::Fail) return false;
      if (step == Step::End) break;
      std::string name(key.text);
      if (!r.read_colon()) return false;
      T item{};
      if (!Decode<T>::read(r, item)) return r.fail_under_key(name);
      v.insert_or_assign(std::move(name), std::move(item));
    }
    return r.end_object();
  }
  static bool take(nlohmann::json& j, std::unordered_map<std::string, T>& v, Error& e) {
    if (!j.is_object()) return value_invalid_type(j, "a map", e);
    v.clear();
    for (auto it = j.begin(); it != j.end(); ++it) {
      T item{};
      if (!Decode<T>::take(it.value(), item, e)) return false;
      v.insert_or_assign(it.key(), std::move(item));
    }
    return true;
  }
};

template <JsonRecord T>
struct Decode<T> {
  static constexpr auto spec = json_record(std::type_identity<T>{});
  static bool read(Reader& r, T& v) { return read_record(r, spec.view(), &v); }
  static bool take(nlohmann::json& j, T& v, Error& e) { return take_record(j, spec.view(), &v, e); }
};

template <JsonEnum T>
struct Decode<T> {
  static constexpr auto spec = json_enum(std::type_identity<T>{});
  static bool read(Reader& r, T& v) {
    std::size_t index = 0;
    if (!r.read_variant(spec.names, index)) return false;
    v = spec.values[index];
    return true;
  }
  static bool take(nlohmann::json& j, T& v, Error& e) {
    std::size_t index = 0;
    if (!take_variant(j, spec.names, index, e)) return false;
    v = spec.values[index];
    return true;
  }
};

// ---- writers of the read records (the other types: platform/json/write.hpp)

template <>
struct Encode<FieldMap> {
  static void write(std::string& out, const FieldMap& v) { write_field_map(out, v); }
};

// A record that also declares its written fields (platform/json/fields.hpp)
// is written from those.
template <JsonRecord T>
  requires(!DeclaresFields<T>)
struct Encode<T> {
  static void write(std::string& out, const T& v) { write_record(out, Decode<T>::spec.view(), &v); }
};

template <JsonEnum T>
struct Encode<T> {
  static void write(std::string& out, T v) {
    const auto& spec = Decode<T>::spec;
    for (std::size_t k = 0; k < spec.values.size(); ++k) {
      if (spec.values[k] == v) {
        write_string(out, spec.names[k]);
        return;
      }
    }
    write_null(out);
  }
};

// Reads a whole text as one T: the value, then nothing but white space.
template <Decodable T>
platform::Result<T, Error> from_text(std::string_view text, Reader::Mode mode = Reader::Mode::Request) {
  Reader reader(text, mode);
  T value{};
  if (!Decode<T>::read(reader, value) || !reader.finish()) return platform::Failure(reader.take_error());
  return value;
}

// Reads a parsed value as one T (see the top of this file); the value is
// consumed.
template <Decodable T>
platform::Result<T, Error> from_value(nlohmann::json value) {
  T record{};
  Error error;
  if (!Decode<T>::take(value, record, error)) return platform::Failure(std::move(error));
  return record;
}

}  // namespace platform::json
