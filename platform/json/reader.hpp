// Pull reader over JSON text with the error texts and positions our clients
// see: typed scalar reads, objects and arrays entered and left step by step,
// unknown values skipped or kept, and a nesting budget of 128 levels.
//
// Every read skips leading white space (space, tab, line feed, carriage
// return). A failed read returns false and leaves the error in the reader;
// after a failure the reader must not be used further (take the error).
//
// Positions: an error names a byte offset. Syntax errors name the point after
// the offending byte (or the end of the text); type, value, length, missing-
// and duplicate-field errors name the point after the last byte taken. Line
// = 1 + line feeds before the point, column = bytes since the last line feed.
//
// A hand-written record decoder (platform/json/decode.hpp declares records
// without one) walks its object like this:
//
//   if (!r.begin_object(Expected("struct ", "BoxLock"))) return false;
//   bool first = true;
//   for (Key key;;) {
//     Step step = r.next_key(first, key);
//     if (step == Step::Fail) return false;
//     if (step == Step::End) break;
//     if (key.text == "id") {
//       if (id) return r.fail_duplicate_field("id");
//       if (!r.read_colon() || !r.read_string(id.emplace())) return false;
//     } else {
//       std::string name(key.text);  // or keep the view when key.borrowed
//       nlohmann::json value;
//       if (!r.read_colon() || !r.read_value(value)) return false;
//       extra[std::move(name)] = std::move(value);
//     }
//   }
//   if (!id) return r.fail_missing_field("id");
//   return r.end_object();
//
// and a whole text is `decode(r) && r.finish()`, the error being
// r.error().positioned(). Request records add the key path to errors with
// fail_under_key / fail_under_index on the way out of a failed value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform::json {

// Syntax errors are malformed JSON, Eof the text ending too early, Data a
// well-formed value that does not fit what the reader was asked for.
enum class Category { Syntax, Eof, Data };

struct Error {
  Category category = Category::Syntax;
  std::string message;
  std::size_t line = 0;  // 0: not positioned
  std::size_t column = 0;
  // Where inside the value the fault lies, e.g. `texts[0]` or
  // `options.maxDepth`; empty for a fault of the top-level value.
  std::string path;

  bool is_data() const { return category == Category::Data; }
  // "<message> at line L column C" (the bare message when not positioned).
  std::string positioned() const;
  // positioned(), preceded by "<path>: " when there is a path.
  std::string text() const;
};

// A value met where another was wanted, as named in type and value errors.
struct Found {
  enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Sequence, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string_view string;

  static Found null() { return {}; }
  static Found of_bool(bool b) { Found f; f.kind = Kind::Bool; f.boolean = b; return f; }
  static Found of_unsigned(std::uint64_t v) { Found f; f.kind = Kind::Unsigned; f.unsigned_value = v; return f; }
  static Found of_signed(std::int64_t v) { Found f; f.kind = Kind::Signed; f.signed_value = v; return f; }
  static Found of_float(double v) { Found f; f.kind = Kind::Float; f.float_value = v; return f; }
  static Found of_string(std::string_view s) { Found f; f.kind = Kind::String; f.string = s; return f; }
  static Found sequence() { Found f; f.kind = Kind::Sequence; return f; }
  static Found map() { Found f; f.kind = Kind::Map; return f; }
};

// "null", "boolean `true`", "integer `-3`", "floating point `2.0`",
// "string \"a\\n\"", "sequence", "map". A string longer than 128 bytes
// shows its first 128 (cut on a character boundary), then "..." and its
// length: "string \"aaa…a\"...[1048576 bytes]". Variants in
// unknown_variant_message and keys on an error's path are cut the same way.
std::string describe(const Found& found);
// The same for an already parsed value.
Found found_of(const nlohmann::json& value);
// Shortest round-trip text of a double, always with a fraction or exponent:
// 2.0, 0.001, 1e20, 1.5e-7, -0.0, NaN, inf.
std::string format_float(double value);

// What a read wanted, for type errors: a plain text ("a string", "u64") or a
// text in two parts ("struct " and a record name), joined only on error.
struct Expected {
  std::string_view head;
  std::string_view tail;
  Expected(const char* s) : head(s) {}
  Expected(std::string_view s) : head(s) {}
  Expected(std::string_view h, std::string_view t) : head(h), tail(t) {}
  std::string text() const;
};

// "unknown variant `x`, expected one of `a`, `b`, `c`" (or "`a` or `b`").
std::string unknown_variant_message(std::string_view variant, std::span<const std::string_view> names);

// Result of stepping through an object or array.
enum class Step { Item, End, Fail };

// An object key. `borrowed`: the text lies unescaped in the input (it stays
// valid as long as the input); otherwise it was unescaped into the reader's
// scratch buffer and is valid only until the next string is read.
struct Key {
  std::string_view text;
  bool borrowed = true;
};

// A number as the reader met it.
struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  Found found() const;
};

class Reader {
 public:
  static constexpr int kNestingBudget = 128;

  // Request bodies, or configuration files. A configuration reader differs
  // twice: values skipped under unknown keys take no nesting level (they are
  // skipped without recursion), and an array-form record that ends early
  // names, in "invalid length N", the position of the first field it lacks
  // rather than the number of values given.
  enum class Mode { Request, Config };

  explicit Reader(std::string_view input, Mode mode = Mode::Request) : in_(input), mode_(mode) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool failed() const { return failed_; }
  const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }
  std::size_t offset() const { return i_; }
  Mode mode() const { return mode_; }
  std::string_view input() const { return in_; }

  // Skips white space; the next byte (not consumed) or -1 at the end.
  int peek_token();

  // ---- scalars
  bool read_string(std::string& out, Expected expecting = "a string");
  // The string's text: a view into the input when it has no escapes,
  // otherwise into the scratch buffer (valid until the next string read).
  bool read_str(std::string_view& out, Expected expecting = "a string", bool* borrowed = nullptr);
  bool read_bool(bool& out, Expected expecting = "a boolean");
  bool read_number(Number& out, Expected expecting);
  bool read_u64(std::uint64_t& out, Expected expecting = "u64");
  bool read_i64(std::int64_t& out, Expected expecting = "i64");
  bool read_u32(std::uint32_t& out, Expected expecting = "u32");
  bool read_i32(std::int32_t& out, Expected expecting = "i32");
  bool read_u16(std::uint16_t& out, Expected expecting = "u16");
  // The word null is consumed and gives true; anything else is left for the
  // caller's read and gives false. (A word starting with n that is not null
  // fails.)
  bool read_null(bool& is_null);
  // Reads null; anything else is an invalid type expecting `expecting`.
  bool read_unit(Expected expecting = "unit");
  // Reads and throws away one value of any kind (must be well-formed).
  bool skip_value();
  // Reads one value of any kind: objects ordered by key, a repeated key
  // keeping its last value; numbers as unsigned, signed or floating point.
  bool read_value(nlohmann::json& out);
  // A unit enumeration value: a string naming one of `names`, or an object
  // with that one key whose value is null. `index` is the name's position.
  bool read_variant(std::span<const std::string_view> names, std::size_t& index);

  // ---- compound values
  enum class Shape { Object, Array };
  // A record: an object or, where the record allows it, an array of its
  // values. Anything else is an invalid type expecting `expecting`.
  bool begin_record(Shape& shape, Expected expecting);
  bool begin_object(Expected expecting = "a map");
  bool begin_array(Expected expecting = "a sequence");
  // Steps to the next key of the object entered last (`first` starts true
  // and is kept by the caller); the key is read, the colon is not.
  Step next_key(bool& first, Key& key);
  bool read_colon();
  // Steps to the next element of the array entered last.
  Step next_element(bool& first);
  bool end_object();
  bool end_array();
  // After the top-level value: only white space may follow.
  bool finish();

  // ---- errors raised by decoders (category Data)
  // Positioned where the reader stands now.
  bool fail_invalid_type(const Found& found, Expected expecting);
  bool fail_invalid_value(const Found& found, Expected expecting);
  // Inside an object whose field loop stops: the reader first takes the
  // white space and a closing brace that follow (as leaving the object does)
  // and positions the error after them.
  bool fail_missing_field(std::string_view key);
  bool fail_duplicate_field(std::string_view key);
  // Inside an array that ended before a required position; the closing
  // bracket is taken first.
  bool fail_invalid_length(std::size_t length, Expected expecting);

  // ---- error paths: call on the way out of a failed value read
  bool fail_under_key(std::string_view key);
  bool fail_under_index(std::size_t index);

 private:
  enum class Code : unsigned char;

  int parse_whitespace();
  bool syntax(Code code, bool at_peek);
  bool syntax_at(Code code, std::size_t offset);
  bool data(std::string message);
  void place(std::size_t offset);
  bool parse_ident(const char* rest);
  bool peek_invalid_type(Expected expecting);
  bool enter();  // takes a nesting level and the opening byte
  bool begin_container(int open, Expected expecting);
  // Steps over the comma before a member of the container entered last (none
  // before the first) and stands `c` on the member's first character;
  // `close` ends the container, and the codes name an end of input inside it
  // and a missing comma.
  Step next_member(bool& first, int close, Code eof_inside, Code missing_comma, int& c);
  bool parse_integer(bool positive, Number& out);
  bool parse_number(bool positive, std::uint64_t significand, Number& out);
  bool parse_decimal(bool positive, std::uint64_t significand, int exponent_before, double& out);
  bool parse_exponent(bool positive, std::uint64_t significand, int starting_exp, double& out);
  bool parse_long_integer(bool positive, std::uint64_t significand, double& out);
  bool f64_from_parts(bool positive, std::uint64_t significand, int exponent, double& out);
  bool parse_str(std::string_view& out, bool& borrowed, std::string* dst = nullptr);
  bool parse_escape(std::string& dst);
  void decode_escape_run(std::string& dst);
  bool decode_hex_escape(std::uint16_t& out);
  bool ignore_str();
  bool ignore_escape();
  bool ignore_integer();
  bool ignore_decimal();
  bool ignore_exponent();
  bool leave_object_after_error();
  template <class T>
  bool read_int(T& out, Expected expecting);

  std::string_view in_;
  Mode mode_ = Mode::Request;
  std::size_t i_ = 0;
  int depth_left_ = kNestingBudget;
  bool failed_ = false;
  bool path_starts_with_index_ = false;
  std::string scratch_;
  std::string frames_;
  Error error_;
};

}  // namespace platform::json
