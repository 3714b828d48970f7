#include "platform/xml/parser.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace platform::xml {
namespace {

// Writes every event as one line: "<uri|local a=v", ">local", "text", …
struct Recorder : Handler {
  Parser* parser = nullptr;
  std::vector<std::string> events;
  std::string stop_at;  // an element whose start stops the parser

  void start_element(std::string_view name, Attributes attributes) override {
    const auto [uri, local] = split_name(name);
    std::string e = "<" + std::string(uri) + "|" + std::string(local);
    for (const auto& [n, v] : attributes) e += " " + std::string(split_name(n).local) + "=" + std::string(v);
    e += " @" + std::to_string(parser->byte_index()) + "+" + std::to_string(parser->byte_count());
    events.push_back(e);
    if (local == stop_at) parser->stop();
  }
  void end_element(std::string_view name) override { events.push_back(">" + std::string(split_name(name).local)); }
  void text(std::string_view chars) override {
    if (!events.empty() && events.back().starts_with("\"")) {
      events.back().insert(events.back().size() - 1, chars);
    } else {
      events.push_back("\"" + std::string(chars) + "\"");
    }
  }
  void comment(std::string_view text) override { events.push_back("#" + std::string(text)); }
  void processing_instruction() override { events.push_back("?"); }
  void document_type() override { events.push_back("!doctype"); }
  void entity_declaration() override { events.push_back("!entity"); }
};

std::string joined(const std::vector<std::string>& events) {
  std::string out;
  for (const auto& e : events) out += e + "\n";
  return out;
}

struct Outcome {
  bool ok;
  std::string events;
  std::string error;
};

Outcome run(std::string_view text, const Options& options, std::size_t chunk, std::string stop_at = "") {
  Recorder recorder;
  recorder.stop_at = std::move(stop_at);
  auto parser = Parser::create(recorder, options);
  EXPECT_TRUE(parser);
  recorder.parser = &*parser;
  bool ok = true;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(chunk, text.size() - at);
    ok = parser->parse(text.substr(at, n), at + n == text.size());
    at += n;
  } while (ok && at < text.size());
  std::string error;
  if (!ok) {
    error = parser->error_text() + " at " + std::to_string(parser->line()) + ":" + std::to_string(parser->column());
  }
  return {ok, joined(recorder.events), error};
}

TEST(XmlParser, EventsWhateverTheChunks) {
  const Options all{nullptr, true, true, true, true};
  struct Case {
    std::string_view name;
    std::string_view text;
    Options options;
    std::string_view events;
  } cases[] = {
      {"namespaces resolved, prefixes dropped",
       R"(<w:doc xmlns:w="urn:w" xmlns:r="urn:r" w:a="1" b="&lt;2"><w:t>日本 &amp; 語</w:t><plain/></w:doc>)", {},
       "<urn:w|doc a=1 b=<2 @0+57\n<urn:w|t @57+5\n\"日本 & 語\"\n>t\n<|plain @84+8\n>plain\n>doc\n"},
      {"comments and instructions only when asked", "<a><!--c--><?pi x?>t</a>", {}, "<|a @0+3\n\"t\"\n>a\n"},
      {"comments and instructions reported", "<a><!--c--><?pi x?>t</a>", all, "<|a @0+3\n#c\n?\n\"t\"\n>a\n"},
      {"declarations reported", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", all, "!doctype\n!entity\n<|a @30+3\n\"x\"\n>a\n"},
      {"internal entities expanded without a handler", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", {},
       "<|a @30+3\n\"x\"\n>a\n"},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
      const Outcome r = run(c.text, c.options, chunk);
      EXPECT_TRUE(r.ok) << c.name << " / " << chunk << ": " << r.error;
      EXPECT_EQ(r.events, c.events) << c.name << " / " << chunk;
    }
  }
}

TEST(XmlParser, FailuresSayWhereAndWhy) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string stop_at;
    std::string_view error;
  } cases[] = {
      {"mismatched tag", "<a>\n  <b></a>", "", "mismatched tag at 2:8"},
      {"unclosed at the end", "<a>", "", "no element found at 1:4"},
      {"not xml at all", "not xml", "", "syntax error at 1:1"},
      {"empty text", "", "", "no element found at 1:1"},
      {"external entity never loaded", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>", "",
       "", },
      {"stopped by the handler", "<a><b/><c/></a>", "b", "parsing aborted at 1:8"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.text, {}, 1 << 20, c.stop_at);
    if (c.error.empty()) {
      // An external entity reference is reported as skipped: no text, no failure.
      EXPECT_TRUE(r.ok) << c.name << ": " << r.error;
      EXPECT_EQ(r.events, "<|a @54+3\n>a\n") << c.name;
      continue;
    }
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

TEST(XmlParser, DeclaredEncodingOrTheOneGiven) {
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>";
  EXPECT_EQ(run(latin1, {}, 1 << 20).events, "<|a @43+3\n\"é\"\n>a\n");
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>é</a>";
  EXPECT_EQ(run(utf8, {"UTF-8"}, 1 << 20).events, "<|a @43+3\n\"é\"\n>a\n");
}

}  // namespace
}  // namespace platform::xml
