// A map from byte-string keys to values, held as a prefix tree, so that the
// longest key beginning a text is found in one walk over the text instead of
// by trying every key.
//
//   PrefixMap<std::vector<int>> m;
//   m.entry("法律").push_back(1);              // insert or update in place
//   std::size_t len = 0;
//   if (auto* v = m.longest_prefix("法律第一号", len)) ...  // len == 6 (bytes)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::trie {

template <class V>
class PrefixMap {
 public:
  PrefixMap() { root_.fill(kNone); }

  // The value of `key`, inserted value-initialised when missing.
  V& entry(std::string_view key) {
    std::uint32_t* slot = key.empty() ? &empty_key_ : &nodes_[node_for(key)].value;
    if (*slot == kNone) {
      *slot = static_cast<std::uint32_t>(values_.size());
      values_.emplace_back();
    }
    return values_[*slot];
  }

  const V* find(std::string_view key) const {
    if (key.empty()) return empty_key_ == kNone ? nullptr : &values_[empty_key_];
    std::uint32_t cur = root_[static_cast<unsigned char>(key[0])];
    for (std::size_t i = 1; cur != kNone && i < key.size(); ++i) cur = child(cur, static_cast<unsigned char>(key[i]));
    if (cur == kNone || nodes_[cur].value == kNone) return nullptr;
    return &values_[nodes_[cur].value];
  }

  // The value of the longest key that is a prefix of `text`, with that key's
  // length in bytes in `length`; none (length 0) when no key is a prefix.
  const V* longest_prefix(std::string_view text, std::size_t& length) const {
    const V* best = empty_key_ == kNone ? nullptr : &values_[empty_key_];
    length = 0;
    if (text.empty()) return best;
    std::uint32_t cur = root_[static_cast<unsigned char>(text[0])];
    for (std::size_t i = 1; cur != kNone; ++i) {
      if (nodes_[cur].value != kNone) {
        best = &values_[nodes_[cur].value];
        length = i;
      }
      if (i == text.size()) break;
      cur = child(cur, static_cast<unsigned char>(text[i]));
    }
    return best;
  }

  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Children of a node form a list sorted by byte (first child, next sibling).
  struct Node {
    std::uint32_t first_child = kNone;
    std::uint32_t next_sibling = kNone;
    std::uint32_t value = kNone;
    unsigned char byte = 0;
  };

  std::uint32_t child(std::uint32_t parent, unsigned char byte) const {
    for (std::uint32_t c = nodes_[parent].first_child; c != kNone; c = nodes_[c].next_sibling) {
      if (nodes_[c].byte == byte) return c;
      if (nodes_[c].byte > byte) break;
    }
    return kNone;
  }

  std::uint32_t add_node(unsigned char byte, std::uint32_t next) {
    nodes_.push_back(Node{kNone, next, kNone, byte});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  std::uint32_t child_or_add(std::uint32_t parent, unsigned char byte) {
    std::uint32_t prev = kNone;
    std::uint32_t c = nodes_[parent].first_child;
    while (c != kNone && nodes_[c].byte < byte) {
      prev = c;
      c = nodes_[c].next_sibling;
    }
    if (c != kNone && nodes_[c].byte == byte) return c;
    const std::uint32_t added = add_node(byte, c);
    if (prev == kNone) {
      nodes_[parent].first_child = added;
    } else {
      nodes_[prev].next_sibling = added;
    }
    return added;
  }

  // The node of a non-empty `key`, created with its path when missing (the
  // empty key's value is kept apart).
  std::uint32_t node_for(std::string_view key) {
    std::uint32_t& top = root_[static_cast<unsigned char>(key[0])];
    if (top == kNone) top = add_node(static_cast<unsigned char>(key[0]), kNone);
    std::uint32_t cur = top;
    for (std::size_t i = 1; i < key.size(); ++i) cur = child_or_add(cur, static_cast<unsigned char>(key[i]));
    return cur;
  }

  std::array<std::uint32_t, 256> root_;
  std::vector<Node> nodes_;
  std::vector<V> values_;
  std::uint32_t empty_key_ = kNone;
};

}  // namespace platform::trie
