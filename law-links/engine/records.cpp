/*
 * Turns the engine's enumerations into text and level words back into enumerators, and writes
 * records as debug text. The naming functions use an enumerator's number as the index into a
 * constant table, and the level readers cast a found index back to an enumerator, so both
 * directions depend on the order of the enumerations in the header. The debug_text functions hand
 * a record to one recursive template, which chooses the form of each value from its type at
 * compile time, walks the fields declared in record_fields.hpp and appends everything to a single
 * string.
 */
#include "law-links/engine/records.hpp"

#include <algorithm>
#include <array>

#include "law-links/engine/record_fields.hpp"
#include "platform/text/debug.hpp"

namespace law_links {

namespace {

// A table passed here has to list its names in the order of the enumeration. A value past its end
// gives "?" instead of a read beyond the array, so an enumerator added last without a name shows
// as "?", while one inserted in the middle shifts the names of those after it.
template <class E, std::size_t N>
std::string_view pick(E v, const std::array<std::string_view, N>& names) {
  const auto i = static_cast<std::size_t>(v);
  return i < N ? names[i] : std::string_view("?");
}

}  // namespace

std::string_view name_of(LinkType v) {
  static constexpr std::array<std::string_view, 8> n{"None",        "HouNm",      "HouNmHatsurei", "HouNmHaishi",
                                                     "HouNmKaisei", "HouNmRyaku", "Hatsurei",      "HouNmOther"};
  return pick(v, n);
}
// None is the last enumerator here, so the number zero means OtherWord and not the absence of a
// verdict.
std::string_view name_of(UnsuitableKind v) {
  static constexpr std::array<std::string_view, 3> n{"OtherWord", "LinkDel", "None"};
  return pick(v, n);
}
// Unset gives the empty text and None gives "NONE". SameProvision, number 12, gives
// "RELATE_POS_KEY_DOU_JOU".
std::string_view name_of(TokenKind v) {
  static constexpr std::array<std::string_view, 18> n{"",
                                                      "NONE",
                                                      "POS_KEY",
                                                      "FUSOKU",
                                                      "LINK_PARSED_TEXT",
                                                      "OTHER_TEXT",
                                                      "PAREN_START",
                                                      "PAREN_END",
                                                      "TADASHIGAKI",
                                                      "RELATE_POS_KEY_PREV",
                                                      "RELATE_POS_KEY_NEXT",
                                                      "RELATE_POS_KEY_CURR",
                                                      "RELATE_POS_KEY_DOU_JOU",
                                                      "RELATE_POS_KEY_DOU_HOU",
                                                      "RELATE_POS_KEY_DOU_HOU_KANKEI",
                                                      "CONN_WORD",
                                                      "CONN_WORD_FROM",
                                                      "CONN_WORD_TO"};
  return pick(v, n);
}
std::string_view name_of(CellType v) {
  static constexpr std::array<std::string_view, 2> n{"Th", "Td"};
  return pick(v, n);
}
// These mixed-case names are for output only: provision_level_from_name compares with upper-case
// names and gives None for "Jou".
std::string_view name_of(ProvisionLevel v) {
  static constexpr std::array<std::string_view, 8> n{"Jou",        "Kou",        "Gou",        "GouSaibun1",
                                                     "GouSaibun2", "GouSaibun3", "GouSaibun4", "None"};
  return pick(v, n);
}
std::string_view name_of(HeadingLevel v) {
  static constexpr std::array<std::string_view, 6> n{"Hen", "Syou", "Setsu", "Kan", "Moku", "None"};
  return pick(v, n);
}
std::string_view name_of(PositionKind v) {
  static constexpr std::array<std::string_view, 5> n{"None", "Hss", "Jkg", "Sento", "Unknown"};
  return pick(v, n);
}
std::string_view name_of(LawPart v) {
  static constexpr std::array<std::string_view, 11> n{"All",       "Zendan",    "Koufu",   "Daimoku",
                                                      "Zenbun",    "Honsoku",   "SeiFusoku", "KaiFusoku",
                                                      "Beppyou",   "Youshiki",  "Furoku"};
  return pick(v, n);
}

// The index found is the level's number, so "GOU" at index 2 becomes Item. None has no entry in
// the table; an empty or unknown name falls to it.
ProvisionLevel provision_level_from_name(std::string_view name) {
  static constexpr std::array<std::string_view, 7> n{"JOU",          "KOU",          "GOU",         "GOU_SAIBUN1",
                                                     "GOU_SAIBUN2", "GOU_SAIBUN3", "GOU_SAIBUN4"};
  const auto it = std::find(n.begin(), n.end(), name);
  return it == n.end() ? ProvisionLevel::None : static_cast<ProvisionLevel>(it - n.begin());
}

HeadingLevel heading_level_from_name(std::string_view name) {
  static constexpr std::array<std::string_view, 5> n{"HEN", "SYOU", "SETSU", "KAN", "MOKU"};
  const auto it = std::find(n.begin(), n.end(), name);
  return it == n.end() ? HeadingLevel::None : static_cast<HeadingLevel>(it - n.begin());
}

namespace {
// The index of the text's first character (three bytes) among `chars`, or
// the list's size.
std::size_t first_char_index(std::string_view text, std::span<const std::string_view> chars) {
  // Each of the level characters takes three bytes in UTF-8, so a shorter text cannot begin with
  // one.
  if (text.size() < 3) return chars.size();
  const std::string_view first = text.substr(0, 3);
  return static_cast<std::size_t>(std::find(chars.begin(), chars.end(), first) - chars.begin());
}
}  // namespace

ProvisionLevel provision_level_from_first_char(std::string_view text) {
  // Skipping the five heading characters makes 条 index 0, which is Article, and 号 index 2, which
  // is Item.
  const auto c = std::span(kLevelChars).subspan(kHeadingLevelChars);
  const std::size_t i = first_char_index(text, c);
  // The index for "not found" is 3, which is also the number of Subitem1, so it has to be caught
  // before the cast.
  return i == c.size() ? ProvisionLevel::None : static_cast<ProvisionLevel>(i);
}

HeadingLevel heading_level_from_first_char(std::string_view text) {
  const auto c = std::span(kLevelChars).first(kHeadingLevelChars);
  const std::size_t i = first_char_index(text, c);
  return i == c.size() ? HeadingLevel::None : static_cast<HeadingLevel>(i);
}

std::string_view heading_code(HeadingLevel level) {
  static constexpr std::array<std::string_view, 6> n{"K10", "K20", "K30", "K40", "K50", ""};
  return pick(level, n);
}

// A second table over LawPart beside the one in name_of: a new part of a law needs an entry in
// both, at the same place.
std::string_view law_part_letter(LawPart v) {
  static constexpr std::array<std::string_view, 11> n{"A", "z", "p", "d", "m", "h", "s", "k", "b", "y", "f"};
  return pick(v, n);
}

namespace {

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// Holds for std::optional, OptionalBox and std::shared_ptr alike, since it asks only for a test
// and a dereference. The cast is needed because their conversion to bool is explicit.
template <class T>
concept MaybeValue = requires(const T& v) {
  static_cast<bool>(v);
  *v;
} && !std::is_pointer_v<T> && !std::is_same_v<T, std::string>;

// Writes a value in its debug form: records as `Name { a: …, b: … }` from
// their declared fields, an alternative with fields as `Name(…)` and one
// without as its name, absent values None and present ones Some(…), texts
// quoted, enumerations by variant name (token kinds, once texts, quoted).
template <class T>
void put(std::string& o, const T& v) {
  // The order of the branches decides the form: bool is also an integral type and would be written
  // as 1 or 0 further down, and TokenKind is also an enumeration and would lose its quotes.
  if constexpr (std::is_same_v<T, std::string>) {
    platform::text::append_debug_quoted(o, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    o += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, TokenKind>) {
    platform::text::append_debug_quoted(o, name_of(v));
  } else if constexpr (std::is_enum_v<T>) {
    o += name_of(v);
  } else if constexpr (std::is_integral_v<T>) {
    o += std::to_string(v);
  } else if constexpr (is_vector<T>::value) {
    o += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) o += ", ";
      put(o, v[i]);
    }
    o += ']';
  } else if constexpr (MaybeValue<T>) {
    if (!v) {
      o += "None";
      return;
    }
    o += "Some(";
    put(o, *v);
    o += ')';
  } else if constexpr (platform::json::DeclaresAlternatives<T>) {
    platform::json::visit_alternative(v, [&o](std::string_view name, const auto& alternative) {
      o += name;
      if constexpr (platform::json::DeclaresFields<std::remove_cvref_t<decltype(alternative)>>) {
        o += '(';
        put(o, alternative);
        o += ')';
      }
    });
  } else {
    // A type that fits no branch stops the build here once put is instantiated for it, so a new
    // kind of field needs a branch above or a record_fields overload.
    static_assert(platform::json::DeclaresFields<T>, "no debug form for this type");
    o += platform::json::fields_of<T>.record_name;
    o += " { ";
    bool first = true;
    platform::json::for_each_field(v, [&](const auto& name, const auto& value) {
      if (!first) o += ", ";
      first = false;
      o += name.key();
      o += ": ";
      put(o, value);
    });
    o += " }";
  }
}

template <class T>
std::string debug_of(const T& value) {
  std::string o;
  put(o, value);
  return o;
}

}  // namespace

// The templates above are local to this source file, so another record type needs its own
// debug_text overload here and in the header before other code can write it.
std::string debug_text(const ParagraphInfo& info) { return debug_of(info); }
std::string debug_text(const Link& link) { return debug_of(link); }
std::string debug_text(const config::ConjunctionWord& s) { return debug_of(s); }
std::string debug_text(const config::SameLawWord& d) { return debug_of(d); }

}  // namespace law_links
