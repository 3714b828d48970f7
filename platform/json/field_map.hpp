// A small map from key text to JSON value that keeps the keys of an object a
// record did not name. Keys stay in the order they were first met, each with
// the last value given for it; nothing may depend on that order (equality
// ignores it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::json {

class FieldMap {
 public:
  using Entry = std::pair<std::string, nlohmann::json>;

  FieldMap() = default;
  FieldMap(std::initializer_list<Entry> entries);

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // The value under `key`, or nullptr.
  const nlohmann::json* find(std::string_view key) const;
  // Sets `key` to `value`: an existing key keeps its place.
  void insert_or_assign(std::string key, nlohmann::json value);

  // Decoders append every entry as they meet it, then settle once: a key
  // met more than once keeps its first place and its last value.
  Entry& append(std::string key);
  void settle();

  // Same keys with equal values, whatever their order.
  friend bool operator==(const FieldMap& a, const FieldMap& b);

 private:
  std::vector<Entry> entries_;
};

}  // namespace platform::json
