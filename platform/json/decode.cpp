#include "platform/json/decode.hpp"

namespace platform::json {

namespace {

constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

std::size_t find_field(const RecordView& record, std::string_view key) {
  for (std::size_t k = 0; k < record.count; ++k)
    if (record.fields[k].key == key || (!record.fields[k].alias.empty() && record.fields[k].alias == key)) return k;
  return kUnknown;
}

bool may_end_before(Presence presence) {
  return presence == Presence::OptionalTrailing || presence == Presence::Default;
}

bool read_object_fields(Reader& r, const RecordView& record, void* out) {
  std::uint64_t seen = 0;
  bool first = true;
  for (;;) {
    Key key;
    Step step = r.next_key(first, key);
    if (step == Step::Fail) return false;
    if (step == Step::End) break;
    std::size_t k = find_field(record, key.text);
    if (k == kUnknown) {
      // The key's text stays valid: skipping reads no string into scratch.
      if (!r.read_colon()) return false;
      if (!r.skip_value()) return r.fail_under_key(key.text);
      continue;
    }
    const FieldSpec& field = record.fields[k];
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (seen & bit) return r.fail_duplicate_field(field.key);
    seen |= bit;
    if (!r.read_colon()) return false;
    if (!field.read(r, out)) return r.fail_under_key(field.key);
  }
  for (std::size_t k = 0; k < record.count; ++k) {
    if (record.fields[k].presence == Presence::Required && !(seen & (std::uint64_t{1} << k)))
      return r.fail_missing_field(record.fields[k].key);
  }
  return r.end_object();
}

bool read_array_fields(Reader& r, const RecordView& record, void* out) {
  bool first = true;
  std::size_t given = 0;
  for (std::size_t k = 0; k < record.count; ++k) {
    Step step = r.next_element(first);
    if (step == Step::Fail) return false;
    if (step == Step::End) {
      if (may_end_before(record.fields[k].presence)) continue;
      std::string wanted = std::string(record.name) + " with " + std::to_string(record.count) +
                           (record.count == 1 ? " element" : " elements");
      return r.fail_invalid_length(given, Expected("struct ", wanted));
    }
    if (!record.fields[k].read(r, out)) return r.fail_under_index(k);
    ++given;
  }
  return r.end_array();
}

}  // namespace

bool read_record(Reader& r, const RecordView& record, void* out) {
  Reader::Shape shape = Reader::Shape::Object;
  if (record.array_form) {
    if (!r.begin_record(shape, Expected("struct ", record.name))) return false;
  } else {
    if (!r.begin_object(Expected("struct ", record.name))) return false;
  }
  if (shape == Reader::Shape::Object) return read_object_fields(r, record, out);
  return read_array_fields(r, record, out);
}

}  // namespace platform::json
