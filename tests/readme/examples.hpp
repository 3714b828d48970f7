// The README's shell examples as a test sees them: the ```sh blocks in order,
// the curl commands in them and the reply line that documents each one, and
// the reply shapes those lines give.
//
// A reply line is a shell comment "# → " after a curl command (on its last
// line, or on the next line of its own): an optional HTTP status (200 when
// left out), then a JSON template, then free words. The template is JSON in
// which "…" stands for what the example does not fix:
//   …            as a value: any value      "…"    any text
//   [X,…]        one or more elements, each like X; […] any list
//   {"a":X,…}    at least the key a;        {…}    any object
// A number stands for any number; other values must be equal, and an
// object without "…" must have exactly the keys given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace readme_examples {

struct NamedShape;

// A parsed template (see above).
struct Shape {
  enum class Kind { Any, AnyText, Literal, Number, List, Object };
  Kind kind = Kind::Any;
  nlohmann::json literal;                           // Literal: the value to equal
  std::vector<Shape> items;                         // List: the elements
  bool more = false;                                // List, Object: "…" given
  std::vector<NamedShape> keys;                     // Object: the keys
};

// One key of an object template and the shape of its value.
struct NamedShape {
  std::string name;
  Shape shape;
};

// Reads a template from the start of `text`; `used` gets the number of bytes
// it took. nullopt with `error` set when the text does not start with one.
std::optional<Shape> parse_shape(std::string_view text, std::size_t& used, std::string& error);

// Whether `value` has the shape; `why` names the first difference.
bool matches(const Shape& shape, const nlohmann::json& value, std::string& why);

struct Reply {
  long status = 200;
  std::optional<Shape> shape;  // none: only the status is checked
  std::string text;            // the reply line as written
};

struct Command {
  std::string text;  // the command as pasted (continuation lines included)
  std::string method;
  std::string path;  // the request path, without host and query
  std::optional<Reply> reply;
  std::size_t line = 0;  // README line of its first line
};

struct Block {
  std::size_t line = 0;  // README line of the opening fence
  std::string text;      // the lines between the fences
  bool run = true;       // false after a line "<!-- not run by tests/readme: … -->"
  std::vector<Command> curls;
};

// The ```sh blocks of a README, each with its curl commands. Errors (a curl
// command without a reply line, a reply line that does not parse) are added
// to `errors`.
std::vector<Block> read_blocks(std::string_view readme, std::vector<std::string>& errors);

// Parses a reply line's text (after "# → ").
std::optional<Reply> parse_reply(std::string_view text, std::string& error);

// The request method and path of a curl command, from its text or its words.
void request_of(std::string_view command, std::string& method, std::string& path);
void request_of_words(const std::vector<std::string>& words, std::string& method, std::string& path);

// Whether a request path fits a route pattern ("{name}" is one segment).
bool path_fits(std::string_view pattern, std::string_view path);

}  // namespace readme_examples
