// Compact JSON writing shared by every reply: strings with the service's
// escapes, integers, and floating-point numbers in their shortest round-trip
// form (always with a fraction or an exponent; non-finite numbers as null).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::json {

void write_string(std::string& out, std::string_view s);
void write_u64(std::string& out, std::uint64_t v);
void write_i64(std::string& out, std::int64_t v);
void write_f64(std::string& out, double v);
inline void write_bool(std::string& out, bool v) { out += v ? "true" : "false"; }
inline void write_null(std::string& out) { out += "null"; }

// Writes `"key":` (the key escaped as a string).
inline void write_key(std::string& out, std::string_view key) {
  write_string(out, key);
  out += ':';
}

// Compact form of an in-memory value, keys in the value's own order.
void dump(std::string& out, const nlohmann::json& value);
std::string dump(const nlohmann::json& value);

}  // namespace platform::json
