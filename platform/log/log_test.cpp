/*
 * Checks directive parsing and matching, the exact text of formatted lines, and how spans nest and
 * inherit ids. The filter and format tests use plain values and need no installed pipeline. The
 * environment test changes a process-wide variable and unsets it at the end, while the span tests
 * share the one pipeline a process can install, so their order matters.
 */
#include "platform/log/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::log {
namespace {

TEST(FilterTest, DirectivesDecideByMostSpecificTarget) {
  struct Case {
    const char* directives;
    Level level;
    const char* target;
    bool enabled;
  };
  // The default filter turns the lint libraries off even for Error, and its "info" covers other
  // targets. Further down, a longer target overrides the general level, a bare target admits Trace
  // but nothing outside itself, and level names ignore case.
  const Case cases[] = {
      {Filter::kDefault.data(), Level::Info, "nima_server", true},
      {Filter::kDefault.data(), Level::Debug, "nima_server", false},
      {Filter::kDefault.data(), Level::Info, "vorn_lint", false},
      {Filter::kDefault.data(), Level::Error, "vorn_lint_core::store", false},
      {Filter::kDefault.data(), Level::Info, "prh_lint::x", false},
      {Filter::kDefault.data(), Level::Warn, "nima_server::auth", true},
      {"debug", Level::Debug, "vorn_lint_core::store", true},
      {"debug", Level::Trace, "nima_server", false},
      {"warn,nima_server::routes=debug", Level::Debug, "nima_server::routes::lint", true},
      {"warn,nima_server::routes=debug", Level::Info, "nima_server::auth", false},
      {"nima_server", Level::Trace, "nima_server::auth", true},
      {"nima_server", Level::Error, "scour", false},
      {"INFO", Level::Info, "x", true},
      {"off", Level::Error, "x", false},
      {"info,nima_server=off", Level::Error, "nima_server::auth", false},
  };
  for (const auto& c : cases) {
    auto f = Filter::parse(c.directives);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(f.has_value()) << c.directives;
    EXPECT_EQ(f->enabled(c.level, c.target), c.enabled) << c.directives << " " << c.target;
  }
}

TEST(FilterTest, MalformedDirectivesDoNotParse) {
  // The first two hold no directive, "foo=loud" has an unknown level, "=info" an empty target, and
  // "a b" and "x[span]" contain characters a target may not have. In the last one a good directive
  // does not save the bad one.
  for (const char* bad : {"", "  ", "foo=loud", "=info", "a b", "x[span]=info", "info,=debug"}) {
    EXPECT_FALSE(Filter::parse(bad).has_value()) << bad;
  }
}

TEST(FilterTest, FromTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    bool unreadable;
    bool debug_of_nima_server;
    bool info_of_vorn_lint;
  };
  // A readable value replaces the default instead of adding to it, so "debug" also switches
  // "vorn_lint" on. An unreadable one falls back to the default as a whole: the "info" in
  // "info,nima_server=loud" is not kept on its own.
  const Case cases[] = {
      {nullptr, false, false, false},
      {"", false, false, false},
      {"info,nima_server=debug", false, true, true},  // replaces the default: lint libraries too
      {"debug", false, true, true},
      {"info,nima_server=loud", true, false, false},  // the default filter
      {"info\xff", true, false, false},               // not UTF-8
  };
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      ::unsetenv("NIMA_SERVER_LOG");
    } else {
      ::setenv("NIMA_SERVER_LOG", c.value, 1);
    }
    const EnvFilter got = filter_from_env();
    const std::string name = c.value == nullptr ? "(unset)" : c.value;
    EXPECT_EQ(got.unreadable.has_value(), c.unreadable) << name;
    if (c.unreadable) {
      // The value comes back byte for byte, including the one that is not UTF-8.
      EXPECT_EQ(*got.unreadable, name);
    }
    EXPECT_EQ(got.filter.enabled(Level::Debug, "nima_server::routes::lint"), c.debug_of_nima_server) << name;
    EXPECT_EQ(got.filter.enabled(Level::Info, "vorn_lint"), c.info_of_vorn_lint) << name;
    // Holds in every case, since both the default and each readable value here let Info through
    // for this target.
    EXPECT_TRUE(got.filter.enabled(Level::Info, "nima_server")) << name;
  }
  ::unsetenv("NIMA_SERVER_LOG");
}

TEST(FormatTest, LineLayoutWithoutSpan) {
  auto t = std::chrono::system_clock::time_point(std::chrono::microseconds(1769850902123456LL));
  // One field of each style: display and numbers stay bare, while text is quoted and its inner
  // quote escaped.
  Field fields[] = {display("lint_id", "abc"), uint("text_count", 3), text("kind", "a\"b")};
  EXPECT_EQ(format_line(t, Level::Info, nullptr, "lint/check started", fields),
            "2026-01-31T09:15:02.123456Z  INFO lint/check started lint_id=abc text_count=3 kind=\"a\\\"b\"\n");
  // "ERROR" fills the five columns, so a single blank precedes it, against two before "WARN"
  // below.
  EXPECT_EQ(format_line(t, Level::Error, nullptr, "m", {}), "2026-01-31T09:15:02.123456Z ERROR m\n");
  EXPECT_EQ(format_line(t, Level::Warn, nullptr, "m", {}), "2026-01-31T09:15:02.123456Z  WARN m\n");
}

TEST(FormatTest, ControlCharactersCannotForgeALine) {
  auto t = std::chrono::system_clock::time_point{};
  Field fields[] = {display("lint_id", "a\nFAKE ERROR x\r\x01"), text("q", "b\n")};
  std::string line = format_line(t, Level::Info, nullptr, "m", fields);
  // The first line feed found is also the last character, which proves that neither value brought
  // in one of its own.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  // Line feed and carriage return have short escapes; 0x01 takes the general form with a single
  // hex digit.
  EXPECT_NE(line.find("lint_id=a\\nFAKE ERROR x\\r\\u{1}"), std::string::npos);
  EXPECT_NE(line.find("q=\"b\\n\""), std::string::npos);
}

TEST(FormatTest, MessagesAndNamesAreEscapedLikeValues) {
  // Whatever carries it (message, field name, value, span), a line break or a
  // control character from outside never reaches the log raw.
  struct Case {
    std::string message;
    std::string field_value;
    std::string expected;  // the line after the time and level
  };
  // The second message passes its length, 7, because a plain literal would end at the embedded
  // zero byte. In the last case U+2027 sits just below the escaped U+2028, so it catches a range
  // that starts too early.
  const Case cases[] = {
      {"prh linter initialized from /r/x\n2026-01-01T00:00:00Z ERROR forged line.json", "v",
       "prh linter initialized from /r/x\\n2026-01-01T00:00:00Z ERROR forged line.json f=v\n"},
      {std::string("nul\0in\x7f", 7), "\x1b[31m", "nul\\0in\\u{7f} f=\\u{1b}[31m\n"},
      {"nel\u0085ls\u2028ps\u2029", "cr\r", "nel\\u{85}ls\\u{2028}ps\\u{2029} f=cr\\r\n"},
      // Other non-ASCII text stays as it is.
      {"規約 \u00e9\u2027", "ü", "規約 \u00e9\u2027 f=ü\n"},
  };
  for (const Case& c : cases) {
    Field fields[] = {display("f", c.field_value)};
    const std::string line = format_line(std::chrono::system_clock::time_point{}, Level::Info, nullptr, c.message, fields);
    // Skips the time and the six characters of " INFO ", leaving the part that depends on the
    // case.
    EXPECT_EQ(line.substr(line.find(" INFO ") + 6), c.expected) << c.message;
  }
  // Field names go through the same escaping as values, so a line feed in a name is covered too.
  Field named[] = {display("a\nb", "c")};
  const std::string line = format_line(std::chrono::system_clock::time_point{}, Level::Info, nullptr, "m", named);
  EXPECT_EQ(line.substr(line.find(" INFO ") + 6), "m a\\nb=c\n");
}

TEST(FormatTest, LongValuesAreCutWithTheirLength) {
  auto t = std::chrono::system_clock::time_point{};
  // Exactly at the limit, so it is written whole and without a marker; one more byte brings the
  // cut.
  const std::string at_limit(kMaxFieldValue, 'a');
  // A three-byte character straddling the limit is left out whole.
  const std::string straddling = std::string(kMaxFieldValue - 1, 'b') + "\xe5\xa5\x91" + "tail";
  struct Case {
    Field field;
    std::string expected;
  };
  // The straddling value has 1023 + 3 + 4 = 1030 bytes. Its three-byte character would end at
  // 1026, past the limit of 1024, so 1023 bytes remain. The last case shows that the cut precedes
  // escaping: 1024 line feeds are kept and written as 2048 characters.
  const Case cases[] = {
      {display("id", at_limit), " id=" + at_limit + "\n"},
      {display("id", at_limit + "z"), " id=" + at_limit + "...[1025 bytes]\n"},
      {text("id", at_limit + "zz"), " id=\"" + at_limit + "\"...[1026 bytes]\n"},
      {display("id", straddling), " id=" + std::string(kMaxFieldValue - 1, 'b') + "...[1030 bytes]\n"},
      {display("id", std::string(10 << 20, '\n')),
       " id=" + [] {
         std::string s;
         for (std::size_t i = 0; i < kMaxFieldValue; ++i) s += "\\n";
         return s;
       }() + "...[10485760 bytes]\n"},
  };
  for (const auto& c : cases) {
    std::string line = format_line(t, Level::Info, nullptr, "m", {&c.field, 1});
    // Adding 2 passes " m" but keeps the blank before the field, which the expected texts start
    // with.
    EXPECT_EQ(line.substr(line.find(" m ") + 2), c.expected);
  }
}

TEST(SpanTest, EventsInsideSpansCarryTheirPrefixes) {
  // Expects to be the first `install` in the process, so this test has to run before any other
  // that installs. The spans below would be inactive without it.
  ASSERT_TRUE(install(*Filter::parse("info")));
  EXPECT_FALSE(install(*Filter::parse("info")));  // only once
  Span outer("http.request", Level::Info, "nima_server::trace_layer",
             {display("otel.name", "POST /lint/check"), text("otel.kind", "server"), display("http.method", "POST"),
              display("http.route", "/lint/check")});
  ASSERT_TRUE(outer.active());
  // Guards are declared after their spans, so they are destroyed first and no stale pointer stays
  // on the thread's stack.
  auto g1 = outer.enter();
  // Created while `outer` is entered, which is what makes `outer` its parent; nesting in the
  // source alone would not do it.
  Span inner("lint_check", Level::Info, "nima_server::routes::lint", {display("lint_id", "x")});
  auto g2 = inner.enter();
  auto t = std::chrono::system_clock::time_point{};
  std::string line = format_line(t, Level::Warn, current_span(), "msg", {});
  // Outer prefix first, joined to the inner one without a blank. The text field is quoted inside
  // the prefix as it would be in an event.
  EXPECT_EQ(line,
            "1970-01-01T00:00:00.000000Z  WARN http.request{otel.name=POST /lint/check otel.kind=\"server\" "
            "http.method=POST http.route=/lint/check}:lint_check{lint_id=x}: msg\n");
  // The trace id is inherited, while the parent id is the outer span's own id.
  EXPECT_EQ(inner.data()->context.trace_id, outer.data()->context.trace_id);
  EXPECT_EQ(inner.data()->parent_span_id, outer.data()->context.span_id);

  // Debug is below the installed "info", so no data is created although an active span encloses
  // it.
  Span disabled("quiet", Level::Debug, "nima_server", {});
  EXPECT_FALSE(disabled.active());
}

TEST(SpanTest, RemoteParentSetsTraceAndParentIds) {
  // The result is ignored: when an earlier test has already installed a pipeline this returns
  // false, and the same "info" filter is in place.
  install(*Filter::parse("info"));
  TraceContext remote;
  // Non-zero bytes in both ids make the context valid; otherwise the constructor would ignore it
  // and start a new trace.
  remote.trace_id.fill(0xab);
  remote.span_id.fill(0xcd);
  remote.flags = 1;
  Span s("root", Level::Info, "nima_server", {}, &remote);
  ASSERT_TRUE(s.active());
  EXPECT_EQ(s.data()->context.trace_id, remote.trace_id);
  EXPECT_EQ(s.data()->parent_span_id, remote.span_id);
  // The remote span id becomes the parent id, and the new span draws a random id of its own.
  EXPECT_NE(s.data()->context.span_id, remote.span_id);
}

}  // namespace
}  // namespace platform::log
