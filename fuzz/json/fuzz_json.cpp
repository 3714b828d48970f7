// Runs the JSON reader over arbitrary bytes: generic values, records in both
// forms (with defaults, optional fields, nesting, lists and enumerations),
// and skipping. Checks that every failure is positioned inside the input and
// that every value read back from its own compact text is the same value.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/json/checks.hpp"
#include "platform/json/decode.hpp"
#include "platform/json/write.hpp"

namespace fz {

using platform::json::field;
using platform::json::Presence;

enum class Kind { A, B, C };
// The std::type_identity parameter carries the type without needing a value of it, and lets
// argument-dependent lookup find this overload in fz. The json_record overloads below work the
// same way.
constexpr auto json_enum(std::type_identity<Kind>) {
  return platform::json::variants<Kind>({{"a", Kind::A}, {"b", Kind::B}, {"c", Kind::C}});
}

struct Element {
  std::string text;
  std::int32_t num = 0;
};
constexpr auto json_record(std::type_identity<Element>) {
  return platform::json::record("Element", field<&Element::text>("text", Presence::Required),
                                field<&Element::num>("num", Presence::Required));
}

struct Inner {
  std::optional<Element> number;
  std::vector<Element> list;
  Kind kind = Kind::A;
  std::optional<std::uint16_t> small;
  bool flag = false;
};
constexpr auto json_record(std::type_identity<Inner>) {
  // No field here is Required, whereas both fields of Element are, so the two records lead the
  // decoder down different paths for absent fields.
  return platform::json::record("Inner", field<&Inner::number>("number", Presence::OptionalTrailing),
                                field<&Inner::list>("list", Presence::Default),
                                field<&Inner::kind>("kind", Presence::Default),
                                field<&Inner::small>("small", Presence::Optional),
                                field<&Inner::flag>("flag", Presence::Default));
}

struct Outer {
  std::string id;
  std::vector<std::string> texts;
  std::optional<std::string> note;
  Inner inner;
  std::uint64_t size = 0;
  std::optional<std::int64_t> after;
  nlohmann::json any;
};
constexpr auto json_record(std::type_identity<Outer>) {
  // Outer combines all four Presence kinds used in these records, and its last field takes untyped
  // JSON inside a typed record.
  return platform::json::record("Outer", field<&Outer::id>("id", Presence::Required),
                                field<&Outer::texts>("texts", Presence::Required),
                                field<&Outer::note>("note", Presence::Optional),
                                field<&Outer::inner>("inner", Presence::Default),
                                field<&Outer::size>("size", Presence::Default),
                                field<&Outer::after>("after", Presence::OptionalTrailing),
                                field<&Outer::any>("any", Presence::Default));
}

template <class T>
void run(std::string_view input) {
  // The decoded value is dropped. Success proves nothing further here, but a failure must still
  // carry a usable position and message.
  auto r = platform::json::from_text<T>(input);
  if (!r) check_error(r.error(), input);
}

}  // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  auto value = platform::json::from_text<nlohmann::json>(input);
  if (value) {
    const nlohmann::json* v = &value.value();
    // A value read must be skippable and read back the same from its text.
    platform::json::Reader skipper(input);
    // finish() runs only after a successful skip. Both must succeed, since the full reader has
    // already accepted this same input.
    if (!skipper.skip_value() || !skipper.finish()) std::abort();
    std::string text = platform::json::dump(*v);
    auto again = platform::json::from_text<nlohmann::json>(text);
    const nlohmann::json* w = again.ok() ? &again.value() : nullptr;
    if (!w) std::abort();
    // The comparison tolerates a tiny difference between floats but none in type: a float 1.0
    // whose text came back as the integer 1 would abort.
    if (!fz::same_value(*v, *w)) std::abort();
  } else {
    fz::check_error(value.error(), input);
  }

  // The typed reads run whether or not the generic read succeeded, so malformed text reaches them
  // too.
  fz::run<fz::Outer>(input);
  fz::run<std::vector<fz::Inner>>(input);
  fz::run<std::string>(input);
  fz::run<std::optional<std::int32_t>>(input);

  // For input accepted above, this repeats a skip that has already passed. It matters for rejected
  // input, where skipping may succeed or fail, but a failure must be positioned.
  platform::json::Reader skipper(input);
  if (!skipper.skip_value() || !skipper.finish()) fz::check_error(skipper.error(), input);
  return 0;
}
