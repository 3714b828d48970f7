// Structured logging: events (level, target, message, named fields) and spans
// (named, levelled scopes with fields). One process-wide pipeline: a level
// filter, a text output on standard error and any number of extra sinks (trace
// export, error reporting) registered before `install`.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::log {

enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

std::string_view level_name(Level level);  // "TRACE", "DEBUG", "INFO", "WARN", "ERROR"

// A named value. Display values are written as they are (control characters
// and line breaks escaped so no value can forge a log line); text values are
// written quoted. Messages, field names and span names are escaped like
// display values.
// In text lines a value longer than kMaxFieldValue bytes is cut (at a
// character boundary) and followed by its full length: "abc...[5000 bytes]".
inline constexpr std::size_t kMaxFieldValue = 1024;
struct Field {
  enum class Kind : std::uint8_t { Display, Text, Unsigned, Signed, Bool };
  std::string name;
  std::string value;  // rendered value (unquoted)
  Kind kind = Kind::Display;
};

Field display(std::string_view name, std::string_view value);
Field text(std::string_view name, std::string_view value);
Field uint(std::string_view name, std::uint64_t value);
Field sint(std::string_view name, std::int64_t value);
Field boolean(std::string_view name, bool value);
Field error(std::string_view value);  // display field named "error"

// Level filter built from comma-separated directives: "level", "target" or
// "target=level". The most specific (longest) matching target wins; a target
// matches when the event's target starts with it.
class Filter {
 public:
  static std::optional<Filter> parse(std::string_view directives);
  static Filter default_filter();  // "info,vorn_lint=off,vorn_lint_core=off,prh_lint=off"
  static constexpr std::string_view kDefault = "info,vorn_lint=off,vorn_lint_core=off,prh_lint=off";

  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;        // empty: applies to every target
    std::optional<Level> min;  // nullopt: off
  };
  std::vector<Directive> directives_;  // longest target first
};

// W3C trace context of a span.
struct TraceContext {
  std::array<std::uint8_t, 16> trace_id{};
  std::array<std::uint8_t, 8> span_id{};
  std::uint8_t flags = 0;  // bit 0: sampled
  std::string trace_state;
  bool remote = false;
  bool valid() const;
};

struct SpanData;

// Sinks receive every enabled event and every enabled span once it ends.
struct EventRecord {
  std::chrono::system_clock::time_point time;
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
  const SpanData* span;  // innermost span the event is in, or null
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void on_event(const EventRecord& record) = 0;
  virtual void on_span_end(const SpanData& span) = 0;
};

struct SpanData : std::enable_shared_from_this<SpanData> {
  std::string name;
  Level level;
  std::string target;
  std::vector<Field> fields;
  std::shared_ptr<SpanData> parent;  // enclosing span of this process, if any
  TraceContext context;              // this span's ids
  std::array<std::uint8_t, 8> parent_span_id{};  // zero when the span is a root
  std::chrono::system_clock::time_point start;
  std::string prefix;  // "name{a=b c=\"d\"}:" rendered once

  SpanData() = default;
  SpanData(const SpanData&) = delete;
  SpanData& operator=(const SpanData&) = delete;
  ~SpanData();  // tells the sinks the span ended
  const Field* field(std::string_view name) const;
};

class Span {
 public:
  Span() = default;  // a disabled span
  // Opens a span whose parent is the span current on this thread (if any), or
  // `remote_parent` when given and valid.
  Span(std::string_view name, Level level, std::string_view target, std::vector<Field> fields,
       const TraceContext* remote_parent = nullptr);

  class Entered {
   public:
    Entered() = default;
    explicit Entered(SpanData* data);
    Entered(Entered&& other) noexcept;
    Entered& operator=(Entered&&) = delete;
    ~Entered();

   private:
    SpanData* data_ = nullptr;
  };

  // Makes this the current span of the calling thread until the guard goes.
  [[nodiscard]] Entered enter() const { return Entered(data_.get()); }
  bool active() const { return data_ != nullptr; }
  const std::shared_ptr<SpanData>& data() const { return data_; }

 private:
  std::shared_ptr<SpanData> data_;
};

// The span current on this thread, or null.
const SpanData* current_span();

// Registers a sink; call before `install`.
void add_sink(std::shared_ptr<Sink> sink);

// Installs the filter and the text output. Returns false when a pipeline was
// already installed.
bool install(Filter filter);

// The filter NIMA_SERVER_LOG asks for. Unset or empty: the default filter.
// A value that is not UTF-8 or not a list of directives also gives the default
// filter, and `unreadable` holds the value so the caller can warn about it once
// the pipeline is installed.
struct EnvFilter {
  Filter filter;
  std::optional<std::string> unreadable;
};
EnvFilter filter_from_env();

bool enabled(Level level, std::string_view target);

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});
void event(Level level, std::string_view target, std::string_view message,
           std::span<const Field> fields);

inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Warn, target, message, fields);
}
inline void error_event(std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields = {}) {
  event(Level::Error, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Debug, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::Trace, target, message, fields);
}

// Formats one text line (without the time prefix logic exposed for tests).
std::string format_line(std::chrono::system_clock::time_point time, Level level, const SpanData* span,
                        std::string_view message, std::span<const Field> fields);

// Writes a raw line to standard error with one write (used before the
// pipeline exists, e.g. for exporter set-up lines).
void write_stderr(std::string_view line);
// Writes `text` as one line: its control characters and line breaks escaped
// like a display value, then a line feed.
void write_stderr_line(std::string_view text);

// Escapes a text the way quoted field values are written: "a\"b".
std::string quote(std::string_view value);

// Fresh random ids for spans and traces.
void random_bytes(std::uint8_t* out, std::size_t n);

}  // namespace platform::log
