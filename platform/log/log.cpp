/*
 * Filters log events, writes them as escaped text lines to standard error and passes them to
 * registered sinks, with per-thread spans supplying the context. Sinks are collected first, then
 * `install` bundles them with a filter and publishes the result; until then `event` returns at
 * once and new spans stay inactive. An enabled event is formatted with the prefixes of the spans
 * around it, written out, then handed to the sinks on the calling thread. A span takes its trace
 * from a valid remote parent, else from the current span, else from random bytes, and reports to
 * the sinks when its data is destroyed.
 */
#include "platform/log/log.hpp"

#include "platform/text/debug.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>

#include "platform/text/ascii.hpp"

namespace platform::log {
namespace {

// Not modified once published: readers reach it through a pointer to const and take no lock.
struct Pipeline {
  Filter filter;
  std::vector<std::shared_ptr<Sink>> sinks;
};

// Guards the pending sinks and makes the check and store in `install` one step, so two threads
// cannot both install.
std::mutex g_setup_mutex;
std::vector<std::shared_ptr<Sink>> g_pending_sinks;
// Null until `install` succeeds, then fixed. The acquire loads pair with the release store, so a
// thread that sees the pointer also sees the filter and sinks behind it.
std::atomic<const Pipeline*> g_pipeline{nullptr};

// Spans entered on this thread, innermost last. The pointers do not own: a Span has to outlive the
// guard that `enter` returned for it.
thread_local std::vector<SpanData*> t_span_stack;

std::mutex g_stderr_mutex;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

void append_escaped_control(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\0': out += "\\0"; break;
    default: {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u{";
      if (c >= 0x10) out += hex[c >> 4];
      out += hex[c & 0xf];
      out += '}';
    }
  }
}

// Display values, messages and names: as they are, but no control character
// and no line break ever reaches the log raw, so a value from outside (a
// client's id, a file name) cannot start a new line or hide part of one. The
// C0 and C1 controls, DEL and the Unicode line and paragraph separators are
// escaped.
void append_display(std::string& out, std::string_view value) {
  // Start of the bytes not yet copied. Ordinary text is appended in whole runs, when an escape
  // interrupts it or at the end.
  std::size_t done = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    std::size_t width = 0;
    unsigned code = 0;
    if (is_control(c)) {
      width = 1;
      // C1 controls are matched as the UTF-8 pair C2 80..9F, not as single bytes, because 80..9F
      // also occur as continuation bytes inside ordinary characters.
      code = c;
    } else if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(value[i + 1]) <= 0x9F) {
      width = 2;  // U+0080..U+009F
      code = static_cast<unsigned char>(value[i + 1]);
    } else if (c == 0xE2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(value[i + 2]) == 0xA8 || static_cast<unsigned char>(value[i + 2]) == 0xA9)) {
      width = 3;  // U+2028, U+2029
      // For E2 80 A8 this is 0x2000 + 0xA8 - 0x80 = 0x2028.
      code = 0x2000u + static_cast<unsigned char>(value[i + 2]) - 0x80u;
    } else {
      continue;
    }
    out.append(value.data() + done, i - done);
    if (code < 0x80) {
      append_escaped_control(out, static_cast<unsigned char>(code));
    } else {
      char buf[16];
      const int n = std::snprintf(buf, sizeof buf, "\\u{%x}", code);
      out.append(buf, static_cast<std::size_t>(n));
    }
    // The loop adds one more, so a three-byte separator moves `i` on by three in total and `done`
    // lands on the byte after it.
    i += width - 1;
    done = i + 1;
  }
  out.append(value.data() + done, value.size() - done);
}

void append_quoted(std::string& out, std::string_view value) { platform::text::append_debug_quoted(out, value); }

// A value longer than kMaxFieldValue is cut at a character boundary and
// followed by its full length, so that a client-sized id cannot make a
// log line of its size: name=abc...[123456 bytes].
void append_field_value(std::string& out, const Field& f) {
  const bool cut = f.value.size() > kMaxFieldValue;
  // The limit counts bytes before escaping, so the output can still be longer: 1024 line feeds
  // become 2048 characters. Cutting first also keeps the escaping work small for huge values.
  const std::string_view value = platform::text::prefix_on_char_boundary(f.value, kMaxFieldValue);
  if (f.kind == Field::Kind::Text) {
    append_quoted(out, value);
  } else {
    append_display(out, value);
  }
  if (cut) {
    // Placed after the closing quote of a text value, so the marker cannot be taken for part of
    // the value.
    out += "...[";
    out += std::to_string(f.value.size());
    out += " bytes]";
  }
}

// The level a directive names: `known` is false when the text names none;
// `min` is empty for "off".
struct LevelText {
  bool known = false;
  std::optional<Level> min;
};

LevelText parse_level(std::string_view s) {
  std::string lower;
  lower.reserve(s.size());
  // Folds ASCII letters by hand, so the result does not depend on the process locale; "INFO" and
  // "info" name the same level.
  for (char c : s) lower += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  if (lower == "off" || lower == "0") return {true, std::nullopt};
  struct Name {
    std::string_view word, digit;
    Level level;
  };
  static constexpr Name kNames[] = {{"error", "1", Level::Error}, {"warn", "2", Level::Warn},
                                    {"info", "3", Level::Info},   {"debug", "4", Level::Debug},
                                    {"trace", "5", Level::Trace}};
  for (const Name& n : kNames) {
    if (lower == n.word || lower == n.digit) return {true, n.level};
  }
  return {};
}

// Blanks, '=' and brackets are not accepted, which is what makes `Filter::parse` reject "a b" and
// "x[span]=info".
bool valid_target(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == ':' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Gives "lint_check{lint_id=x}:" with fields and "root:" without. There is no trailing blank, so
// `format_line` can join the prefixes of nested spans directly.
std::string render_prefix(const SpanData& d) {
  std::string out;
  append_display(out, d.name);
  if (!d.fields.empty()) {
    out += '{';
    bool first = true;
    for (const auto& f : d.fields) {
      if (!first) out += ' ';
      first = false;
      append_display(out, f.name);
      out += '=';
      append_field_value(out, f);
    }
    out += '}';
  }
  out += ':';
  return out;
}

void append_time(std::string& out, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto us = duration_cast<microseconds>(time.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(us / 1000000);
  long frac = static_cast<long>(us % 1000000);
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. At -1
  // microsecond, secs is 0 and frac -1; borrowing a second gives -1 and 999999, printed as
  // 23:59:59.999999 of the day before.
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  // Reached just for a value outside the enumerators, such as one cast from an integer.
  return "INFO";
}

Field display(std::string_view name, std::string_view value) {
  return Field{std::string(name), std::string(value), Field::Kind::Display};
}
Field text(std::string_view name, std::string_view value) {
  return Field{std::string(name), std::string(value), Field::Kind::Text};
}
// Numbers become text here, so the formatting code handles strings alone; the kind still tells a
// sink what the value was.
Field uint(std::string_view name, std::uint64_t value) {
  return Field{std::string(name), std::to_string(value), Field::Kind::Unsigned};
}
Field sint(std::string_view name, std::int64_t value) {
  return Field{std::string(name), std::to_string(value), Field::Kind::Signed};
}
Field boolean(std::string_view name, bool value) {
  return Field{std::string(name), value ? "true" : "false", Field::Kind::Bool};
}
Field error(std::string_view value) { return display("error", value); }

// Splits at commas and skips blank parts, so "info," equals "info". One bad directive rejects the
// whole text, as does a text with no directive at all.
std::optional<Filter> Filter::parse(std::string_view directives) {
  Filter f;
  std::size_t pos = 0;
  while (pos <= directives.size()) {
    std::size_t comma = directives.find(',', pos);
    if (comma == std::string_view::npos) comma = directives.size();
    std::string_view part = text::trim_blanks(directives.substr(pos, comma - pos));
    pos = comma + 1;
    if (part.empty()) {
      // An empty last part ends the loop; an empty part in the middle is passed over.
      if (comma == directives.size()) break;
      continue;
    }
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      // Level names are tried before targets, so a bare "debug" or "4" sets the general level and
      // cannot name a target. A bare target lets everything through from Trace up.
      if (const LevelText lvl = parse_level(part); lvl.known) {
        f.directives_.push_back(Directive{"", lvl.min});
      } else if (valid_target(part)) {
        f.directives_.push_back(Directive{std::string(part), Level::Trace});
      } else {
        return std::nullopt;
      }
    } else {
      std::string_view target = text::trim_blanks(part.substr(0, eq));
      std::string_view level = text::trim_blanks(part.substr(eq + 1));
      const LevelText lvl = parse_level(level);
      if (!lvl.known || !valid_target(target)) return std::nullopt;
      f.directives_.push_back(Directive{std::string(target), lvl.min});
    }
  }
  if (f.directives_.empty()) return std::nullopt;
  // Most specific first; among equal targets the later directive wins.
  std::stable_sort(f.directives_.begin(), f.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  std::vector<Directive> unique;
  // Walking backwards meets the later of two equal targets first and keeps that one: "info,debug"
  // leaves debug.
  for (auto it = f.directives_.rbegin(); it != f.directives_.rend(); ++it) {
    bool seen = std::any_of(unique.begin(), unique.end(), [&](const Directive& d) { return d.target == it->target; });
    if (!seen) unique.push_back(*it);
  }
  // The backward walk left the shortest targets first, so the order `enabled` relies on has to be
  // restored.
  std::stable_sort(unique.begin(), unique.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  f.directives_ = std::move(unique);
  return f;
}

// Dereferencing is sound because `kDefault` parses; an edit that made it malformed would leave an
// empty optional here.
Filter Filter::default_filter() { return *parse(kDefault); }

// The first match decides, even when it says off: with "info,nima_server=off" an Error from
// "nima_server::auth" is dropped and the general "info" is not consulted. Without any match the
// event is disabled.
bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& d : directives_) {
    // A plain prefix test with no regard for "::", so "vorn_lint" also matches "vorn_lint_core".
    // An empty directive target matches everything, and `substr` clamps when the event's target is
    // the shorter one.
    if (target.substr(0, d.target.size()) == d.target) {
      return d.min.has_value() && level >= *d.min;
    }
  }
  return false;
}

// Both ids need at least one non-zero byte; the Span constructor ignores a remote parent that
// fails this.
bool TraceContext::valid() const {
  bool any_trace = std::any_of(trace_id.begin(), trace_id.end(), [](auto b) { return b != 0; });
  bool any_span = std::any_of(span_id.begin(), span_id.end(), [](auto b) { return b != 0; });
  return any_trace && any_span;
}

void random_bytes(std::uint8_t* out, std::size_t n) {
  // One generator per thread, seeded on that thread's first call, so later calls need neither a
  // lock nor the random device.
  thread_local std::mt19937_64 rng([] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }());
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t v = rng();
    // Each draw fills up to eight bytes, lowest first; the second bound stops at `n` when it is
    // not a multiple of eight.
    for (std::size_t j = 0; j < 8 && i + j < n; ++j) out[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
  }
}

// Runs when the last owner lets go. Children own their parent, so a parent is reported after its
// children. The members are still intact here, but a sink must copy what it wants to keep:
// `shared_from_this` throws at this point.
SpanData::~SpanData() {
  const Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  if (p == nullptr) return;
  for (const auto& sink : p->sinks) sink->on_span_end(*this);
}

const Field* SpanData::field(std::string_view n) const {
  for (const auto& f : fields) {
    if (f.name == n) return &f;
  }
  return nullptr;
}

Span::Span(std::string_view name, Level level, std::string_view target, std::vector<Field> fields,
           const TraceContext* remote_parent) {
  // A disabled span keeps null data and its guard pushes nothing, so spans opened inside it attach
  // to the nearest active one.
  if (!platform::log::enabled(level, target)) return;
  auto d = std::make_shared<SpanData>();
  d->name = std::string(name);
  d->level = level;
  d->target = std::string(target);
  d->fields = std::move(fields);
  d->start = std::chrono::system_clock::now();
  SpanData* current = t_span_stack.empty() ? nullptr : t_span_stack.back();
  if (current != nullptr) {
    // Keep the enclosing span alive for as long as this one exists.
    d->parent = current->shared_from_this();
  }
  // A valid remote parent wins for the ids, yet `parent` still points at the local span, so text
  // lines keep showing the local nesting.
  if (remote_parent != nullptr && remote_parent->valid()) {
    d->context.trace_id = remote_parent->trace_id;
    d->context.flags = remote_parent->flags;
    d->context.trace_state = remote_parent->trace_state;
    d->parent_span_id = remote_parent->span_id;
  } else if (current != nullptr) {
    d->context.trace_id = current->context.trace_id;
    d->context.flags = current->context.flags;
    d->context.trace_state = current->context.trace_state;
    d->parent_span_id = current->context.span_id;
  } else {
    random_bytes(d->context.trace_id.data(), d->context.trace_id.size());
    // A new trace starts out sampled.
    d->context.flags = 1;
  }
  random_bytes(d->context.span_id.data(), d->context.span_id.size());
  // Has to follow the name and fields it renders; a later change to the fields would not show in
  // the text lines.
  d->prefix = render_prefix(*d);
  data_ = std::move(d);
}

Span::Entered::Entered(SpanData* data) : data_(data) {
  if (data_ != nullptr) t_span_stack.push_back(data_);
}

// The emptied source does nothing in its destructor, so the span is taken off the stack once.
Span::Entered::Entered(Entered&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }

Span::Entered::~Entered() {
  if (data_ == nullptr) return;
  // Guards normally unwind in order; tolerate out-of-order exits.
  auto it = std::find(t_span_stack.rbegin(), t_span_stack.rend(), data_);
  // `base()` of a reverse iterator points one past its element, hence the step with `next` to
  // erase the element found.
  if (it != t_span_stack.rend()) t_span_stack.erase(std::next(it).base());
}

const SpanData* current_span() { return t_span_stack.empty() ? nullptr : t_span_stack.back(); }

// A sink added after a successful `install` stays in the pending list and receives nothing.
void add_sink(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(g_setup_mutex);
  g_pending_sinks.push_back(std::move(sink));
}

bool install(Filter filter) {
  std::lock_guard lock(g_setup_mutex);
  if (g_pipeline.load() != nullptr) return false;
  // The sinks move out of the pending list. The pipeline is not freed, so readers can hold the
  // pointer without counting references.
  auto* p = new Pipeline{std::move(filter), std::move(g_pending_sinks)};  // lives for the process
  g_pipeline.store(p, std::memory_order_release);
  return true;
}

EnvFilter filter_from_env() {
  const char* v = std::getenv("NIMA_SERVER_LOG");
  if (v == nullptr || *v == '\0') return EnvFilter{Filter::default_filter(), std::nullopt};
  const std::string_view value(v);
  if (platform::text::is_valid_utf8(value)) {
    if (auto f = Filter::parse(value)) return EnvFilter{std::move(*f), std::nullopt};
  }
  // The raw value is kept as it was, possibly not UTF-8, so whoever prints it has to allow for
  // that.
  return EnvFilter{Filter::default_filter(), std::string(value)};
}

bool enabled(Level level, std::string_view target) {
  const Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  return p != nullptr && p->filter.enabled(level, target);
}

std::string format_line(std::chrono::system_clock::time_point time, Level level, const SpanData* span,
                        std::string_view message, std::span<const Field> fields) {
  std::string line;
  line.reserve(128);
  append_time(line, time);
  line += ' ';
  std::string_view name = level_name(level);
  // Right-aligns the level in five columns, so "INFO" gets one extra blank and "ERROR" none.
  for (std::size_t i = name.size(); i < 5; ++i) line += ' ';
  line += name;
  line += ' ';
  if (span != nullptr) {
    std::vector<const SpanData*> chain;
    // Parents are reached from the inside out, so the chain is collected first and then written in
    // reverse, outermost span first.
    for (const SpanData* s = span; s != nullptr; s = s->parent.get()) chain.push_back(s);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) line += (*it)->prefix;
    line += ' ';
  }
  append_display(line, message);
  for (const auto& f : fields) {
    line += ' ';
    append_display(line, f.name);
    line += '=';
    append_field_value(line, f);
  }
  line += '\n';
  return line;
}

void write_stderr(std::string_view line) {
  // Held over the whole loop, so a line that takes several writes is not mixed with lines from
  // other threads of this process.
  std::lock_guard lock(g_stderr_mutex);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      // Interrupted by a signal before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return;  // dropped silently
    }
    // A write may accept part of the line; the loop carries on with the rest.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void write_stderr_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  append_display(line, text);
  line += '\n';
  write_stderr(line);
}

std::string quote(std::string_view value) {
  std::string out;
  append_quoted(out, value);
  return out;
}

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  // The explicit span selects the other overload. The list's storage lasts until this call
  // returns, so nothing is copied.
  event(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

void event(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
  const Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  if (p == nullptr || !p->filter.enabled(level, target)) return;
  auto now = std::chrono::system_clock::now();
  const SpanData* span = current_span();
  write_stderr(format_line(now, level, span, message, fields));
  if (!p->sinks.empty()) {
    // Shares the time and span of the text line, so both outputs agree. The record holds views and
    // borrowed pointers, which a sink must not keep past the call.
    EventRecord rec{now, level, target, message, fields, span};
    // No lock is held here, so a sink has to cope with calls from several threads at once.
    for (const auto& sink : p->sinks) sink->on_event(rec);
  }
}

}  // namespace platform::log
