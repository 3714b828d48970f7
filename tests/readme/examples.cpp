/*
 * Reads the shell examples out of a README and decides whether a JSON reply fits the template
 * documented beside a curl command. read_blocks drives the reading: it finds the fences, gathers
 * each curl command with its reply line, and hands them to request_of and parse_reply, whose
 * template part goes through ShapeReader to become a Shape tree. That tree is later walked against
 * a real reply by matches. Problems found in a README are appended to a shared list of errors
 * instead of stopping the walk, so one pass can report several. Much of the work is done on string
 * views into the caller's text, which must stay alive meanwhile.
 */
#include "tests/readme/examples.hpp"

#include <algorithm>
#include <cctype>

namespace readme_examples {
namespace {

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";  // …
constexpr std::string_view kReplyMark = "# \xe2\x86\x92 ";  // "# → "
// Only the start of the marker, so a reason may follow it before the comment closes.
constexpr std::string_view kSkipMark = "<!-- not run by tests/readme";

// Recursive descent over one template: value() picks a branch by the first byte, and list() and
// object() call value() again for what they contain. All of them share pos_, so each must leave it
// just past what it took. An instance serves a single read, since neither pos_ nor error_ is
// reset.
class ShapeReader {
 public:
  explicit ShapeReader(std::string_view text) : text_(text) {}

  // Reads one value and leaves the rest of the text to the caller. Leading blanks count in `used`,
  // trailing ones do not: for ` {"a":1} ok` it is 8. `error` is written only on failure, `used`
  // only on success.
  std::optional<Shape> read(std::size_t& used, std::string& error) {
    skip_space();
    auto shape = value();
    if (!shape) {
      error = error_.empty() ? "no template" : error_;
      error += " at byte " + std::to_string(pos_);
      return std::nullopt;
    }
    used = pos_;
    return shape;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // Blanks before the token are consumed even when the token does not match. pos_ never passes the
  // end of the text, which substr needs in order not to throw; at the very end it yields an empty
  // view and the answer is false.
  bool eat(std::string_view token) {
    skip_space();
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  // Keeps the first message, which is the one nearest the cause, while the failure travels up
  // through the nested calls.
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // A JSON string literal starting at pos_, decoded.
  std::optional<std::string> string_literal() {
    // An escape advances by two bytes, so an escaped quote does not close the string. In `"a\"b"`
    // the scan goes 1, 2, 4, 5 and stops at the last quote. A backslash at the end of the text can
    // carry `end` beyond the size, hence the >= below.
    std::size_t end = pos_ + 1;
    while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
    if (end >= text_.size()) {
      fail("unterminated string");
      return std::nullopt;
    }
    // With exceptions turned off, a bad escape gives a discarded value, which is not a string and
    // so ends in the error branch.
    auto parsed = nlohmann::json::parse(text_.substr(pos_, end + 1 - pos_), nullptr, false);
    if (!parsed.is_string()) {
      fail("bad string");
      return std::nullopt;
    }
    pos_ = end + 1;
    return parsed.get<std::string>();
  }

  std::optional<Shape> value() {
    skip_space();
    if (pos_ >= text_.size()) {
      fail("template ends early");
      return std::nullopt;
    }
    Shape s;
    const char c = text_[pos_];
    // The mark is several bytes long, so it is compared as a whole before the tests on the single
    // byte c.
    if (text_.substr(pos_, kEllipsis.size()) == kEllipsis) {
      pos_ += kEllipsis.size();
      return s;  // Any
    }
    if (c == '"') {
      auto text = string_literal();
      if (!text) return std::nullopt;
      // Compared after decoding and as a whole: "…" alone means any text, while "a…" is a literal
      // that must be equal.
      if (*text == kEllipsis) {
        s.kind = Shape::Kind::AnyText;
      } else {
        s.kind = Shape::Kind::Literal;
        s.literal = *text;
      }
      return s;
    }
    if (c == '[') return list();
    if (c == '{') return object();
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t end = pos_ + 1;
      // Takes every byte that can occur in a number and lets the JSON parser judge the result, so
      // `1-2` is read as one piece and refused. The value itself is dropped, because a Number
      // shape accepts any number.
      while (end < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[end])) || text_[end] == '.' ||
                                    text_[end] == 'e' || text_[end] == 'E' || text_[end] == '+' || text_[end] == '-')) {
        ++end;
      }
      if (nlohmann::json::parse(text_.substr(pos_, end - pos_), nullptr, false).is_discarded()) {
        fail("bad number");
        return std::nullopt;
      }
      pos_ = end;
      s.kind = Shape::Kind::Number;
      return s;
    }
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        s.kind = Shape::Kind::Literal;
        // Parsed to a JSON boolean or null, so that the reply's text "true" does not equal the
        // template's bare true.
        s.literal = nlohmann::json::parse(word);
        return s;
      }
    }
    fail("not a value");
    return std::nullopt;
  }

  std::optional<Shape> list() {
    Shape s;
    s.kind = Shape::Kind::List;
    ++pos_;  // [
    // No items and `more` unset: this shape fits only an empty list.
    if (eat("]")) return s;
    for (;;) {
      // Where an element may start, "…" is the mark for more elements and not an element of its
      // own. `[1,…]` gives one item with `more` set, `[…]` gives none with `more` set, and `[…,1]`
      // is an error.
      if (eat(kEllipsis)) {
        s.more = true;
        if (!eat("]")) {
          fail("\xe2\x80\xa6 must end a list");
          return std::nullopt;
        }
        return s;
      }
      auto item = value();
      if (!item) return std::nullopt;
      s.items.push_back(std::move(*item));
      if (eat("]")) return s;
      if (!eat(",")) {
        fail("expected , or ] in a list");
        return std::nullopt;
      }
    }
  }

  std::optional<Shape> object() {
    Shape s;
    s.kind = Shape::Kind::Object;
    ++pos_;  // {
    if (eat("}")) return s;
    for (;;) {
      // Unlike in a list, the mark may stand anywhere among the keys: `{…,"a":1}` reads the same
      // as `{"a":1,…}`.
      if (eat(kEllipsis)) {
        s.more = true;
      } else {
        skip_space();
        // string_literal() takes the byte at pos_ for an opening quote without looking, so it has
        // to be checked here. This also refuses a comma just before the closing brace.
        if (pos_ >= text_.size() || text_[pos_] != '"') {
          fail("expected a key");
          return std::nullopt;
        }
        auto key = string_literal();
        if (!key) return std::nullopt;
        if (!eat(":")) {
          fail("expected : after a key");
          return std::nullopt;
        }
        auto item = value();
        if (!item) return std::nullopt;
        // A key given twice is kept twice, and the reply's value must then fit both shapes.
        s.keys.push_back(NamedShape{std::move(*key), std::move(*item)});
      }
      if (eat("}")) return s;
      if (!eat(",")) {
        fail("expected , or } in an object");
        return std::nullopt;
      }
    }
  }

  std::string_view text_;
  // Next byte to read. After a failure it stays where reading stopped, and read() puts it in the
  // message.
  std::size_t pos_ = 0;
  std::string error_;
};

// Always returns false, so that a test can be written as `condition || differ(...)`. An empty
// `where` is the root of the reply.
bool differ(std::string& why, std::string where, std::string what) {
  why = (where.empty() ? std::string("the reply") : where) + ": " + what;
  return false;
}

// Recurses with `where` growing into a path such as `.items[2].id`, and returns at the first
// difference. `why` is written only when the result is false.
bool match_at(const Shape& shape, const nlohmann::json& value, const std::string& where, std::string& why) {
  switch (shape.kind) {
    case Shape::Kind::Any:
      return true;
    case Shape::Kind::AnyText:
      return value.is_string() || differ(why, where, "expected text, got " + value.dump());
    case Shape::Kind::Number:
      return value.is_number() || differ(why, where, "expected a number, got " + value.dump());
    case Shape::Kind::Literal:
      return value == shape.literal || differ(why, where, "expected " + shape.literal.dump() + ", got " + value.dump());
    case Shape::Kind::List: {
      if (!value.is_array()) return differ(why, where, "expected a list, got " + value.dump().substr(0, 200));
      // Must come before the loop below, where `shape.items.size() - 1` would wrap around for an
      // empty list of items.
      if (shape.items.empty()) return shape.more || value.empty() || differ(why, where, "expected an empty list");
      // With `more` set the item count is a minimum, so `[X,…]` does not fit an empty list.
      if (value.size() < shape.items.size() || (!shape.more && value.size() != shape.items.size())) {
        return differ(why, where,
                      "expected " + std::string(shape.more ? "at least " : "") + std::to_string(shape.items.size()) +
                          " elements, got " + std::to_string(value.size()));
      }
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Elements beyond the last item are held to that last item. With `[1,"…",…]` against four
        // elements, element 0 must be a number, and elements 1 to 3 use index min(i, 1) and must
        // be text.
        const Shape& item = shape.items[std::min(i, shape.items.size() - 1)];
        if (!match_at(item, value[i], where + "[" + std::to_string(i) + "]", why)) return false;
      }
      return true;
    }
    case Shape::Kind::Object: {
      if (!value.is_object()) return differ(why, where, "expected an object, got " + value.dump().substr(0, 200));
      for (const auto& [key, item] : shape.keys) {
        // The key has to be present even when its shape is Any; `{"a":…}` does not fit `{}`.
        auto it = value.find(key);
        if (it == value.end()) return differ(why, where, "no key \"" + key + "\" in " + value.dump().substr(0, 300));
        if (!match_at(item, *it, where + "." + key, why)) return false;
      }
      if (!shape.more) {
        for (const auto& [key, item] : value.items()) {
          bool known = false;
          for (const auto& named : shape.keys) known = known || named.name == key;
          if (!known) return differ(why, where, "unexpected key \"" + key + "\"");
        }
      }
      return true;
    }
  }
  return false;
}

// A carriage return is dropped at the end too, so fences and marks are still recognised in a file
// with CRLF line ends.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Element i is line i + 1 of the text, which the line numbers in the errors depend on. Blank lines
// are kept for that reason, while a final newline adds no extra line: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Shell words of a command, quotes removed (enough for the README's curls).
std::vector<std::string> words_of(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word` being empty, so that a quoted empty argument such as `-d ''` still
  // counts as a word.
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    // Inside quotes everything up to the same quote is literal, newlines and # included, so a
    // request body spread over several lines stays one word.
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\' && i + 1 < command.size() && command[i + 1] == '\n') {
      // Backslash and newline both vanish without ending the word, which joins continued lines.
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '#' && !in_word) {
      // Drops all that is left of the command, such as a reply mark on its last line. A # within a
      // word, as in a URL, is kept.
      break;  // a comment
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// A block that builds with `cmake --build` must build every program of the
// build tree it runs (a line starting "build…/…/name").
void check_built_programs(const Block& block, std::vector<std::string>& errors) {
  std::vector<std::string> targets;
  bool builds = false;
  const auto lines = lines_of(block.text);
  for (std::string_view line : lines) {
    const auto words = words_of(line);
    if (words.size() >= 2 && words[0] == "cmake" && words[1] == "--build") {
      builds = true;
      bool in_targets = false;
      // Collects the words after --target up to the next option. `cmake --build build --target a b
      // -j 4` gives a and b; -j ends the list, so 4 is not taken.
      for (const std::string& w : words) {
        if (w == "--target") {
          in_targets = true;
        } else if (in_targets && !w.empty() && w[0] != '-') {
          targets.push_back(w);
        } else {
          in_targets = false;
        }
      }
    }
  }
  // Blocks without a build step are not checked. One that builds without --target has an empty
  // list, so each build tree program it runs is reported.
  if (!builds) return;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto words = words_of(lines[i]);
    if (words.empty() || words[0].rfind("build", 0) != 0 || words[0].find('/') == std::string::npos) continue;
    const std::string program = words[0].substr(words[0].rfind('/') + 1);
    if (std::find(targets.begin(), targets.end(), program) == targets.end()) {
      // block.line is the fence, so the text line with index 0 is one further down.
      errors.push_back("README line " + std::to_string(block.line + 1 + i) + ": runs " + program +
                       ", which its block does not build");
    }
  }
}

// The shell variable a line of a block sets at its start ("NAME=…",
// "export NAME=…"), empty when it sets none.
std::string_view variable_set(std::string_view line) {
  line = trim(line);
  if (line.rfind("export ", 0) == 0) line = trim(line.substr(7));
  std::size_t n = 0;
  while (n < line.size() && (std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_')) ++n;
  // The length tests come first, so that line[n] and line[0] are read only when they exist. A name
  // may not start with a digit.
  if (n == 0 || n == line.size() || line[n] != '=' || std::isdigit(static_cast<unsigned char>(line[0]))) return {};
  return line.substr(0, n);
}

// The end word of a here-document a line starts ("<<'EOF'", "<<EOF"), empty
// when it starts none.
std::string_view here_document_end(std::string_view line) {
  const std::size_t at = line.find("<<");
  if (at == std::string_view::npos) return {};
  std::string_view word = line.substr(at + 2);
  if (!word.empty() && (word[0] == '\'' || word[0] == '"')) word.remove_prefix(1);
  std::size_t n = 0;
  while (n < word.size() && (std::isalnum(static_cast<unsigned char>(word[n])) || word[n] == '_')) ++n;
  // Empty unless a name character follows directly, so a here-string (`<<<`) is not taken for a
  // here-document.
  return word.substr(0, n);
}

// The examples are pasted into one shell and may be run again in any order
// once their servers are up: a variable one block sets (a server's nonce,
// its headers) must not be set again by a later block, or an earlier
// example run again would reach its server with another's values.
void check_variables_stay_their_own(const std::vector<Block>& blocks, std::vector<std::string>& errors) {
  std::vector<std::pair<std::string, std::size_t>> first_set;  // name, README line
  for (const Block& block : blocks) {
    if (!block.run) continue;
    const auto lines = lines_of(block.text);
    // Names this block has already set; setting one again within the same block is allowed.
    std::vector<std::string_view> in_block;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Lines of a here-document are data, and a NAME=… among them sets no shell variable. The
      // inner loop stops just before the end word, the next step lands on it and the for loop
      // moves past it. Without an end word the rest of the block is skipped.
      if (const std::string_view end = here_document_end(lines[i]); !end.empty()) {
        while (i + 1 < lines.size() && trim(lines[i + 1]) != end) ++i;
        ++i;
        continue;
      }
      const std::string_view name = variable_set(lines[i]);
      if (name.empty() || std::find(in_block.begin(), in_block.end(), name) != in_block.end()) continue;
      in_block.push_back(name);
      const std::size_t line = block.line + 1 + i;
      const auto earlier =
          std::find_if(first_set.begin(), first_set.end(), [&](const auto& f) { return f.first == name; });
      if (earlier == first_set.end()) {
        // Only the first setting is stored, so each later block that repeats the name is reported
        // against that same line.
        first_set.emplace_back(std::string(name), line);
      } else {
        errors.push_back("README line " + std::to_string(line) + ": sets " + std::string(name) +
                         " again (an earlier block set it, line " + std::to_string(earlier->second) +
                         "): give each server's values names of their own");
      }
    }
  }
}

}  // namespace

std::optional<Shape> parse_shape(std::string_view text, std::size_t& used, std::string& error) {
  return ShapeReader(text).read(used, error);
}

bool matches(const Shape& shape, const nlohmann::json& value, std::string& why) {
  return match_at(shape, value, "", why);
}

std::optional<Reply> parse_reply(std::string_view text, std::string& error) {
  Reply reply;
  reply.text = std::string(text);
  text = trim(text);
  // Three digits count as a status only when a blank or the end follows; `2000 rows` leaves the
  // default status in place. Exactly three digits also keep stol from throwing.
  if (text.size() >= 3 && std::isdigit(static_cast<unsigned char>(text[0])) &&
      std::isdigit(static_cast<unsigned char>(text[1])) && std::isdigit(static_cast<unsigned char>(text[2])) &&
      (text.size() == 3 || text[3] == ' ')) {
    reply.status = std::stol(std::string(text.substr(0, 3)));
    text = trim(text.substr(3));
  }
  // Text that does not open with a brace or bracket is free words and leaves the shape unset. What
  // follows a template is ignored: `404 {"error":"…"} not found` gives status 404 and the object's
  // shape.
  if (!text.empty() && (text.front() == '{' || text.front() == '[')) {
    std::size_t used = 0;
    reply.shape = parse_shape(text, used, error);
    if (!reply.shape) return std::nullopt;
  }
  return reply;
}

void request_of(std::string_view command, std::string& method, std::string& path) {
  request_of_words(words_of(command), method, path);
}

// Plain characters must be equal, and a placeholder takes everything up to the next slash or the
// end. For `/items/{id}/x` and `/items/42/x` it takes `42`, after which `/x` meets `/x`. An empty
// segment never fits, and both sides must run out together.
bool path_fits(std::string_view pattern, std::string_view path) {
  while (!pattern.empty() && !path.empty()) {
    if (pattern.front() == '{') {
      const std::size_t close = pattern.find('}');
      const std::size_t slash = path.find('/');
      const std::string_view segment = path.substr(0, slash);
      if (close == std::string_view::npos || segment.empty()) return false;
      pattern.remove_prefix(close + 1);
      path.remove_prefix(segment.size());
      continue;
    }
    if (pattern.front() != path.front()) return false;
    pattern.remove_prefix(1);
    path.remove_prefix(1);
  }
  return pattern.empty() && path.empty();
}

void request_of_words(const std::vector<std::string>& words, std::string& method, std::string& path) {
  method.clear();
  path.clear();
  bool has_data = false;
  bool head = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if ((w == "-X" || w == "--request") && i + 1 < words.size()) {
      method = words[++i];
    } else if (w == "-d" || w == "--data" || w == "--data-binary" || w == "--data-raw" || w == "--json") {
      has_data = true;
      // Steps over the option's value, so a URL used as data is not mistaken for the request's
      // own.
      ++i;
    } else if (w == "-I" || w == "--head") {
      head = true;
    } else if (w.rfind("http://", 0) == 0 || w.rfind("https://", 0) == 0) {
      // Searches after the `//` so that the first slash found begins the path. A URL without one
      // gets "/", and a query is cut off: `/v1/a?x=1` becomes `/v1/a`.
      std::size_t slash = w.find('/', w.find("//") + 2);
      std::string rest = slash == std::string::npos ? "/" : w.substr(slash);
      path = rest.substr(0, rest.find('?'));
    }
  }
  // Decided after all words are seen, as the options may come in any order. An explicit method
  // wins, then a head request, then data, which implies POST.
  if (method.empty()) method = head ? "HEAD" : has_data ? "POST" : "GET";
}

std::vector<Block> read_blocks(std::string_view readme, std::vector<std::string>& errors) {
  std::vector<Block> blocks;
  const auto lines = lines_of(readme);
  // The nearest line with text before a fence, where the skip marker is looked for. Blank lines do
  // not replace it, and it is cleared after each block so that a marker applies to one block only.
  std::string_view last_text_line;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i]);
    if (line.rfind("```", 0) != 0) {
      if (!line.empty()) last_text_line = line;
      continue;
    }
    const bool shell = line == "```sh";
    // Finds the closing fence for blocks of every language, so that their contents are never read
    // as README text. An unclosed block runs to the end of the file.
    std::size_t end = i + 1;
    while (end < lines.size() && trim(lines[end]) != "```") ++end;
    if (shell) {
      Block block;
      block.line = i + 1;
      block.run = last_text_line.rfind(kSkipMark, 0) != 0;
      for (std::size_t k = i + 1; k < end; ++k) {
        block.text += lines[k];
        block.text += '\n';
      }
      // The curl commands and their reply lines.
      for (std::size_t k = i + 1; k < end; ++k) {
        if (trim(lines[k]).rfind("curl ", 0) != 0) continue;
        Command command;
        command.line = k + 1;
        std::size_t last = k;
        command.text = std::string(lines[k]);
        // Follows trailing backslashes without leaving the block. The test for an empty line
        // protects back().
        while (!trim(lines[last]).empty() && trim(lines[last]).back() == '\\' && last + 1 < end) {
          ++last;
          command.text += "\n";
          command.text += lines[last];
        }
        std::string_view reply_text;
        const std::size_t inline_mark = lines[last].find(kReplyMark);
        if (inline_mark != std::string_view::npos) {
          reply_text = lines[last].substr(inline_mark + kReplyMark.size());
        } else if (last + 1 < end && trim(lines[last + 1]).rfind(kReplyMark, 0) == 0) {
          reply_text = trim(lines[last + 1]).substr(kReplyMark.size());
        }
        request_of(command.text, command.method, command.path);
        // The command is still added to the block without a reply, so the commands after it are
        // read as usual.
        if (reply_text.empty()) {
          errors.push_back("README line " + std::to_string(command.line) + ": a curl command without a reply line");
        } else {
          std::string error;
          command.reply = parse_reply(reply_text, error);
          if (!command.reply) {
            errors.push_back("README line " + std::to_string(command.line) + ": reply line: " + error);
          }
        }
        block.curls.push_back(std::move(command));
        k = last;
      }
      // Has to run before the block is moved into the list on the next line.
      check_built_programs(block, errors);
      blocks.push_back(std::move(block));
    }
    i = end;
    last_text_line = {};
  }
  // Compares blocks with one another, so it waits until the last one has been read.
  check_variables_stay_their_own(blocks, errors);
  return blocks;
}

}  // namespace readme_examples
