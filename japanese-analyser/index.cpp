/*
 * Derives the lookup structures of a loaded dictionary from its records and connection matrix.
 * Surfaces become a byte trie, and its states and transitions feed the two-byte and code point
 * shortcuts, the dense transition table and the character trie. On the way, records that another
 * one beats in every context are pruned into shorter candidate lists, which reads the matrix by
 * record ids. complete_dictionary runs the whole sequence and checks those ids before the pruning
 * starts.
 */
#include "japanese-analyser/index.hpp"

#include <algorithm>
#include <numeric>

namespace japanese_analyser {

// Buckets list entry indices in ascending order. An empty surface has no first byte and goes into
// none.
std::array<std::vector<std::uint32_t>, 256> build_first_byte_buckets(const std::vector<LexiconEntry>& entries) {
  std::array<std::vector<std::uint32_t>, 256> buckets;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view s = entries[i].surface;
    if (!s.empty()) buckets[static_cast<unsigned char>(s[0])].push_back(static_cast<std::uint32_t>(i));
  }
  return buckets;
}

namespace {

// True when a's cost vector is at most b's in every column.
template <class X>
bool dominates(const X& a, const X& b, std::uint64_t columns, const I16Table& matrix) {
  // The left id picks a matrix row and the preceding word's right id a column, so this compares
  // the costs after every possible predecessor. With a at cost 100 and row {5, 10}, b at cost 102
  // and row {4, 9}, the sums are 105 against 106 and 110 against 111: a dominates.
  const std::size_t ra = std::size_t{a.left_id} * columns;
  const std::size_t rb = std::size_t{b.left_id} * columns;
  for (std::uint64_t r = 0; r < columns; ++r) {
    const std::int64_t ca = std::int64_t{a.cost} + matrix[ra + r];
    const std::int64_t cb = std::int64_t{b.cost} + matrix[rb + r];
    if (ca > cb) return false;
  }
  return true;
}

// Adds x to a group of kept candidates under the dominance rule. same_left
// handles a kept record with equal left and right ids (x is dropped after it).
template <class X, class SameLeft>
void prune_insert(std::vector<X>& group, std::size_t group_start, const X& x, std::uint64_t columns,
                  const I16Table& matrix, SameLeft same_left) {
  // Several groups can share one vector, but the group being filled must be its tail, since
  // removal takes from the back.
  std::size_t i = group_start;
  while (i < group.size()) {
    X& k = group[i];
    // The right id decides what the next word costs, so only records that share it can replace
    // each other.
    if (k.right_id != x.right_id) {
      ++i;
      continue;
    }
    if (k.left_id == x.left_id) {
      same_left(k, x);
      return;
    }
    // The kept record is tested first, so when both sums are equal in every column the earlier
    // record stays.
    if (dominates(k, x, columns, matrix)) return;
    if (dominates(x, k, columns, matrix)) {
      // The last record moves into the gap and i stays put, so that the moved record is examined
      // too. The group's order is not preserved.
      group[i] = group.back();
      group.pop_back();
      continue;
    }
    ++i;
  }
  group.push_back(x);
}

}  // namespace

// Groups unknown-word entries by category, keeping their order, then prunes each group into
// candidates. An entry whose category is out of range fails the build. Left ids must already be
// below the matrix row count, because pruning does not check them.
Result<UnknownTables> build_unknown_tables(std::size_t category_count, const std::vector<UnknownEntry>& unknown,
                                           std::uint64_t matrix_columns, const I16Table& matrix) {
  UnknownTables t;
  t.by_category.resize(category_count);
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    const UnknownEntry& u = unknown[i];
    if (u.category >= category_count) return platform::Failure(Error::InvalidDictionary);
    t.by_category[u.category].push_back({static_cast<std::uint32_t>(i), u.cost, u.left_id, u.right_id});
  }
  t.candidates_by_category.resize(category_count);
  for (std::size_t c = 0; c < category_count; ++c) {
    auto& group = t.candidates_by_category[c];
    for (const UnknownValue& v : t.by_category[c]) {
      prune_insert(group, 0, v, matrix_columns, matrix, [](UnknownValue& kept, const UnknownValue& x) {
        // The whole record is replaced because unknown_index must name the cheaper entry. On equal
        // cost the earlier one stays.
        if (x.cost < kept.cost) kept = x;
      });
    }
  }
  // A category without entries of its own falls back to entry 0, whichever category that one
  // belongs to.
  if (!unknown.empty()) {
    const UnknownEntry& u0 = unknown[0];
    const UnknownValue first{0, u0.cost, u0.left_id, u0.right_id};
    t.fallback_by_category.reserve(category_count);
    for (std::size_t c = 0; c < category_count; ++c) {
      t.fallback_by_category.push_back(t.by_category[c].empty() ? first : t.by_category[c][0]);
    }
  }
  return t;
}

// Inserts the surfaces byte by byte into a temporary tree, then flattens it in creation order, so
// a node's index is also its state number and edge targets carry over unchanged. Surfaces "ab" and
// "ac" give states 0 to 3: 0 leads to 1 on a, 1 leads to 2 on b and to 3 on c. Entries with equal
// surfaces share a state and keep their order.
Result<Trie> build_trie(const std::vector<LexiconEntry>& entries, std::uint64_t matrix_columns, const I16Table& matrix) {
  struct Edge {
    std::uint8_t label;
    std::uint32_t child;
  };
  struct Node {
    std::vector<Edge> edges;
    std::vector<std::uint32_t> values;
  };
  std::vector<Node> nodes(1);
  nodes.reserve(entries.size() * 3 + 1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint32_t n = 0;
    for (unsigned char b : entries[i].surface) {
      std::uint32_t next = NONE;
      for (const Edge& e : nodes[n].edges) {
        if (e.label == b) {
          next = e.child;
          break;
        }
      }
      if (next == NONE) {
        next = static_cast<std::uint32_t>(nodes.size());
        // Nodes are reached by index here because emplace_back may move them, which would leave a
        // reference dangling.
        nodes[n].edges.push_back({b, next});
        nodes.emplace_back();
      }
      n = next;
    }
    nodes[n].values.push_back(static_cast<std::uint32_t>(i));
  }

  Trie t;
  t.states.reserve(nodes.size());
  t.transitions.reserve(nodes.size() - 1);
  t.values.reserve(entries.size());
  t.candidates.reserve(entries.size());
  for (Node& node : nodes) {
    // next_state searches labels by halving, and the dense table takes the first and last label as
    // the range, so labels must ascend.
    std::sort(node.edges.begin(), node.edges.end(), [](const Edge& a, const Edge& b) { return a.label < b.label; });
    const std::size_t first_transition = t.transitions.size();
    const std::size_t first_value = t.values.size();
    const std::size_t first_candidate = t.candidates.size();
    for (const Edge& e : node.edges) t.transitions.push_back({e.label, e.child});
    for (std::uint32_t w : node.values) {
      const LexiconEntry& e = entries[w];
      t.values.push_back({w, e.cost, e.left_id, e.right_id});
      prune_insert(t.candidates, first_candidate, PathCandidate{e.cost, e.left_id, e.right_id}, matrix_columns,
                   matrix, [](PathCandidate& kept, const PathCandidate& x) {
                     if (x.cost < kept.cost) kept.cost = x.cost;
                   });
    }
    const std::size_t value_count = node.values.size();
    const std::size_t candidate_count = t.candidates.size() - first_candidate;
    // pack masks offsets to 24 bits and counts to 16, so a larger number would silently point at
    // the wrong run. Transition counts need no check: a node has at most 256 distinct labels.
    if (first_transition > TrieState::OFFSET_LIMIT || first_value > TrieState::OFFSET_LIMIT ||
        value_count > TrieState::COUNT_LIMIT || first_candidate > TrieState::OFFSET_LIMIT ||
        candidate_count > TrieState::COUNT_LIMIT) {
      return platform::Failure(Error::InvalidDictionary);
    }
    t.states.push_back(TrieState::pack(static_cast<std::uint32_t>(first_transition),
                                       static_cast<std::uint16_t>(node.edges.size()),
                                       static_cast<std::uint32_t>(first_value), static_cast<std::uint32_t>(value_count),
                                       static_cast<std::uint32_t>(first_candidate),
                                       static_cast<std::uint32_t>(candidate_count)));
    node = Node();
  }
  return t;
}

namespace {
template <class F>
void for_each_transition(const std::vector<TrieState>& states, const std::vector<TrieTransition>& transitions,
                         std::uint32_t s, F f) {
  const TrieState& st = states[s];
  for (std::uint32_t i = 0; i < st.transition_count(); ++i) {
    const TrieTransition& t = transitions[st.first_transition() + i];
    f(t.label, t.target);
  }
}
bool continuation(std::uint8_t b) { return b >= 0x80 && b <= 0xBF; }
}  // namespace

// The slot is the two bytes read in order as one number: E3 81 is slot 0xE381. It stays NONE where
// the trie has no such path.
U32Table build_two_byte_states(const std::vector<TrieState>& states, const std::vector<TrieTransition>& transitions) {
  U32Table table = U32Table::filled(0x10000, NONE);
  if (states.empty()) return table;
  for_each_transition(states, transitions, 0, [&](std::uint8_t b0, std::uint32_t s1) {
    for_each_transition(states, transitions, s1, [&](std::uint8_t b1, std::uint32_t s2) {
      table.set(std::size_t{b0} * 256 + b1, s2);
    });
  });
  return table;
}

// Decodes UTF-8 along the trie paths, so the slot is the code point. C3 A9 gives 0xC0 | 0x29 =
// 0xE9, and E3 81 82 gives 0x3000 | 0x40 | 2 = 0x3042. Paths that start with an ASCII byte or a
// four-byte lead are not entered.
U32Table build_code_point_states(const std::vector<TrieState>& states, const std::vector<TrieTransition>& transitions) {
  U32Table table = U32Table::filled(0x10000, NONE);
  if (states.empty()) return table;
  for_each_transition(states, transitions, 0, [&](std::uint8_t b0, std::uint32_t s1) {
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      for_each_transition(states, transitions, s1, [&](std::uint8_t b1, std::uint32_t s2) {
        if (!continuation(b1)) return;
        table.set((std::uint32_t{b0 & 0x1Fu} << 6) | (b1 & 0x3Fu), s2);
      });
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      for_each_transition(states, transitions, s1, [&](std::uint8_t b1, std::uint32_t s2) {
        if (!continuation(b1) || states[s2].transition_count() == 0) return;
        const std::uint32_t g = (std::uint32_t{b0 & 0x0Fu} << 12) | (std::uint32_t{b1 & 0x3Fu} << 6);
        // g is the first of the 64 code points that share these two bytes. The surrogate range
        // starts and ends on multiples of 64, so one test settles the whole block.
        if (g >= 0xD800 && g <= 0xDFFF) return;
        for_each_transition(states, transitions, s2, [&](std::uint8_t b2, std::uint32_t s3) {
          if (!continuation(b2)) return;
          table.set(g | (b2 & 0x3Fu), s3);
        });
      });
    }
  });
  return table;
}

// Packs states with three or more transitions into shared arrays: the transition of s on byte b
// sits at base[s] + b. The slots of different states interleave, so check names the owner of each.
// Below 65536 states the tables stay empty and next_state searches the transition list instead.
DenseTables build_dense_transitions(const std::vector<TrieState>& states,
                                    const std::vector<TrieTransition>& transitions) {
  DenseTables d;
  const std::size_t n = states.size();
  if (n < 65536) return d;
  // next_state reads base 0 as no transitions, so the placement below starts at 1.
  std::vector<std::uint32_t> base(n, 0);
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  // Wide states are placed while the table is emptiest, and narrower ones can fill the gaps. The
  // stable sort keeps state order among equal counts.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return states[a].transition_count() > states[b].transition_count();
  });
  std::vector<std::uint8_t> used(512, 0);
  std::vector<std::uint32_t> check(512, NONE);
  std::vector<std::uint32_t> next(512, NONE);
  std::size_t hint = 1;
  // skip[i] == i for a free slot; a used slot points at a later slot, and the
  // chain ends at the first free slot (path-compressed as it is followed).
  std::vector<std::size_t> skip(512);
  std::iota(skip.begin(), skip.end(), std::size_t{0});
  auto next_free = [&](std::size_t i) {
    std::size_t root = i;
    while (root < skip.size() && skip[root] != root) root = skip[root];
    while (i < skip.size() && skip[i] != i) {
      const std::size_t up = skip[i];
      skip[i] = root;
      i = up;
    }
    return root;
  };
  for (std::uint32_t s : order) {
    const TrieState& st = states[s];
    const std::uint32_t count = st.transition_count();
    if (count < 3) break;  // sorted by descending count: no further state qualifies
    const TrieTransition* t = transitions.data() + st.first_transition();
    const std::size_t first = t[0].label;
    const std::size_t last = t[count - 1].label;
    // No slot from 1 up to hint is free. With labels 0x81 to 0x83 and an empty table, k is 1 and
    // slots 130 to 132 are taken; a second state with the same labels gets k = 4 and slots 133 to
    // 135.
    std::size_t k = hint > first ? hint - first : 1;
    // First fit: the smallest k from the start value at which every label's
    // slot is free. Bases whose first slot is taken are skipped in one step.
    for (;;) {
      k = next_free(k + first) - first;
      bool free = true;
      // The first label is left out because next_free has already found its slot. Slots past the
      // end count as free, and the arrays grow to hold them.
      for (std::uint32_t i = 1; i < count; ++i) {
        const std::size_t slot = k + t[i].label;
        if (slot < used.size() && used[slot]) {
          free = false;
          break;
        }
      }
      if (free) break;
      ++k;
    }
    const std::size_t need = k + last + 1;
    if (need > used.size()) {
      std::size_t size = used.size();
      while (size < need) size *= 2;
      const std::size_t old = used.size();
      used.resize(size, 0);
      check.resize(size, NONE);
      next.resize(size, NONE);
      skip.resize(size);
      std::iota(skip.begin() + static_cast<std::ptrdiff_t>(old), skip.end(), old);
    }
    base[s] = static_cast<std::uint32_t>(k);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t slot = k + t[i].label;
      used[slot] = 1;
      // This may point one past the end. After growth that index is a new free slot, so the chain
      // still ends properly.
      skip[slot] = slot + 1;
      check[slot] = s;
      next[slot] = t[i].target;
    }
    while (hint < used.size() && used[hint]) ++hint;
  }
  auto to_table = [](const std::vector<std::uint32_t>& v) {
    U32Table table = U32Table::filled(v.size(), 0);
    for (std::size_t i = 0; i < v.size(); ++i) table.set(i, v[i]);
    return table;
  };
  d.base = to_table(base);
  d.check = to_table(check);
  d.next = to_table(next);
  return d;
}

// Collapses the byte trie into one step per character: collects the steps, sizes the arrays, then
// fills them. The result is empty for a small lexicon, which has no two-byte table, and for a trie
// that cannot be walked by whole characters.
CharTrie build_char_trie(const Dictionary& d) {
  const std::vector<TrieState>& states = d.trie_states;
  if (d.two_byte_states.empty() || states.empty() || states.size() >= NONE) return {};
  struct Step {
    std::uint32_t from, bytes, to;
  };
  std::vector<Step> steps;
  std::vector<std::uint8_t> seen(states.size(), 0);
  std::vector<std::uint32_t> pending{0};
  seen[0] = 1;
  // Follows the bytes of one character from `from`; false when a word ends
  // inside it or a state is met twice.
  auto descend = [&](auto& self, std::uint32_t from, std::uint32_t s, std::uint32_t bytes, std::size_t depth,
                     std::size_t len) -> bool {
    if (seen[s]) return false;
    seen[s] = 1;
    if (depth == len) {
      steps.push_back({from, bytes, s});
      pending.push_back(s);
      return true;
    }
    if (states[s].value_count() != 0 || states[s].candidate_count() != 0) return false;
    bool ok = true;
    for_each_transition(states, d.trie_transitions, s, [&](std::uint8_t b, std::uint32_t t) {
      // for_each_transition cannot stop early, so ok skips the remaining calls. The shift builds
      // the key in pack_char's layout: E3 81 82 becomes 0x8281E3.
      ok = ok && self(self, from, t, bytes | (std::uint32_t{b} << (8 * depth)), depth + 1, len);
    });
    return ok;
  };
  while (!pending.empty()) {
    const std::uint32_t s = pending.back();
    pending.pop_back();
    bool ok = true;
    for_each_transition(states, d.trie_transitions, s, [&](std::uint8_t b, std::uint32_t t) {
      ok = ok && descend(descend, s, t, b, 1, char_length(b));
    });
    if (!ok) return {};
  }
  // Each state is the target of one step at most (seen above), so the steps
  // grouped by their source give every node's children.
  std::sort(steps.begin(), steps.end(),
            [](const Step& a, const Step& b) { return a.from != b.from ? a.from < b.from : a.bytes < b.bytes; });
  auto children_of = [&](std::uint32_t s) {
    auto lo = std::lower_bound(steps.begin(), steps.end(), s, [](const Step& a, std::uint32_t v) { return a.from < v; });
    auto hi = lo;
    while (hi != steps.end() && hi->from == s) ++hi;
    return std::pair{lo, hi};
  };
  // Slots of a block of children: listed, or a table at most half full.
  auto hash_bits_for = [](std::size_t count) -> unsigned {
    // Nine children need at least 18 slots, so they get 5 bits and 32 slots. A table at most half
    // full always has a free slot, which is what ends an unsuccessful probe in child().
    if (count <= CharTrie::kListedChildren) return 0;
    unsigned bits = 1;
    while ((std::size_t{1} << bits) < 2 * count) ++bits;
    return bits;
  };
  std::size_t value_total = 0;
  for (const Step& step : steps) value_total += states[step.to].value_count();
  std::size_t node_total = 1;
  for (auto it = steps.begin(); it != steps.end();) {
    const auto [lo, hi] = children_of(it->from);
    const std::size_t count = static_cast<std::size_t>(hi - lo);
    const unsigned bits = hash_bits_for(count);
    node_total += bits ? std::size_t{1} << bits : count;
    it = hi;
  }
  if (value_total >= NONE || node_total >= NONE) return {};

  CharTrie out;
  resize_on_huge_pages(out.nodes, node_total);
  out.states.assign(node_total, NONE);
  out.states[0] = 0;
  resize_on_huge_pages(out.values, value_total);
  // Breadth first: node k's block of children is appended when node k is reached.
  std::size_t next_node = 1;
  std::size_t next_value = 0;
  // next_node grows inside the loop, which ends once the last block has been visited. The arrays
  // already have their final size, so node stays valid while its children are written.
  for (std::size_t k = 0; k < next_node; ++k) {
    CharNode& node = out.nodes[k];
    const std::uint32_t s = out.states[k];
    if (s == NONE) {
      node.key = CharTrie::kFreeKey;
      continue;
    }
    // Words with an empty surface end at the root and are not copied; value_total leaves them out
    // as well.
    if (k != 0) {
      const TrieState& st = states[s];
      node.first_value = static_cast<std::uint32_t>(next_value);
      node.value_count = static_cast<std::uint16_t>(st.value_count());
      std::copy_n(d.trie_values.begin() + st.first_value(), st.value_count(), out.values.begin() + next_value);
      next_value += st.value_count();
    }
    const auto [lo, hi] = children_of(s);
    const std::size_t count = static_cast<std::size_t>(hi - lo);
    const unsigned bits = hash_bits_for(count);
    node.first_child = static_cast<std::uint32_t>(next_node);
    node.hash_bits = static_cast<std::uint8_t>(bits);
    node.listed_children = static_cast<std::uint8_t>(bits ? 0 : count);
    for (auto it = lo; it != hi; ++it) {
      std::size_t at = next_node + (it - lo);
      if (bits) {
        const std::size_t mask = (std::size_t{1} << bits) - 1;
        // Hash and probing must match child(), or lookups would miss. A slot counts as free by its
        // state, since its key is still 0 until the outer loop reaches it and sets kFreeKey.
        std::size_t i = CharTrie::hash_slot(it->bytes, bits);
        while (out.states[next_node + i] != NONE) i = (i + 1) & mask;
        at = next_node + i;
      }
      out.nodes[at].key = it->bytes;
      out.states[at] = it->to;
    }
    next_node += bits ? std::size_t{1} << bits : count;
  }
  return out;
}

// Rebuilds the tables derived from the byte trie, except the character trie. Left ids must already
// lie inside the matrix, because build_trie prunes with them. If build_trie fails, d is left as it
// was.
Status build_word_index(Dictionary& d) {
  auto trie = build_trie(d.entries, d.matrix_columns, d.matrix);
  if (!trie) return platform::Failure(trie.error());
  d.trie_states = std::move(trie->states);
  d.trie_transitions = std::move(trie->transitions);
  d.trie_values = std::move(trie->values);
  d.trie_candidates = std::move(trie->candidates);
  if (d.entries.size() > SMALL_LEXICON) {
    d.two_byte_states = build_two_byte_states(d.trie_states, d.trie_transitions);
    d.code_point_states = build_code_point_states(d.trie_states, d.trie_transitions);
  } else {
    d.two_byte_states = U32Table();
    d.code_point_states = U32Table();
  }
  DenseTables dense = build_dense_transitions(d.trie_states, d.trie_transitions);
  d.dense_base = std::move(dense.base);
  d.dense_check = std::move(dense.check);
  d.dense_next = std::move(dense.next);
  d.three_byte_states = U32Table();
  d.owns_lookup_tables = true;
  return {};
}

// Returns at the first failure with the tables replaced so far still in d, so d is complete only
// after success.
Status complete_dictionary(Dictionary& d) {
  const bool small = d.entries.size() <= SMALL_LEXICON;
  if (small) {
    d.first_byte_buckets = build_first_byte_buckets(d.entries);
  } else {
    for (auto& b : d.first_byte_buckets) b.clear();
  }
  if (d.matrix.size() != d.matrix_rows * d.matrix_columns) return platform::Failure(Error::InvalidDictionary);
  // Ids outside the matrix would make pruning and the lattice read outside it.
  for (const UnknownEntry& u : d.unknown_entries) {
    // An entry with a bad category is passed over here because build_unknown_tables rejects it
    // before reading the matrix.
    if (u.category < d.char_table.categories.size() &&
        (u.left_id >= d.matrix_rows || u.right_id >= d.matrix_columns)) {
      return platform::Failure(Error::InvalidDictionary);
    }
  }
  auto unknown = build_unknown_tables(d.char_table.categories.size(), d.unknown_entries, d.matrix_columns, d.matrix);
  if (!unknown) return platform::Failure(unknown.error());
  d.unknown_by_category = std::move(unknown->by_category);
  d.unknown_candidates_by_category = std::move(unknown->candidates_by_category);
  d.unknown_fallback_by_category = std::move(unknown->fallback_by_category);
  for (const LexiconEntry& e : d.entries) {
    if (e.left_id >= d.matrix_rows || e.right_id >= d.matrix_columns) {
      return platform::Failure(Error::InvalidDictionary);
    }
  }
  if (Status s = build_word_index(d); !s) return s;
  if (Status s = validate_dictionary(d); !s) return s;
  // Comes after validation because it follows transition targets and value runs without checking
  // them.
  d.char_trie = build_char_trie(d);
  return {};
}

}  // namespace japanese_analyser
