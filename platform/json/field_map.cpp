#include "platform/json/field_map.hpp"

#include <unordered_map>

namespace platform::json {

namespace {

// Up to this many entries a pairwise scan beats building a hash index.
constexpr std::size_t kScanLimit = 16;

}  // namespace

FieldMap::FieldMap(std::initializer_list<Entry> entries) {
  for (const Entry& e : entries) append(e.first).second = e.second;
  settle();
}

const nlohmann::json* FieldMap::find(std::string_view key) const {
  for (const Entry& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

void FieldMap::insert_or_assign(std::string key, nlohmann::json value) {
  for (Entry& e : entries_) {
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

FieldMap::Entry& FieldMap::append(std::string key) { return entries_.emplace_back(std::move(key), nullptr); }

void FieldMap::settle() {
  const std::size_t n = entries_.size();
  if (n < 2) return;
  std::size_t kept = 0;
  if (n <= kScanLimit) {
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t at = kept;
      for (std::size_t j = 0; j < kept; ++j) {
        if (entries_[j].first == entries_[k].first) {
          at = j;
          break;
        }
      }
      if (at < kept) {
        entries_[at].second = std::move(entries_[k].second);
      } else {
        if (kept != k) entries_[kept] = std::move(entries_[k]);
        ++kept;
      }
    }
  } else {
    // Each entry's first occurrence is found while nothing has moved yet
    // (the index views the keys in place and is not used afterwards).
    std::unordered_map<std::string_view, std::size_t> first_at;
    first_at.reserve(n);
    std::vector<std::size_t> slot(n);
    for (std::size_t k = 0; k < n; ++k) {
      auto [it, fresh] = first_at.try_emplace(entries_[k].first, k);
      slot[k] = it->second;
    }
    // Last value wins: walk in order, moving each value to its key's first
    // entry; then close the gaps.
    for (std::size_t k = 0; k < n; ++k)
      if (slot[k] != k) entries_[slot[k]].second = std::move(entries_[k].second);
    for (std::size_t k = 0; k < n; ++k) {
      if (slot[k] != k) continue;
      if (kept != k) entries_[kept] = std::move(entries_[k]);
      ++kept;
    }
  }
  entries_.resize(kept);
}

bool operator==(const FieldMap& a, const FieldMap& b) {
  if (a.size() != b.size()) return false;
  if (a.size() <= kScanLimit) {
    for (const FieldMap::Entry& e : a) {
      const nlohmann::json* v = b.find(e.first);
      if (!v || *v != e.second) return false;
    }
    return true;
  }
  std::unordered_map<std::string_view, const nlohmann::json*> index;
  index.reserve(b.size());
  for (const FieldMap::Entry& e : b) index.emplace(e.first, &e.second);
  for (const FieldMap::Entry& e : a) {
    auto it = index.find(e.first);
    if (it == index.end() || *it->second != e.second) return false;
  }
  return true;
}

}  // namespace platform::json
