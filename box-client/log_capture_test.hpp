// A log sink for the Box client's tests: keeps every event and every ended
// span with their fields, so a test can check exactly what was logged.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/log/log.hpp"

namespace box_client::testing_log {

// The first field of that name, or null.
inline const platform::log::Field* find_field(const std::vector<platform::log::Field>& fields, std::string_view name) {
  for (const auto& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

struct Event {
  platform::log::Level level;
  std::string target;
  std::string message;
  std::vector<platform::log::Field> fields;
  std::string span;  // the innermost span's name, or empty

  const platform::log::Field* field(std::string_view name) const { return find_field(fields, name); }
};

struct SpanRecord {
  std::string name;
  platform::log::Level level;
  std::string target;
  std::vector<platform::log::Field> fields;
  std::string parent;  // the enclosing span's name, or empty

  const platform::log::Field* field(std::string_view name) const { return find_field(fields, name); }
};

class Capture : public platform::log::Sink {
 public:
  // The process-wide capture, installed with every level on first use.
  static Capture& get() {
    static const std::shared_ptr<Capture> capture = [] {
      auto sink = std::make_shared<Capture>();
      platform::log::add_sink(sink);
      platform::log::install(*platform::log::Filter::parse("trace"));
      return sink;
    }();
    return *capture;
  }

  void on_event(const platform::log::EventRecord& r) override {
    std::lock_guard lock(mu_);
    events_.push_back({r.level, std::string(r.target), std::string(r.message),
                       std::vector<platform::log::Field>(r.fields.begin(), r.fields.end()),
                       r.span != nullptr ? r.span->name : std::string()});
  }
  void on_span_end(const platform::log::SpanData& s) override {
    std::lock_guard lock(mu_);
    spans_.push_back({s.name, s.level, s.target, s.fields, s.parent ? s.parent->name : std::string()});
  }

  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
    spans_.clear();
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<SpanRecord> spans() const {
    std::lock_guard lock(mu_);
    return spans_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::vector<SpanRecord> spans_;
};

}  // namespace box_client::testing_log
