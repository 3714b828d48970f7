/*
 * Reads the numbering and style parts of a WordprocessingML document into lookup tables and turns
 * list positions into label text such as "2.3 ". Both parse functions pull tags from one streaming
 * reader, keep the element being built in local optionals, and store it in the result when its
 * closing tag arrives. Lookups then go from a number id through its instance to the shared
 * abstract definition and its levels, or up the chain of base styles. Rendering combines those
 * definitions with the running counters, which a caller advances separately, and passes each
 * counter value to the number formatters at the end.
 */
#include "list-number-formats/numbering.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

#include "platform/text/ascii.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"

namespace list_number_formats::numbering {

namespace {

// ---------------------------------------------------------------------------
// UTF-8 helpers

// Decodes one character; returns false on an invalid sequence (len = 1 then).
using platform::text::append_utf8;
using platform::text::decode_utf8;


// ---------------------------------------------------------------------------
// Streaming XML reader: start, empty-element and end tags over an in-memory text.
// End tags must match the innermost open start tag; reaching the end of the text
// with elements still open is not an error. Nothing is expanded.

struct Attribute {
  // Both views point into the reader's text, so an attribute must not outlive that text.
  std::string_view name;
  std::string_view value;  // raw, as written between the quotes
};

// Keeps only views of the text, which must outlive the reader and every name or raw value taken
// from it. The caller calls next() in a loop and looks at name() and the attributes before the
// following call, which overwrites them.
class TagReader {
 public:
  // An Empty tag is never followed by an End, because it is not put on the stack of open elements.
  // Callers have to do their closing work for it themselves.
  enum class Kind { Start, Empty, End, Eof, Error };

  explicit TagReader(std::string_view text) : text_(text) {}

  // Character data between tags is passed over by jumping to the next '<'. On an error the
  // position stays before the offending markup, so a further call reports the same error again.
  Kind next() {
    for (;;) {
      std::size_t lt = text_.find('<', pos_);
      if (lt == std::string_view::npos) {
        pos_ = text_.size();
        return Kind::Eof;
      }
      std::string_view rest = text_.substr(lt);
      if (rest.starts_with("<?")) {
        if (!skip_to(lt + 2, "?>", "unclosed processing instruction or declaration", lt)) return Kind::Error;
        continue;
      }
      // Comments and CDATA sections also begin with "<!", so both tests have to come before the
      // general declaration test below. The search starts after the opening four characters, so
      // that "<!-->" does not count as a closed comment.
      if (rest.starts_with("<!--")) {
        if (!skip_to(lt + 4, "-->", "unclosed comment", lt)) return Kind::Error;
        continue;
      }
      if (rest.starts_with("<![CDATA[")) {
        // Text that looks like tags inside a CDATA section is passed over with it and never
        // reported.
        if (!skip_to(lt + 9, "]]>", "unclosed CDATA section", lt)) return Kind::Error;
        continue;
      }
      if (rest.starts_with("<!")) {
        if (!skip_declaration(lt)) return Kind::Error;
        continue;
      }
      if (rest.starts_with("</")) {
        std::size_t gt = text_.find('>', lt + 2);
        if (gt == std::string_view::npos) return fail("unclosed end tag", lt);
        // Trailing white space is cut from the name, so "</w:lvl >" closes "w:lvl". White space
        // before the name is kept and makes the match fail.
        std::string_view name = text_.substr(lt + 2, gt - lt - 2);
        while (!name.empty() && is_xml_space(name.back())) name.remove_suffix(1);
        name_ = name;
        if (open_.empty()) return fail("unexpected end tag </" + std::string(name) + ">", lt);
        if (open_.back() != name) {
          return fail("expected </" + std::string(open_.back()) + ">, found </" +
                          std::string(name) + ">",
                      lt);
        }
        open_.pop_back();
        pos_ = gt + 1;
        return Kind::End;
      }
      // Start or empty-element tag; '>' inside quoted values does not end it.
      std::size_t i = lt + 1;
      // Holds the quote character that opened the current value, or 0 outside a value. In <a
      // b="x>y"> the first '>' is therefore skipped, and an apostrophe inside double quotes does
      // not close them.
      char quote = 0;
      for (; i < text_.size(); ++i) {
        char c = text_[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (i >= text_.size()) return fail("unclosed tag", lt);
      std::string_view inner = text_.substr(lt + 1, i - lt - 1);
      // The slash is removed before the name is split off; otherwise <w:pPr/> would give the name
      // "w:pPr/".
      bool empty = !inner.empty() && inner.back() == '/';
      if (empty) inner.remove_suffix(1);
      std::size_t n = 0;
      while (n < inner.size() && !is_xml_space(inner[n])) ++n;
      name_ = inner.substr(0, n);
      // Attributes stay unparsed until someone asks for them. An end tag does not clear this view,
      // so attributes are meaningful only after Start or Empty.
      attrs_ = inner.substr(n);
      if (name_.empty()) return fail("element without a name", lt);
      pos_ = i + 1;
      if (empty) return Kind::Empty;
      open_.push_back(name_);
      return Kind::Start;
    }
  }

  std::string_view name() const { return name_; }
  const std::string& error() const { return error_; }

  // Attributes of the current tag, in order; a repeated name is skipped, and a
  // syntax error ends the list.
  std::vector<Attribute> attributes() const {
    // Parses the list anew on each call. Attributes read before a syntax error are kept: in a="1"
    // b=2 c="3" the unquoted value stops the loop and only a is returned.
    std::vector<Attribute> out;
    std::string_view s = attrs_;
    std::size_t i = 0;
    for (;;) {
      while (i < s.size() && is_xml_space(s[i])) ++i;
      if (i >= s.size()) break;
      std::size_t ns = i;
      while (i < s.size() && !is_xml_space(s[i]) && s[i] != '=') ++i;
      std::string_view name = s.substr(ns, i - ns);
      while (i < s.size() && is_xml_space(s[i])) ++i;
      if (i >= s.size() || s[i] != '=' || name.empty()) break;
      ++i;
      while (i < s.size() && is_xml_space(s[i])) ++i;
      if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) break;
      char q = s[i++];
      std::size_t close = s.find(q, i);
      if (close == std::string_view::npos) break;
      std::string_view value = s.substr(i, close - i);
      i = close + 1;
      // The first occurrence wins. The linear search is over the attributes of a single tag.
      bool repeated = std::any_of(out.begin(), out.end(), [&](const Attribute& a) { return a.name == name; });
      if (!repeated) out.push_back({name, value});
    }
    return out;
  }

  // The raw value of the first attribute named `qname`.
  std::optional<std::string_view> raw_attribute(std::string_view qname) const {
    for (const auto& a : attributes()) {
      if (a.name == qname) return a.value;
    }
    return std::nullopt;
  }

  // Returns an owned string, which may be kept after the reader and its text are gone, unlike the
  // view from raw_attribute.
  std::optional<std::string> attribute(std::string_view qname) const {
    auto v = raw_attribute(qname);
    if (!v) return std::nullopt;
    return platform::text::lossy_utf8_per_byte(*v);
  }

 private:
  static bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Finds the position by counting from the start of the text, work that is done only on failure.
  // Line and column start at 1, and the column counts bytes, so a three-byte character moves it by
  // three.
  Kind fail(std::string what, std::size_t at) {
    std::size_t line = 1, col = 1;
    for (std::size_t k = 0; k < at && k < text_.size(); ++k) {
      if (text_[k] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    error_ = what + " at line " + std::to_string(line) + ", column " + std::to_string(col);
    return Kind::Error;
  }

  // Moves the position just past `end`, searching from `from`. On failure it records the error at
  // `at`, the start of the construct, and leaves the position alone.
  bool skip_to(std::size_t from, std::string_view end, const char* what, std::size_t at) {
    std::size_t e = text_.find(end, from);
    if (e == std::string_view::npos) {
      fail(what, at);
      return false;
    }
    pos_ = e + end.size();
    return true;
  }

  // <!DOCTYPE ...> and similar declarations, with an internal subset in brackets.
  bool skip_declaration(std::size_t lt) {
    // Counts open brackets, so that in <!DOCTYPE a [<!ENTITY b "c">]> the first '>' at depth 1
    // does not end the declaration. A stray ']' cannot take the depth below zero.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = lt + 2; i < text_.size(); ++i) {
      char c = text_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        if (depth > 0) --depth;
      } else if (c == '>' && depth == 0) {
        pos_ = i + 1;
        return true;
      }
    }
    fail("unclosed declaration", lt);
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // Names of the elements still open, innermost last. Only Start pushes and only a matching end
  // tag pops.
  std::vector<std::string_view> open_;
  std::string_view name_;
  std::string_view attrs_;
  std::string error_;
};

// All attributes of a w:ind element read into an indent; absent when none reads.
std::optional<Indent> read_indent_attributes(const TagReader& r) {
  Indent in;
  // Set once a known attribute with a readable number has been seen. Callers assign only a present
  // result, so a w:ind with nothing usable does not overwrite an indent read earlier.
  bool any = false;
  for (const auto& a : r.attributes()) {
    // A value that is not valid UTF-8 or not a 32-bit integer skips just that attribute; the
    // others still count.
    if (!platform::text::is_valid_utf8(a.value)) continue;
    auto v = platform::text::parse_int32(platform::text::trim_white_space(a.value));
    if (!v) continue;
    std::string_view name = a.name;
    // The prefix is optional, so "w:left" and "left" are treated alike.
    if (name.starts_with("w:")) name.remove_prefix(2);
    auto set_special = [&](SpecialIndentKind kind, bool chars) {
      // First-line and hanging indents exclude each other, so a change of kind drops both stored
      // parts. hanging="400" followed by hangingChars="100" keeps both numbers, while
      // firstLine="200" followed by hanging="400" leaves only the hanging 400.
      if (!in.special || in.special->kind != kind) in.special = SpecialIndent{kind, {}, {}};
      (chars ? in.special->chars : in.special->value) = *v;
    };
    // Old and new names for one side share a field, so if both are present the one written later
    // wins.
    if (name == "start" || name == "left") {
      in.start = v;
    } else if (name == "startChars" || name == "leftChars" || name == "indentChars") {
      in.start_chars = v;
    } else if (name == "end" || name == "right") {
      in.end = v;
    } else if (name == "endChars" || name == "rightChars") {
      in.end_chars = v;
    } else if (name == "hanging") {
      set_special(SpecialIndentKind::Hanging, false);
    } else if (name == "hangingChars") {
      set_special(SpecialIndentKind::Hanging, true);
    } else if (name == "firstLine") {
      set_special(SpecialIndentKind::FirstLine, false);
    } else if (name == "firstLineChars") {
      set_special(SpecialIndentKind::FirstLine, true);
    } else {
      // Skips the flag below, so an element with only unknown attributes reads as absent.
      continue;
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return in;
}

}  // namespace

// A decimal attribute value as a signed 32-bit number (optional sign).
NumberFormat number_format_from_name(std::string_view n) {
  // Built once, on first use. The match is exact and case-sensitive, and an unknown name becomes
  // Other, which format_number writes as a plain decimal.
  static const std::unordered_map<std::string_view, NumberFormat> kNames = {
      {"none", NumberFormat::None},
      {"decimal", NumberFormat::Decimal},
      {"decimalZero", NumberFormat::DecimalZero},
      {"decimalFullWidth", NumberFormat::DecimalFullWidth},
      {"decimalFullWidth2", NumberFormat::DecimalFullWidth},
      {"decimalHalfWidth", NumberFormat::DecimalHalfWidth},
      {"decimalEnclosedCircle", NumberFormat::DecimalEnclosedCircle},
      {"upperRoman", NumberFormat::UpperRoman},
      {"lowerRoman", NumberFormat::LowerRoman},
      {"upperLetter", NumberFormat::UpperLetter},
      {"lowerLetter", NumberFormat::LowerLetter},
      {"ordinal", NumberFormat::Ordinal},
      {"cardinalText", NumberFormat::CardinalText},
      {"ordinalText", NumberFormat::OrdinalText},
      {"hex", NumberFormat::Hex},
      {"chicago", NumberFormat::Chicago},
      {"ideographDigital", NumberFormat::IdeographDigital},
      {"japaneseCounting", NumberFormat::JapaneseCounting},
      {"japaneseDigitalTenThousand", NumberFormat::JapaneseDigitalTenThousand},
      {"japaneseLegal", NumberFormat::JapaneseLegal},
      {"aiueo", NumberFormat::Aiueo},
      {"aiueoFullWidth", NumberFormat::AiueoFullWidth},
      {"iroha", NumberFormat::Iroha},
      {"irohaFullWidth", NumberFormat::IrohaFullWidth},
      {"bullet", NumberFormat::Bullet},
  };
  auto it = kNames.find(n);
  return it == kNames.end() ? NumberFormat::Other : it->second;
}

// ---------------------------------------------------------------------------
// Numbering definitions

ParseOutcome<NumberingDefinitions> NumberingDefinitions::parse(std::string_view text) {
  // The optionals below hold the elements currently open. They move into `defs` only on the
  // closing tag, so a definition still open when the text ends is not stored.
  NumberingDefinitions defs;
  TagReader r(text);
  std::optional<std::pair<std::string, AbstractNumbering>> abstract;
  std::optional<std::pair<std::string, NumberingInstance>> instance;
  std::optional<std::pair<std::uint32_t, LevelDefinition>> level;
  // True only inside the w:pPr of a level, which is where a w:ind belongs to that level.
  bool level_props = false;
  std::optional<std::uint32_t> override_level;

  auto end_handler = [&](std::string_view n) {
    if (n == "w:abstractNum") {
      if (abstract) {
        // A repeated id replaces the earlier definition whole; nothing is merged.
        defs.abstract_nums[std::move(abstract->first)] = std::move(abstract->second);
        abstract.reset();
      }
    } else if (n == "w:num") {
      if (instance) {
        // An instance that names no abstract definition has nothing to look levels up in, so it is
        // dropped.
        if (!instance->second.abstract_num_id.empty()) {
          defs.instances[std::move(instance->first)] = std::move(instance->second);
        }
        instance.reset();
      }
    } else if (n == "w:lvlOverride") {
      override_level.reset();
    } else if (n == "w:lvl") {
      if (level) {
        // A level closed while no w:abstractNum is open is discarded. Within one definition, a
        // later level with the same index replaces the earlier one.
        if (abstract) abstract->second.levels[level->first] = std::move(level->second);
        level.reset();
      }
      level_props = false;
    } else if (n == "w:pPr") {
      level_props = false;
    }
  };
  // Handlers shared by start and empty-element tags.
  auto content_handler = [&](std::string_view n) {
    // Here w:abstractNumId is a child element of w:num. The attribute of the same name on
    // w:abstractNum is read in the main loop.
    if (n == "w:abstractNumId") {
      if (instance) {
        if (auto v = r.attribute("w:val")) instance->second.abstract_num_id = std::move(*v);
      }
    } else if (n == "w:startOverride") {
      if (instance && override_level) {
        if (auto v = r.attribute("w:val")) {
          // An unreadable number is stored as an empty entry. start_value and has_start_override
          // both treat such an entry as no override.
          instance->second.start_overrides[*override_level] = platform::text::parse_uint32(*v);
        }
      }
    } else if (n == "w:lvlText") {
      // Left absent when the attribute is missing, which differs from an empty text: rendering
      // replaces only an absent one with "%1.".
      if (level) level->second.level_text = r.attribute("w:val");
    } else if (n == "w:numFmt") {
      if (level) {
        if (auto v = r.attribute("w:val")) level->second.format = number_format_from_name(*v);
      }
    } else if (n == "w:start") {
      if (level) {
        if (auto v = r.attribute("w:val")) level->second.start = platform::text::parse_uint32(*v);
      }
    } else if (n == "w:suff") {
      if (level) level->second.suffix = r.attribute("w:val");
    } else if (n == "w:ind") {
      if (level_props && level) {
        if (auto in = read_indent_attributes(r)) level->second.indent = std::move(in);
      }
    }
  };

  for (;;) {
    TagReader::Kind k = r.next();
    if (k == TagReader::Kind::Eof) break;
    if (k == TagReader::Kind::Error) {
      // An error anywhere gives up the whole result, including definitions already completed.
      return platform::Failure(std::string("numbering.xml の解析に失敗しました: ") + r.error());
    }
    std::string_view n = r.name();
    if (k == TagReader::Kind::End) {
      end_handler(n);
      continue;
    }
    const bool start = k == TagReader::Kind::Start;
    if (n == "w:abstractNum") {
      if (start) {
        // Without an id nothing is opened, so the levels inside such an element are dropped when
        // they close.
        if (auto id = r.attribute("w:abstractNumId")) abstract.emplace(std::move(*id), AbstractNumbering{});
      }
    } else if (n == "w:num") {
      if (start) {
        if (auto id = r.attribute("w:numId")) instance.emplace(std::move(*id), NumberingInstance{});
      }
    } else if (n == "w:lvlOverride") {
      if (start) {
        if (auto v = r.attribute("w:ilvl")) {
          if (auto l = platform::text::parse_uint32(*v)) override_level = l;
        }
      } else {
        override_level.reset();
      }
    } else if (n == "w:lvl") {
      if (start) {
        if (auto v = r.attribute("w:ilvl")) {
          // A level whose index is missing or unreadable is not opened, and the handlers for its
          // children then do nothing.
          if (auto l = platform::text::parse_uint32(*v)) level.emplace(*l, LevelDefinition{});
        }
      }
    } else if (n == "w:pPr") {
      // An opening w:pPr turns the flag on inside a level and leaves it as it was elsewhere. An
      // empty one turns it off, since it closes at once.
      level_props = start && level.has_value() ? true : (start ? level_props : false);
    } else {
      content_handler(n);
    }
    // The reader sends no End for an empty element, so its closing work is done here.
    if (!start) end_handler(n);
  }
  return defs;
}

// The pointer refers into the map and belongs to these definitions. Null means the id is unknown.
const NumberingInstance* NumberingDefinitions::instance(std::string_view num_id) const {
  auto it = instances.find(std::string(num_id));
  return it == instances.end() ? nullptr : &it->second;
}

// Takes two steps: the number id gives an instance, whose abstract id gives the definition that
// holds the levels. A break at any step gives null, including an instance whose abstract
// definition does not exist.
const LevelDefinition* NumberingDefinitions::level(std::string_view num_id,
                                                   std::uint32_t lvl) const {
  const NumberingInstance* inst = instance(num_id);
  if (inst == nullptr) return nullptr;
  auto a = abstract_nums.find(inst->abstract_num_id);
  if (a == abstract_nums.end()) return nullptr;
  auto l = a->second.levels.find(lvl);
  return l == a->second.levels.end() ? nullptr : &l->second;
}

// An unknown level and a level without an indent both come back as absent, so a caller cannot tell
// them apart here.
std::optional<Indent> NumberingDefinitions::level_indent(std::string_view num_id,
                                                         std::uint32_t lvl) const {
  const LevelDefinition* l = level(num_id, lvl);
  if (l == nullptr) return std::nullopt;
  return l->indent;
}

// The instance's own override comes first and the level's w:start second. The override is checked
// before the level is looked up, so it applies even if the abstract definition lacks that level.
std::optional<std::uint32_t> NumberingDefinitions::start_value(std::string_view num_id,
                                                               std::uint32_t lvl) const {
  const NumberingInstance* inst = instance(num_id);
  if (inst == nullptr) return std::nullopt;
  auto o = inst->start_overrides.find(lvl);
  if (o != inst->start_overrides.end() && o->second) return o->second;
  const LevelDefinition* l = level(num_id, lvl);
  if (l == nullptr) return std::nullopt;
  return l->start;
}

// Uses the same test as start_value, so true means that start_value returns the override.
bool NumberingDefinitions::has_start_override(std::string_view num_id, std::uint32_t lvl) const {
  const NumberingInstance* inst = instance(num_id);
  if (inst == nullptr) return false;
  auto o = inst->start_overrides.find(lvl);
  return o != inst->start_overrides.end() && o->second.has_value();
}

// The view points into the stored instance and is valid only as long as it. Whether the abstract
// definition exists is not checked.
std::optional<std::string_view> NumberingDefinitions::abstract_id(std::string_view num_id) const {
  const NumberingInstance* inst = instance(num_id);
  if (inst == nullptr) return std::nullopt;
  return std::string_view(inst->abstract_num_id);
}

// ---------------------------------------------------------------------------
// Style definitions

ParseOutcome<StyleDefinitions> StyleDefinitions::parse(std::string_view text) {
  StyleDefinitions defs;
  TagReader r(text);
  std::optional<std::pair<std::string, ParagraphStyle>> style;
  // The two flags follow the nesting: `props` is set only inside a paragraph style's w:pPr, and
  // `numbering` only inside a w:numPr within that. Paragraph properties outside a style, such as
  // the document defaults, are therefore ignored.
  bool props = false;
  bool numbering = false;

  auto end_handler = [&](std::string_view n) {
    if (n == "w:style") {
      if (style) {
        defs.styles[std::move(style->first)] = std::move(style->second);
        style.reset();
      }
    } else if (n == "w:pPr") {
      props = false;
    } else if (n == "w:numPr") {
      numbering = false;
    }
  };

  for (;;) {
    TagReader::Kind k = r.next();
    if (k == TagReader::Kind::Eof) break;
    if (k == TagReader::Kind::Error) {
      return platform::Failure(std::string("styles.xml の解析に失敗しました: ") + r.error());
    }
    std::string_view n = r.name();
    if (k == TagReader::Kind::End) {
      end_handler(n);
      continue;
    }
    const bool start = k == TagReader::Kind::Start;
    if (n == "w:style") {
      std::optional<std::string> id;
      std::optional<std::string> type;
      for (const auto& a : r.attributes()) {
        if (a.name == "w:styleId" && !id) id = platform::text::lossy_utf8_per_byte(a.value);
        if (a.name == "w:type" && !type) type = platform::text::lossy_utf8_per_byte(a.value);
      }
      // Styles of other types, or without an id, never open `style`, so the handlers for their
      // children do nothing.
      if (id && type && *type == "paragraph") {
        if (start) {
          style.emplace(std::move(*id), ParagraphStyle{});
        } else {
          // An empty element has no content to wait for, so the style is stored at once. It must
          // still exist, because a lookup has to find it as a style without properties.
          defs.styles[std::move(*id)] = ParagraphStyle{};
        }
      }
    } else if (n == "w:basedOn") {
      if (style) style->second.based_on = r.attribute("w:val");
    } else if (n == "w:pPr") {
      if (start) {
        if (style) props = true;
      } else {
        props = false;
      }
    } else if (n == "w:numPr") {
      if (start) {
        if (props) numbering = true;
      } else {
        numbering = false;
      }
    } else if (n == "w:numId") {
      // The id "0" is stored like any other; numbering_of_style gives it its meaning.
      if (numbering && style) style->second.num_id = r.attribute("w:val");
    } else if (n == "w:ilvl") {
      if (numbering && style) {
        if (auto v = r.attribute("w:val")) style->second.level = platform::text::parse_uint32(*v);
      }
    } else if (n == "w:ind") {
      if (props && style) {
        if (auto in = read_indent_attributes(r)) style->second.indent = std::move(in);
      }
    }
    if (!start) end_handler(n);
  }
  return defs;
}

const ParagraphStyle* StyleDefinitions::find(std::string_view id) const {
  auto it = styles.find(std::string(id));
  return it == styles.end() ? nullptr : &it->second;
}

// Walks from the style up through its bases and takes the number id and the level independently,
// each from the nearest style that has one. If a style sets id 3 and its base sets only level 2,
// the result is id 3 at level 2.
std::optional<std::pair<std::string, std::uint32_t>> StyleDefinitions::numbering_of_style(
    std::string_view style_id) const {
  if (styles.empty()) return std::nullopt;
  std::unordered_set<std::string> visited;
  std::optional<std::string> num_id;
  std::optional<std::uint32_t> level;
  std::optional<std::string> current(style_id);
  while (current) {
    // Stops at a style already seen, so a loop such as A based on B based on A ends instead of
    // running forever.
    if (!visited.insert(*current).second) break;
    const ParagraphStyle* s = find(*current);
    if (s == nullptr) break;
    if (!num_id && s->num_id) {
      // In WordprocessingML the number id 0 switches numbering off. The walk has to end here, or a
      // list set in a base style would come back.
      if (*s->num_id == "0") return std::nullopt;
      num_id = s->num_id;
    }
    if (!level && s->level) level = s->level;
    if (num_id && level) break;
    current = s->based_on;
  }
  if (!num_id) return std::nullopt;
  // A list found without any level in the chain is at the top level, 0.
  return std::make_pair(std::move(*num_id), level.value_or(0));
}

std::optional<Indent> StyleDefinitions::indent_of_style(std::string_view style_id) const {
  // Collected nearest first. The pointers refer into `styles`, which this method does not change.
  std::vector<const ParagraphStyle*> chain;
  std::unordered_set<std::string> visited;
  std::optional<std::string> current(style_id);
  while (current && !styles.empty()) {
    if (!visited.insert(*current).second) break;
    const ParagraphStyle* s = find(*current);
    if (s == nullptr) break;
    chain.push_back(s);
    current = s->based_on;
  }
  std::optional<Indent> result;
  // Merges from the farthest base to the style itself, so nearer values win. A base with start 720
  // and hanging 360 under a style with start 1440 gives start 1440 with hanging 360 kept.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!(*it)->indent) continue;
    if (!result) {
      result = (*it)->indent;
    } else {
      result->merge(*(*it)->indent);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// List counters and level text

std::uint32_t ListCounters::value(std::string_view num_id, std::uint32_t level) const {
  // Zero stands for a level not counted yet, and render_list_text relies on this to fall back to
  // the start value. Looking up creates no entry.
  auto it = counters_.find(std::string(num_id));
  if (it == counters_.end()) return 0;
  auto l = it->second.find(level);
  return l == it->second.end() ? 0 : l->second;
}

// Changes this one level only; unlike advance, it leaves the deeper levels as they are.
void ListCounters::set(std::string_view num_id, std::uint32_t level, std::uint32_t value) {
  counters_[std::string(num_id)][level] = value;
}

void ListCounters::advance(std::string_view num_id, std::uint32_t level,
                           std::optional<std::uint32_t> start) {
  auto& levels = counters_[std::string(num_id)];
  // A new item ends the lists nested below the previous one, so their counters are forgotten. With
  // levels 0, 1 and 2 at 2, 3 and 1, advancing level 1 leaves 2 and 4, and level 2 begins again
  // next time. This needs a map ordered by level.
  levels.erase(levels.upper_bound(level), levels.end());
  auto it = levels.find(level);
  if (it != levels.end()) {
    it->second += 1;  // wraps to 0 after 4294967295
  } else {
    // The start is used only for the first item of a level. A missing start or a start of 0 begins
    // at 1, since a stored 0 would read as not counted.
    levels[level] = (start && *start >= 1) ? *start : 1;
  }
}

// Replaces each %n in the level's template with the formatted counter of level n - 1 and then adds
// the separator. At level 1, "%1.%2" with counters 2 and 3 and a tab suffix gives "2.3 ". The
// counters are only read, so they have to be advanced beforehand.
std::string render_list_text(const NumberingDefinitions& defs, std::string_view num_id,
                             std::uint32_t level, const ListCounters& counters) {
  const LevelDefinition* lvl = defs.level(num_id, level);
  if (lvl == nullptr) {
    std::uint32_t v = counters.value(num_id, level);
    // Without a definition there is no template or format, so the label is the bare number, or 1
    // when nothing has been counted.
    return v == 0 ? "1" : std::to_string(v);
  }
  std::string_view tmpl = lvl->level_text ? std::string_view(*lvl->level_text) : "%1.";
  std::string out;
  out.reserve(std::min(tmpl.size(), kMaxLabelChars) + 8);
  // Appends as much of `text` as the label cap leaves room for; false once
  // the label is full.
  std::size_t chars = 0;
  const auto append = [&](std::string_view text) {
    for (char c : text) {
      // Counts characters by their first byte. Continuation bytes (10xxxxxx) are added without a
      // check, so the cap never cuts a character in half. Text that exactly fills the label still
      // returns true; only a further character returns false.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        if (chars == kMaxLabelChars) return false;
        ++chars;
      }
      out += c;
    }
    return true;
  };
  for (std::size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] != '%') {
      // Copies everything up to the next '%' in one piece.
      std::size_t literal_end = tmpl.find('%', i);
      if (literal_end == std::string_view::npos) literal_end = tmpl.size();
      const bool room = append(tmpl.substr(i, literal_end - i));
      i = literal_end;
      if (!room) break;
      continue;
    }
    // Takes all digits after the '%', so "%12" means placeholder 12 and not placeholder 1 followed
    // by a 2. A '%' without digits still moves the loop on by one character.
    std::size_t d = i + 1;
    while (d < tmpl.size() && tmpl[d] >= '0' && tmpl[d] <= '9') ++d;
    std::string_view placeholder = tmpl.substr(i, d - i);
    std::string_view digits = placeholder.substr(1);
    i = d;
    auto n = platform::text::parse_uint32(digits);
    // A lone '%', "%0" and a number that does not parse refer to no level and stay in the label as
    // written. The zero test also protects the subtraction below from wrapping.
    if (digits.empty() || !n || *n == 0) {
      if (!append(placeholder)) break;
      continue;
    }
    // Placeholders count from 1 and levels from 0, so "%1" is level 0.
    const std::uint32_t target = *n - 1;
    std::uint32_t value = counters.value(num_id, target);
    // A parent level without any item yet shows the number it would start with. For "%1.%2" with
    // only level 1 counted, at 3, and level 0 starting at 5, the label is "5.3".
    if (value == 0) value = defs.start_value(num_id, target).value_or(1);
    std::string text;
    const LevelDefinition* ref = defs.level(num_id, target);
    if (ref == nullptr) {
      text = std::to_string(value);
    } else if (ref->format == NumberFormat::Bullet) {
      // A bullet level has no number, so its own text is inserted. It is copied as it stands, and
      // placeholders inside it are not expanded.
      text = ref->level_text.value_or("");
    } else if (ref->format != NumberFormat::None) {
      text = format_number(ref->format, value);
    }
    // An empty text, for example from the format None, puts the placeholder itself in the label.
    if (!append(text.empty() ? placeholder : std::string_view(text))) break;
  }
  // A label that reached the cap is returned without a separator, which would take it one
  // character over.
  if (chars == kMaxLabelChars) return out;
  if (lvl->suffix) {
    std::string s = *lvl->suffix;
    // Only ASCII letters are lowered, which is enough for the two names compared below.
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // A space and a tab both become one space. Other suffixes add nothing, and an absent suffix is
    // handled the same way.
    if (s == "space" || s == "tab") {
      out += ' ';
      return out;
    }
  }
  // Only an empty template leads here with an empty label, because each placeholder adds at least
  // its own characters. A level already counted under a numeric format then shows its bare number.
  if (out.empty()) {
    std::uint32_t v = counters.value(num_id, level);
    if (v == 0) return {};
    if (lvl->format == NumberFormat::Bullet) return std::string(tmpl);
    return std::to_string(v);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Number format texts

namespace {

// The index is the number itself; the empty entry keeps the positions aligned.
constexpr std::array<std::string_view, 20> kWords = {
    "", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten",
    "Eleven", "Twelve", "Thirteen", "Fourteen", "Fifteen", "Sixteen", "Seventeen",
    "Eighteen", "Nineteen"};
// Indexed by the tens digit. The first two entries are never needed, because numbers below 20 come
// from kWords.
constexpr std::array<std::string_view, 10> kTens = {
    "", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
// Indexed by the group of three digits, lowest first. The largest 32-bit value, 4294967295, has
// four groups, so "Billion" is the highest scale reached.
constexpr std::array<std::string_view, 5> kScales = {"", "Thousand", "Million", "Billion",
                                                     "Trillion"};

struct RomanPair {
  std::uint32_t value;
  std::string_view letters;
};
// Must stay in descending order with the subtractive pairs listed: both users take the largest
// entry that fits, and without "IV" before "I" the number 4 would come out as IIII.
constexpr RomanPair kRoman[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                                {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                                {5, "V"},    {4, "IV"},   {1, "I"}};

constexpr std::array<std::string_view, 4> kChicago = {"*", "\u2020", "\u2021", "\u00A7"};

// The pieces are views into `s`, so the text must live as long as the result. The kana tables pass
// string literals, which last for the whole program.
std::vector<std::string_view> split_chars(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len;
    decode_utf8(s, i, cp, len);
    out.push_back(s.substr(i, len));
    i += len;
  }
  return out;
}

const std::vector<std::string_view>& kana_table(NumberFormat f) {
  // The order of the characters is the counting order, and the length of a table is the base of
  // its series. Each table is split once, on first use, and shared afterwards.
  static const auto aiueo = split_chars(
      "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん");
  static const auto aiueo_full = split_chars(
      "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン");
  static const auto iroha = split_chars(
      "いろはにほへとちりぬるをわかよたれそつねならむうゐのおくやまけふこえてあさきゆめみしゑひもせす");
  static const auto iroha_full = split_chars(
      "イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセス");
  switch (f) {
    case NumberFormat::Aiueo: return aiueo;
    case NumberFormat::AiueoFullWidth: return aiueo_full;
    case NumberFormat::Iroha: return iroha;
    // Any format other than the three above gets this table, so only the kana formats should be
    // passed in.
    default: return iroha_full;
  }
}

// Bijective base-n digits, most significant first, as indices.
std::vector<std::uint32_t> bijective(std::uint32_t value, std::uint32_t n) {
  // The digits run from 1 to n with no zero, which is why 1 is subtracted before each division.
  // For 28 in base 26, 27 % 26 gives index 1 and 27 / 26 leaves 1, which gives index 0; reversed
  // that is 0, 1, or "AB". A value of 0 gives no digits.
  std::vector<std::uint32_t> digits;
  std::uint64_t v = value;
  while (v > 0) {
    digits.push_back(static_cast<std::uint32_t>((v - 1) % n));
    v = (v - 1) / n;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// After the last character the series goes on with two: in the 46-character table 46 is the last
// one and 47 is the first one doubled. Zero gives an empty text.
std::string kana_series(std::uint32_t value, const std::vector<std::string_view>& table) {
  std::string out;
  if (value == 0) return out;
  for (auto d : bijective(value, static_cast<std::uint32_t>(table.size()))) out += table[d];
  return out;
}

// Splits the value into groups of four digits, as Japanese counts in ten-thousands. `omit_one`
// drops the digit one before ten, hundred and thousand: 21345 is 二万千三百四十五 with it and, with the
// legal digits, 弐万壱千参百肆拾伍 without it.
std::string japanese_counting(std::uint32_t value, const std::array<std::string_view, 10>& digits,
                              const std::array<std::string_view, 3>& units, bool omit_one) {
  if (value == 0) return "零";
  static constexpr std::array<std::string_view, 4> kMyriads = {"", "万", "億", "兆"};
  std::vector<std::string> groups;
  std::uint32_t v = value;
  std::size_t index = 0;
  while (v > 0) {
    std::uint32_t m = v % 10000;
    v /= 10000;
    std::string g;
    // A group of zeros adds neither digits nor its myriad sign, so 100000000 is 一億. The index
    // still advances, which keeps the higher signs in place.
    if (m != 0) {
      const std::uint32_t parts[3] = {m / 1000, (m / 100) % 10, (m / 10) % 10};
      for (int k = 0; k < 3; ++k) {
        if (parts[k] == 0) continue;
        if (!(omit_one && parts[k] == 1)) g += digits[parts[k]];
        // The parts run from thousands down to tens while the units run from ten up to thousand,
        // hence the reversed index.
        g += units[2 - k];
      }
      // The last digit is written even when it is one, whatever `omit_one` says: 11 is 十一 and
      // 10000 is 一万.
      if (m % 10 != 0) g += digits[m % 10];
      g += kMyriads[index];
    }
    groups.push_back(std::move(g));
    ++index;
  }
  std::string out;
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) out += *it;
  return out;
}

}  // namespace

// Works through groups of three digits from the lowest up and joins them in reverse. 1234567 gives
// "One Million Two Hundred Thirty-Four Thousand Five Hundred Sixty-Seven". The ordinal text
// depends on this layout, with single spaces between words and a hyphen only between tens and
// units.
std::string english_cardinal(std::uint32_t value) {
  if (value == 0) return "Zero";
  std::vector<std::string> groups;
  std::uint32_t v = value;
  std::size_t index = 0;
  while (v > 0) {
    std::uint32_t c = v % 1000;
    v /= 1000;
    // A group of zeros is left out with its scale word, while the index still counts it: 1000001
    // is "One Million One".
    if (c != 0) {
      std::string g;
      if (c >= 100) {
        g += kWords[c / 100];
        g += " Hundred";
      }
      std::uint32_t d = c % 100;
      std::string part;
      if (d >= 20) {
        part = kTens[d / 10];
        if (d % 10 != 0) {
          part += '-';
          part += kWords[d % 10];
        }
      } else if (d != 0) {
        part = kWords[d];
      }
      if (!part.empty()) {
        if (!g.empty()) g += ' ';
        g += part;
      }
      if (index > 0) {
        g += ' ';
        g += kScales[index];
      }
      groups.push_back(std::move(g));
    }
    ++index;
  }
  std::string out;
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    if (!out.empty()) out += ' ';
    out += *it;
  }
  return out;
}

// Expects a single word spelled exactly as the cardinal tables spell it. A word not listed just
// gets "th".
std::string english_ordinal_word(std::string_view w) {
  static const std::unordered_map<std::string_view, std::string_view> kOrdinals = {
      {"One", "First"}, {"Two", "Second"}, {"Three", "Third"}, {"Four", "Fourth"},
      {"Five", "Fifth"}, {"Six", "Sixth"}, {"Seven", "Seventh"}, {"Eight", "Eighth"},
      {"Nine", "Ninth"}, {"Ten", "Tenth"}, {"Eleven", "Eleventh"}, {"Twelve", "Twelfth"},
      {"Thirteen", "Thirteenth"}, {"Fourteen", "Fourteenth"}, {"Fifteen", "Fifteenth"},
      {"Sixteen", "Sixteenth"}, {"Seventeen", "Seventeenth"}, {"Eighteen", "Eighteenth"},
      {"Nineteen", "Nineteenth"}, {"Twenty", "Twentieth"}, {"Thirty", "Thirtieth"},
      {"Forty", "Fortieth"}, {"Fifty", "Fiftieth"}, {"Sixty", "Sixtieth"},
      {"Seventy", "Seventieth"}, {"Eighty", "Eightieth"}, {"Ninety", "Ninetieth"},
      {"Hundred", "Hundredth"}, {"Thousand", "Thousandth"}, {"Million", "Millionth"},
      {"Billion", "Billionth"}, {"Trillion", "Trillionth"}};
  auto it = kOrdinals.find(w);
  if (it != kOrdinals.end()) return std::string(it->second);
  return std::string(w) + "th";
}

// Subtracts the largest fitting entry again and again: 1994 gives M, CM, XC, IV. From 1000 up each
// further thousand adds an M, so the length grows with the value; format_number checks it before
// calling.
std::string roman_numeral(std::uint32_t value, bool upper) {
  if (value == 0) return "0";
  std::string out;
  std::uint32_t v = value;
  for (const auto& p : kRoman) {
    while (v >= p.value) {
      out += p.letters;
      v -= p.value;
    }
  }
  if (!upper) {
    for (char& c : out) c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Goes from Z (26) to AA (27) and AB (28). Zero has no letter and is written as "0".
std::string letter_series(std::uint32_t value, bool upper) {
  if (value == 0) return "0";
  std::string out;
  for (auto d : bijective(value, 26)) out += static_cast<char>((upper ? 'A' : 'a') + d);
  return out;
}

// Gives an empty text for None and Bullet, and for 0 in the Chicago and kana formats.
// render_list_text then keeps the placeholder. Formats that cannot express a value, or would grow
// too long, fall back to the decimal digits.
std::string format_number(NumberFormat format, std::uint32_t value) {
  const std::string decimal = std::to_string(value);
  switch (format) {
    case NumberFormat::None:
    case NumberFormat::Bullet:
      return {};
    case NumberFormat::Decimal:
    case NumberFormat::DecimalHalfWidth:
    case NumberFormat::Other:
      return decimal;
    case NumberFormat::DecimalZero:
      // Pads to two digits only: 7 becomes 07 and 10 stays 10.
      return value < 10 ? "0" + decimal : decimal;
    case NumberFormat::DecimalFullWidth: {
      std::string out;
      // U+FF10 is the full-width zero, and the other nine digits follow it in order.
      for (char c : decimal) append_utf8(out, 0xFF10 + static_cast<char32_t>(c - '0'));
      return out;
    }
    case NumberFormat::DecimalEnclosedCircle: {
      std::string out;
      // Unicode keeps the circled numbers in three separate runs, for 1 to 20, 21 to 35 and 36 to
      // 50. For example, 21 is U+3251 and 36 is U+32B1. Zero and values above 50 have no such
      // character and stay decimal.
      if (value >= 1 && value <= 20) {
        append_utf8(out, 0x2460 + value - 1);
      } else if (value >= 21 && value <= 35) {
        append_utf8(out, 0x3251 + value - 21);
      } else if (value >= 36 && value <= 50) {
        append_utf8(out, 0x32B1 + value - 36);
      } else {
        return decimal;
      }
      return out;
    }
    case NumberFormat::UpperRoman:
    case NumberFormat::LowerRoman: {
      // Works out the length by division before any text is built: 1994 counts 1 + 2 + 2 + 2 = 7
      // letters. Without this check the largest value would produce more than four million
      // letters.
      std::uint64_t letters = 0;
      std::uint32_t v = value;
      for (const auto& p : kRoman) {
        letters += static_cast<std::uint64_t>(v / p.value) * p.letters.size();
        v %= p.value;
      }
      if (letters > kMaxFormattedChars) return decimal;
      return roman_numeral(value, format == NumberFormat::UpperRoman);
    }
    case NumberFormat::UpperLetter:
    case NumberFormat::LowerLetter:
      return letter_series(value, format == NumberFormat::UpperLetter);
    case NumberFormat::Ordinal: {
      std::string_view suffix = "th";
      // 11, 12 and 13 take "th" in every hundred, so 111 is 111th while 121 is 121st.
      std::uint32_t h = value % 100;
      if (h != 11 && h != 12 && h != 13) {
        switch (value % 10) {
          case 1: suffix = "st"; break;
          case 2: suffix = "nd"; break;
          case 3: suffix = "rd"; break;
          default: break;
        }
      }
      return decimal + std::string(suffix);
    }
    case NumberFormat::CardinalText:
      return english_cardinal(value);
    case NumberFormat::OrdinalText: {
      if (value == 0) return "Zeroth";
      // Only the last word of the cardinal changes: "One Hundred Twenty" becomes "One Hundred
      // Twentieth".
      std::string cardinal = english_cardinal(value);
      std::vector<std::string> words;
      std::size_t s = 0;
      for (;;) {
        std::size_t e = cardinal.find(' ', s);
        words.push_back(cardinal.substr(s, e == std::string::npos ? std::string::npos : e - s));
        if (e == std::string::npos) break;
        s = e + 1;
      }
      std::string& last = words.back();
      // In a hyphenated last word only the part after the hyphen is converted, so "Twenty-One"
      // becomes "Twenty-First".
      std::size_t dash = last.rfind('-');
      if (dash != std::string::npos) {
        std::string converted = english_ordinal_word(std::string_view(last).substr(dash + 1));
        last = dash == 0 ? converted : last.substr(0, dash) + "-" + converted;
      } else {
        last = english_ordinal_word(last);
      }
      std::string out;
      for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
      }
      std::size_t b = out.find_first_not_of(" \t\n\r");
      std::size_t e = out.find_last_not_of(" \t\n\r");
      return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
    }
    case NumberFormat::Hex: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string out;
      std::uint32_t v = value;
      // The loop body runs before the test, so 0 still gives "0". Digits come out lowest first and
      // are reversed afterwards: 26 gives A, then 1, and so "1A".
      do {
        out += kHex[v & 0xF];
        v >>= 4;
      } while (v != 0);
      std::reverse(out.begin(), out.end());
      return out;
    }
    case NumberFormat::Chicago: {
      if (value == 0) return {};
      // The four symbols are used once for 1 to 4, twice for 5 to 8, and so on. For 6, 5 / 4 + 1
      // gives two repetitions and 5 % 4 picks the second symbol. Very large values would repeat it
      // up to a billion times, so they are written as decimal.
      std::uint32_t reps = (value - 1) / 4 + 1;
      if (reps > kMaxFormattedChars) return decimal;
      std::string out;
      std::string_view sym = kChicago[(value - 1) % 4];
      out.reserve(sym.size() * reps);
      for (std::uint32_t k = 0; k < reps; ++k) out += sym;
      return out;
    }
    case NumberFormat::IdeographDigital: {
      static constexpr std::array<std::string_view, 10> kDigits = {
          "零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
      std::string out;
      // Writes digit by digit without units, so 105 is 一零五.
      for (char c : decimal) out += kDigits[static_cast<std::size_t>(c - '0')];
      return out;
    }
    case NumberFormat::JapaneseCounting:
    case NumberFormat::JapaneseDigitalTenThousand: {
      static constexpr std::array<std::string_view, 10> kDigits = {
          "", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
      static constexpr std::array<std::string_view, 3> kUnits = {"十", "百", "千"};
      // Ones before units are dropped, so 10 is 十 and 1000 is 千.
      return japanese_counting(value, kDigits, kUnits, true);
    }
    case NumberFormat::JapaneseLegal: {
      static constexpr std::array<std::string_view, 10> kDigits = {
          "", "壱", "弐", "参", "肆", "伍", "陸", "漆", "捌", "玖"};
      static constexpr std::array<std::string_view, 3> kUnits = {"拾", "百", "千"};
      // Ones before units are kept, so 10 is 壱拾.
      return japanese_counting(value, kDigits, kUnits, false);
    }
    case NumberFormat::Aiueo:
    case NumberFormat::AiueoFullWidth:
    case NumberFormat::Iroha:
    case NumberFormat::IrohaFullWidth:
      return kana_series(value, kana_table(format));
  }
  // Reached only by a format value that no case above handles.
  return decimal;
}

}  // namespace list_number_formats::numbering
