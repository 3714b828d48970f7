// Compact JSON writing shared by every reply, the one way replies are
// written: strings with the service's escapes, integers, and floating-point
// numbers in their shortest round-trip form (always with a fraction or an
// exponent; non-finite numbers as null); objects and arrays whose commas the
// writer places; and whole values through `encode`.
//
// `encode(out, value)` writes any value whose type it knows: text, bool,
// integers, std::optional and other values that may be absent (an absent one
// as null), std::shared_ptr / std::unique_ptr (null as null), std::vector
// (an array), std::unordered_map from text (an object, keys sorted), an
// in-memory nlohmann::json value, a record that declares its fields
// (platform/json/fields.hpp: an object of its fields in declared order) or
// its alternatives (the present one's name, or {"name": its fields}), an
// enumeration whose namespace names its values with `name_of(E)` (the name
// as a string), and (with platform/json/decode.hpp) the records and
// enumerations declared for reading. A type with another form specialises
// `Encode<T>` with `static void write(std::string&, const T&)`.
//
// Objects written a key at a time:
//
//   ObjectWriter object(out);           // '{'
//   object.field("status", status);     // "status":…
//   if (detail) object.field("detail", *detail);
//   write_something(object.key("data"));  // "data": then any value
//                                       // '}' when `object` goes out of scope
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/fields.hpp"

namespace platform::json {

void write_string(std::string& out, std::string_view s);
void write_u64(std::string& out, std::uint64_t v);
void write_i64(std::string& out, std::int64_t v);
void write_f64(std::string& out, double v);
inline void write_bool(std::string& out, bool v) { out += v ? "true" : "false"; }
inline void write_null(std::string& out) { out += "null"; }

// Writes `"key":` (the key escaped as a string).
inline void write_key(std::string& out, std::string_view key) {
  write_string(out, key);
  out += ':';
}

// Compact form of an in-memory value, keys in the value's own order.
void dump(std::string& out, const nlohmann::json& value);
std::string dump(const nlohmann::json& value);

// ---- whole values

template <class T>
struct Encode;

template <class T>
concept Encodable = requires(std::string& out, const T& v) { Encode<T>::write(out, v); };

// Appends the compact JSON form of `value`.
template <class T>
void encode(std::string& out, const T& value) {
  Encode<std::remove_cvref_t<T>>::write(out, value);
}

// ---- objects and arrays a member at a time

// One JSON object: '{' when made, '}' when it goes out of scope, a comma
// before every key but the first.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;
  ~ObjectWriter() { out_ += '}'; }

  // Writes `"key":` (escaped) and gives the text to append its value to.
  std::string& key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    write_key(out_, name);
    return out_;
  }
  // `"key":` and the value's JSON form.
  template <class T>
  void field(std::string_view name, const T& value) {
    encode(key(name), value);
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// One JSON array: '[' when made, ']' when it goes out of scope, a comma
// before every element but the first.
class ArrayWriter {
 public:
  explicit ArrayWriter(std::string& out) : out_(out) { out_ += '['; }
  ArrayWriter(const ArrayWriter&) = delete;
  ArrayWriter& operator=(const ArrayWriter&) = delete;
  ~ArrayWriter() { out_ += ']'; }

  // Gives the text to append the next element to.
  std::string& element() {
    if (!first_) out_ += ',';
    first_ = false;
    return out_;
  }
  template <class T>
  void value(const T& v) {
    encode(element(), v);
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// ---- writers per type

namespace detail {
template <class T>
concept NamedEnum = std::is_enum_v<T> && requires(T v) {
  { name_of(v) } -> std::convertible_to<std::string_view>;
};
// A value that may be absent: std::optional and the like.
template <class T>
concept MaybeValue = requires(const T& v) {
  { v.has_value() } -> std::convertible_to<bool>;
  *v;
};

template <class T, std::size_t... I>
void write_declared_fields(std::string& out, const T& record, std::index_sequence<I...>) {
  constexpr const auto& list = fields_of<T>;
  if constexpr (sizeof...(I) == 0) out += '{';
  ((out.append(I == 0 ? std::get<I>(list.fields).name.opening_text() : std::get<I>(list.fields).name.next_key_text()),
    encode(out, std::get<I>(list.fields).of(record))),
   ...);
  out += '}';
}
}  // namespace detail

template <>
struct Encode<std::string> {
  static void write(std::string& out, const std::string& v) { write_string(out, v); }
};
template <>
struct Encode<std::string_view> {
  static void write(std::string& out, std::string_view v) { write_string(out, v); }
};
template <std::size_t N>
struct Encode<char[N]> {
  static void write(std::string& out, const char (&v)[N]) { write_string(out, std::string_view(v)); }
};
template <>
struct Encode<bool> {
  static void write(std::string& out, bool v) { write_bool(out, v); }
};
template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>)
struct Encode<T> {
  static void write(std::string& out, T v) { write_u64(out, v); }
};
template <std::signed_integral T>
struct Encode<T> {
  static void write(std::string& out, T v) { write_i64(out, v); }
};
template <>
struct Encode<double> {
  static void write(std::string& out, double v) { write_f64(out, v); }
};
template <>
struct Encode<nlohmann::json> {
  static void write(std::string& out, const nlohmann::json& v) { dump(out, v); }
};
template <detail::NamedEnum T>
struct Encode<T> {
  static void write(std::string& out, T v) { write_string(out, name_of(v)); }
};

template <detail::MaybeValue T>
struct Encode<T> {
  static void write(std::string& out, const T& v) {
    if (v.has_value()) {
      encode(out, *v);
    } else {
      write_null(out);
    }
  }
};
template <class T>
struct Encode<std::shared_ptr<T>> {
  static void write(std::string& out, const std::shared_ptr<T>& v) {
    if (v) {
      encode(out, *v);
    } else {
      write_null(out);
    }
  }
};
template <class T>
struct Encode<std::unique_ptr<T>> {
  static void write(std::string& out, const std::unique_ptr<T>& v) {
    if (v) {
      encode(out, *v);
    } else {
      write_null(out);
    }
  }
};

template <class T>
struct Encode<std::vector<T>> {
  static void write(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (k) out += ',';
      encode(out, v[k]);
    }
    out += ']';
  }
};

// An object, its keys in sorted order.
template <class T>
struct Encode<std::unordered_map<std::string, T>> {
  static void write(std::string& out, const std::unordered_map<std::string, T>& v) {
    std::vector<const std::pair<const std::string, T>*> items;
    items.reserve(v.size());
    for (const auto& item : v) items.push_back(&item);
    std::sort(items.begin(), items.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    out += '{';
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k) out += ',';
      write_key(out, items[k]->first);
      encode(out, items[k]->second);
    }
    out += '}';
  }
};

// A record that declares its fields: an object of them in declared order.
template <DeclaresFields T>
struct Encode<T> {
  static void write(std::string& out, const T& v) {
    detail::write_declared_fields(out, v, std::make_index_sequence<std::remove_cvref_t<decltype(fields_of<T>)>::size>{});
  }
};

// A record of alternatives: the present one's name, or {"name":…} for one
// with fields.
template <DeclaresAlternatives T>
struct Encode<T> {
  static void write(std::string& out, const T& v) {
    visit_alternative(v, [&out](std::string_view name, const auto& alternative) {
      if constexpr (DeclaresFields<std::remove_cvref_t<decltype(alternative)>>) {
        out += '{';
        write_key(out, name);
        encode(out, alternative);
        out += '}';
      } else {
        write_string(out, name);
      }
    });
  }
};

}  // namespace platform::json
