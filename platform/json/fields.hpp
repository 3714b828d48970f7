// A record's fields named once, for every text form the record is written in
// (its JSON reply form, and a debug form where it has one).
//
// A record declares its fields next to it, as a function found by
// argument-dependent lookup (in the record's own namespace):
//
//   constexpr auto record_fields(std::type_identity<Range>) {
//     using platform::json::field;
//     return platform::json::fields("Range",                 // the record's name
//                                   field<"start">(&Range::start),
//                                   field<"end">(&Range::end),
//                                   field<"kind">([](const Range& r) { return kind_name(r.kind); }));
//   }
//
// A field reads a data member, or is computed by a function of the record.
// Fields are written in declared order. Names are the written keys exactly:
// they may not hold a character that JSON escapes (checked when compiling), so
// a writer appends them as they are.
//
// A record that is one of several alternatives (a std::variant, or a record
// holding one) names each alternative by the variant's index:
//
//   constexpr auto record_alternatives(std::type_identity<Detail>) {
//     return platform::json::alternatives(&Detail::value, {"None", "Heading", "Text"});
//   }
//
// An alternative that declares fields is written with its name as a tag
// (JSON: {"Heading":{…}}); one that declares none is its name alone
// (JSON: "None").
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform::json {

// A field name known when compiling, kept in its two written forms: `{"name":`
// opening an object and `,"name":` after an earlier field.
template <std::size_t N>
struct Name {
  char opening[N + 3] = {};
  char text[N + 3] = {};

  consteval Name(const char (&name)[N]) {
    opening[0] = '{';
    text[0] = ',';
    opening[1] = text[1] = '"';
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (c < 0x20 || c == '"' || c == '\\') throw "a field name must not need escaping";
      opening[2 + i] = text[2 + i] = name[i];
    }
    opening[N + 1] = text[N + 1] = '"';
    opening[N + 2] = text[N + 2] = ':';
  }

  constexpr std::string_view key() const { return {text + 2, N - 1}; }
  // `"name":`
  constexpr std::string_view first_key_text() const { return {text + 1, N + 2}; }
  // `{"name":`
  constexpr std::string_view opening_text() const { return {opening, N + 3}; }
  // `,"name":`
  constexpr std::string_view next_key_text() const { return {text, N + 3}; }
};

template <Name K, class Get>
struct Field {
  static constexpr auto name = K;
  Get get;  // a data member pointer, or a function of the record
  template <class Record>
  constexpr decltype(auto) of(const Record& record) const {
    return std::invoke(get, record);
  }
};

template <Name K, class Get>
constexpr Field<K, Get> field(Get get) {
  return Field<K, Get>{get};
}

template <class... F>
struct FieldList {
  std::string_view record_name;
  std::tuple<F...> fields;
  static constexpr std::size_t size = sizeof...(F);
};

template <class... F>
constexpr FieldList<F...> fields(std::string_view record_name, F... each) {
  return FieldList<F...>{record_name, std::tuple<F...>{each...}};
}

template <class T>
concept DeclaresFields = requires { record_fields(std::type_identity<T>{}); };

template <DeclaresFields T>
inline constexpr auto fields_of = record_fields(std::type_identity<T>{});

// Calls visit(name, value) for every field of `record`, in declared order;
// `name` is the field's Name.
template <DeclaresFields T, class Visit>
constexpr void for_each_field(const T& record, Visit&& visit) {
  std::apply([&](const auto&... f) { (visit(std::remove_cvref_t<decltype(f)>::name, f.of(record)), ...); },
             fields_of<T>.fields);
}

template <class Get, std::size_t N>
struct AlternativeList {
  Get get;  // gives the std::variant: a data member pointer, or a function of the record
  std::array<std::string_view, N> names;
};

template <class Get, std::size_t N>
constexpr AlternativeList<Get, N> alternatives(Get get, const std::string_view (&names)[N]) {
  AlternativeList<Get, N> list{get, {}};
  for (std::size_t i = 0; i < N; ++i) list.names[i] = names[i];
  return list;
}

template <class T>
concept DeclaresAlternatives = requires { record_alternatives(std::type_identity<T>{}); };

template <DeclaresAlternatives T>
inline constexpr auto alternatives_of = record_alternatives(std::type_identity<T>{});

// Calls visit(name, alternative) with the record's present alternative.
template <DeclaresAlternatives T, class Visit>
constexpr void visit_alternative(const T& record, Visit&& visit) {
  constexpr const auto& list = alternatives_of<T>;
  const auto& variant = std::invoke(list.get, record);
  static_assert(std::variant_size_v<std::remove_cvref_t<decltype(variant)>> == list.names.size(),
                "one name for each alternative");
  std::visit([&](const auto& alternative) { visit(list.names[variant.index()], alternative); }, variant);
}

}  // namespace platform::json
