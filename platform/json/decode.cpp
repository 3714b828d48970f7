#include "platform/json/decode.hpp"

namespace platform::json {

namespace {

constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

bool names(const FieldSpec& field, std::string_view key) {
  return field.key == key || (!field.alias.empty() && field.alias == key);
}

// Objects mostly list their keys in declared order, so the search starts
// at the field after the one found last.
std::size_t find_field(const RecordView& record, std::string_view key, std::size_t from) {
  for (std::size_t k = from; k < record.count; ++k)
    if (names(record.fields[k], key)) return k;
  for (std::size_t k = 0; k < from && k < record.count; ++k)
    if (names(record.fields[k], key)) return k;
  return kUnknown;
}

// Reads `"key": value` of a key kept whole; the key is copied first, as
// reading the value may reuse the scratch buffer it lies in.
bool read_kept_entry(Reader& r, const Key& key, FieldMap& into) {
  FieldMap::Entry& entry = into.append(std::string(key.text));
  if (!r.read_colon()) return false;
  if (!r.read_value(entry.second)) return r.fail_under_key(entry.first);
  return true;
}

bool may_end_before(Presence presence) {
  return presence == Presence::OptionalTrailing || presence == Presence::Default;
}

bool read_object_fields(Reader& r, const RecordView& record, void* out) {
  std::uint64_t seen = 0;
  bool first = true;
  std::size_t next = 0;
  // Unknown keys are collected here and settled only once the object has
  // passed its missing-field check.
  FieldMap* extra = record.extra.of ? record.extra.of(out) : nullptr;
  if (extra) *extra = FieldMap();
  for (;;) {
    Key key;
    Step step = r.next_key(first, key);
    if (step == Step::Fail) return false;
    if (step == Step::End) break;
    std::size_t k = find_field(record, key.text, next);
    if (k == kUnknown) {
      if (extra) {
        if (!read_kept_entry(r, key, *extra)) return false;
        continue;
      }
      // The key's text stays valid: skipping reads no string into scratch.
      if (!r.read_colon()) return false;
      if (!r.skip_value()) return r.fail_under_key(key.text);
      continue;
    }
    next = k + 1;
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
  if (extra) extra->settle();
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
      return r.fail_invalid_length(r.mode() == Reader::Mode::Config ? k : given, Expected("struct ", wanted));
    }
    if (!record.fields[k].read(r, out)) return r.fail_under_index(k);
    ++given;
  }
  return r.end_array();
}

}  // namespace

bool read_field_map(Reader& r, FieldMap& out) {
  out = FieldMap();
  if (!r.begin_object("a map")) return false;
  bool first = true;
  for (;;) {
    Key key;
    Step step = r.next_key(first, key);
    if (step == Step::Fail) return false;
    if (step == Step::End) break;
    if (!read_kept_entry(r, key, out)) return false;
  }
  out.settle();
  return r.end_object();
}

void write_field_map(std::string& out, const FieldMap& map) {
  out += '{';
  bool first = true;
  for (const FieldMap::Entry& e : map) {
    if (!first) out += ',';
    first = false;
    write_key(out, e.first);
    dump(out, e.second);
  }
  out += '}';
}

void write_record(std::string& out, const RecordView& record, const void* value) {
  out += '{';
  for (std::size_t k = 0; k < record.count; ++k) {
    if (k) out += ',';
    write_key(out, record.fields[k].key);
    record.fields[k].write(out, value);
  }
  if (record.extra.of_const) {
    bool first = record.count == 0;
    for (const FieldMap::Entry& e : *record.extra.of_const(value)) {
      if (!first) out += ',';
      first = false;
      write_key(out, e.first);
      dump(out, e.second);
    }
  }
  out += '}';
}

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
