// XML read as a stream of events through expat, wrapped once: namespaces
// resolved, external entities never loaded, parameter entities never parsed.
// A Handler receives the events it asked for; the text may arrive in chunks
// of any size.
//
//   struct Titles : platform::xml::Handler {
//     void start_element(std::string_view name, platform::xml::Attributes) override {
//       auto [uri, local] = platform::xml::split_name(name);
//       ...
//     }
//   } titles;
//   auto parser = platform::xml::Parser::create(titles, {});
//   if (!parser) return parser.error();                  // "out of memory"
//   if (!parser->parse(text, true)) return parser->error_text();
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result/result.hpp"

struct XML_ParserStruct;

namespace platform::xml {

// An element or attribute name as the handler receives it: the namespace
// URI, this separator and the local name, or the bare local name outside any
// namespace. Prefixes play no part.
inline constexpr char kNameSeparator = '\x01';

struct SplitName {
  std::string_view uri;  // empty outside any namespace
  std::string_view local;
};

inline SplitName split_name(std::string_view name) {
  const std::size_t sep = name.find(kNameSeparator);
  if (sep == std::string_view::npos) return {{}, name};
  return {name.substr(0, sep), name.substr(sep + 1)};
}

// The attributes of a start tag in document order, each a name (as above)
// and its value with references replaced.
class Attributes {
 public:
  struct Attribute {
    std::string_view name;
    std::string_view value;
  };
  class iterator {
   public:
    using value_type = Attribute;
    using difference_type = std::ptrdiff_t;
    explicit iterator(const char** at) : at_(at) {}
    Attribute operator*() const { return {at_[0], at_[1]}; }
    iterator& operator++() {
      at_ += 2;
      return *this;
    }
    bool operator==(std::default_sentinel_t) const { return *at_ == nullptr; }

   private:
    const char** at_;
  };
  explicit Attributes(const char** pairs) : pairs_(pairs) {}
  iterator begin() const { return iterator(pairs_); }
  std::default_sentinel_t end() const { return {}; }

 private:
  const char** pairs_;  // name, value, …, null
};

// The events of a document. Each default ignores its event.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void start_element(std::string_view name, Attributes attributes) {}
  virtual void end_element(std::string_view name) {}
  // Character data, in as many pieces as the parser likes.
  virtual void text(std::string_view chars) {}
  // Reported only when the parser's options ask for them.
  virtual void comment(std::string_view text) {}
  virtual void processing_instruction() {}
  virtual void document_type() {}
  virtual void entity_declaration() {}
};

struct Options {
  // The encoding the text is read in whatever its declaration says; none:
  // as declared (UTF-8 without a declaration).
  const char* encoding = nullptr;
  bool comments = false;
  bool processing_instructions = false;
  bool document_types = false;
  bool entity_declarations = false;
};

class Parser {
 public:
  // Fails with "out of memory" when the parser cannot be made. The handler
  // outlives the parser.
  static platform::Result<Parser, std::string> create(Handler& handler, const Options& options);

  // Reads the next chunk of the text; `last` on the final one (which may be
  // empty). False when the text is not well-formed or a handler stopped the
  // parser; the parser is done with then.
  bool parse(std::string_view chunk, bool last);
  // From a handler: no more events; parse() returns false.
  void stop();

  // expat's wording of the failure parse() met (after stop(): "parsing aborted").
  std::string error_text() const;
  // Where the parser is: the line and column (both from 1) and the byte
  // offset of the current event, and its length in bytes (0 outside an
  // event and for the end of an empty-element tag).
  std::uint64_t line() const;
  std::uint64_t column() const;
  std::uint64_t byte_index() const;
  int byte_count() const;

 private:
  struct Free {
    void operator()(XML_ParserStruct* p) const;
  };
  explicit Parser(XML_ParserStruct* p) : parser_(p) {}
  std::unique_ptr<XML_ParserStruct, Free> parser_;
};

}  // namespace platform::xml
