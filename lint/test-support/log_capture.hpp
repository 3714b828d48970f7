// A log sink for the rule families' unit tests: keeps each event as
// "LEVEL target message" so a test can assert the exact ERROR line a rule
// writes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lint/core/lint.hpp"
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

// A sink added to the log, which is set to pass warnings and errors.
inline std::shared_ptr<EventSink> capture_warnings() {
  auto sink = std::make_shared<EventSink>();
  platform::log::add_sink(sink);
  platform::log::install(*platform::log::Filter::parse("warn"));
  return sink;
}

// That `built` (a rule's creation) failed with a check error whose message
// is the end of the last event `sink` kept, after `logged_before_cause`.
template <class Built>
void expect_check_error_logged(const Built& built, EventSink& sink, const std::string& logged_before_cause) {
  ASSERT_FALSE(built.ok());
  ASSERT_EQ(built.error().kind(), lint_core::LintError::Kind::CheckError);
  const std::string cause = built.error().check().message;
  EXPECT_FALSE(cause.empty());
  std::lock_guard lock(sink.mutex);
  ASSERT_FALSE(sink.events.empty());
  EXPECT_EQ(sink.events.back(), logged_before_cause + cause);
}

}  // namespace log_capture
