// A log sink for the rule families' unit tests: keeps each event as
// "LEVEL target message" so a test can assert the exact ERROR line a rule
// writes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/log/log.hpp"

namespace log_capture {

struct EventSink : platform::log::Sink {
  void on_event(const platform::log::EventRecord& r) override {
    std::lock_guard lock(mutex);
    events.push_back(std::string(platform::log::level_name(r.level)) + " " + std::string(r.target) + " " +
                     std::string(r.message));
  }
  void on_span_end(const platform::log::SpanData&) override {}
  std::mutex mutex;
  std::vector<std::string> events;
};

}  // namespace log_capture
