// The lint front's spans and events. A separate program: it installs the
// process-wide log pipeline.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "lint/core/simple_tokenizer.hpp"
#include "lint/linter/linter.hpp"
#include "platform/log/log.hpp"

namespace linter {
namespace {

namespace core = lint_core;
namespace log = platform::log;

struct Captured {
  std::string kind;  // "event" or "span"
  std::string target;
  std::string text;  // message or span name
  std::string span;  // innermost span name for events, parent span name for spans
  std::string field; // the first field as name=value
};

// Both callbacks append to one list under one lock, so it keeps the order in which records arrive.
// A span arrives when it ends, hence after the events and child spans inside it.
class CaptureSink : public log::Sink {
 public:
  void on_event(const log::EventRecord& r) override {
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back({"event", std::string(r.target), std::string(r.message), r.span ? r.span->name : "", ""});
  }
  void on_span_end(const log::SpanData& s) override {
    std::lock_guard<std::mutex> lock(mutex);
    std::string field = s.fields.empty() ? "" : s.fields[0].name + "=" + s.fields[0].value;
    records.push_back({"span", s.target, s.name, s.parent ? s.parent->name : "", field});
  }
  // Leaves the list empty, so each block of checks sees just the records made since the previous
  // call.
  std::vector<Captured> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(records, {});
  }
  std::mutex mutex;
  std::vector<Captured> records;
};

// The static initialiser adds the sink and installs the filter on the first call; later calls
// return that same sink with whatever it still holds.
std::shared_ptr<CaptureSink> sink() {
  static std::shared_ptr<CaptureSink> s = [] {
    auto created = std::make_shared<CaptureSink>();
    log::add_sink(created);
    log::install(*log::Filter::parse("warn,vorn_lint=info,vorn_lint_core=info"));
    return created;
  }();
  return s;
}

// Overrides no checking method: it is there to ask for lines, so that the engine has a rule to run
// a check_line span for.
class LineRule : public core::LintRule {
 public:
  std::string_view name() const override { return "line_rule"; }
  bool wants_line() const override { return true; }
};

TEST(Log, CreateAndCheckSpans) {
  auto capture = sink();
  LinterConfig config{false, false, false, {}, false, false, false, false, false, false, false, {}, {}, false, false, false};
  auto linter = create(config, std::make_unique<core::testing::SimpleTokenizer>("log-ja"),
                       std::make_unique<core::testing::SimpleTokenizer>("log-en"));
  ASSERT_TRUE(linter.ok());
  auto records = capture->take();
  // The event comes first although the span was opened before it, because a span is recorded at
  // its end.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "Creating linter");
  EXPECT_EQ(records[0].span, "create");
  EXPECT_EQ(records[1].text, "create");
  // rfind with position 0 tests for a prefix, so config fields after the first may change without
  // touching this line.
  EXPECT_EQ(records[1].field.rfind("config=LinterConfig { output_document: false", 0), 0u);

  ASSERT_TRUE(linter->engine().add_rule(std::make_unique<LineRule>(), core::Language::Ja).ok());
  std::vector<std::string> texts{"一行目\n二行目"};
  ASSERT_TRUE(check(linter.value(), texts, std::nullopt).ok());
  ASSERT_TRUE(check(linter.value(), texts, std::nullopt).ok());  // from memory: still logs
  records = capture->take();
  std::vector<std::string> seen;
  for (const auto& r : records) seen.push_back(r.kind + ":" + r.text + "<" + r.span + ">" + r.field);
  // Inner spans stand before the spans that contain them. The text has two lines, so the first run
  // gives two check_line spans; the second run of the same text gives none, yet keeps its event
  // and outer spans.
  const std::vector<std::string> want{
      "event:Start checking<check_with_cancel>",
      "span:check_line<check_with_cancel>",
      "span:check_line<check_with_cancel>",
      "span:check_with_cancel<check>lang=None",
      "span:check<>lang=None",
      "event:Start checking<check_with_cancel>",
      "span:check_with_cancel<check>lang=None",
      "span:check<>lang=None",
  };
  EXPECT_EQ(seen, want);
  EXPECT_EQ(records[1].target, "vorn_lint_core::store");

  std::atomic<bool> flag{false};
  // The flag stays false, so the check runs to its end and its own span, closed last, is the final
  // record.
  ASSERT_TRUE(check_with_cancel(linter.value(), texts, core::Language::En, core::FlagCancelCheck(flag)).ok());
  records = capture->take();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().text, "check_with_cancel");
  EXPECT_EQ(records.back().field, "lang=Some(En)");
}

}  // namespace
}  // namespace linter
