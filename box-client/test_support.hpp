// Helpers for the record tests: decode a body and tell the outcome as text,
// write a record back.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "box-client/json_body.hpp"

namespace box_client::testing {

// A user as Box nests one in an item.
inline constexpr std::string_view kUser = R"({"id":"11","type":"user","name":"Ann","login":"ann@example.com"})";

// An item with its nine required keys, then the keys of `rest`.
inline std::string item_with(std::string_view id, std::string_view type, std::string_view name,
                             std::string_view rest = "") {
  std::string body = "{\"id\":\"";
  body += id;
  body += "\",\"type\":\"";
  body += type;
  body += "\",\"name\":\"";
  body += name;
  body += R"(","created_at":"t","modified_at":"t","created_by":)";
  body += kUser;
  body += ",\"modified_by\":";
  body += kUser;
  body += ",\"owned_by\":";
  body += kUser;
  body += R"(,"item_status":"active")";
  if (!rest.empty()) {
    body += ',';
    body += rest;
  }
  body += '}';
  return body;
}

// "ok", or the error as callers see it ("<message> at line L column C").
template <class T>
std::string outcome(std::string_view body) {
  auto result = platform::json::from_text<T>(body);
  if (!result) return result.error().positioned();
  return "ok";
}

// The same from a parsed value: the body parsed whole, then the record read
// from the value. Such errors never carry a position.
template <class T>
std::string value_outcome(std::string_view body) {
  auto parsed = json_value::from_bytes(body);
  if (!parsed) return "parse: " + parsed.error().positioned();
  auto result = platform::json::from_value<T>(std::move(parsed).value());
  if (!result) {
    EXPECT_EQ(result.error().line, 0u) << body;
    EXPECT_TRUE(result.error().path.empty()) << body;
    return result.error().positioned();
  }
  return "ok";
}

template <class T>
T value_decoded(std::string_view body) {
  auto parsed = json_value::from_bytes(body);
  if (!parsed) {
    ADD_FAILURE() << "body: " << body << "\n  parse error: " << parsed.error().positioned();
    return T{};
  }
  auto result = platform::json::from_value<T>(std::move(parsed).value());
  if (!result) {
    ADD_FAILURE() << "body: " << body << "\n  error: " << result.error().positioned();
    return T{};
  }
  return std::move(result).value();
}

// An expected outcome matches in full, or by its message alone when it
// names no position.
inline bool matches(const std::string& actual, std::string_view expected) {
  if (actual == expected) return true;
  if (expected.find(" at line ") != std::string_view::npos) return false;
  return actual.size() > expected.size() && actual.compare(0, expected.size(), expected) == 0 &&
         actual.compare(expected.size(), 9, " at line ") == 0;
}

// One row of a table: which decoder, the body, the expected outcome.
struct Case {
  std::string (*decode)(std::string_view);
  std::string body;
  std::string expected;
};

inline void run_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    std::string actual = c.decode(c.body);
    EXPECT_TRUE(matches(actual, c.expected)) << "body: " << c.body << "\n  got: " << actual
                                             << "\n  want: " << c.expected;
  }
}

template <class T>
T decoded(std::string_view body) {
  auto result = platform::json::from_text<T>(body);
  if (!result) {
    ADD_FAILURE() << "body: " << body << "\n  error: " << result.error().positioned();
    return T{};
  }
  return std::move(result).value();
}

template <class T>
std::string written(const T& record) {
  std::string out;
  write_json(out, record);
  return out;
}

}  // namespace box_client::testing
