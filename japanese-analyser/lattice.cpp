#include "japanese-analyser/lattice.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace japanese_analyser {

CategoryRun scan_category_run(const unsigned char* text, std::size_t n, std::size_t q, const Dictionary& d,
                              const std::uint64_t* ids, std::size_t id_count) {
  std::uint64_t count = 1;
  if (id_count == 0) return {q, count};
  while (q < n) {
    const std::size_t len = char_length(text[q]);
    if (len > n - q) break;
    const CategoryList cl = d.category_list(decode_char(text + q, len));
    bool shared = false;
    for (std::size_t i = 0; i < cl.count && !shared; ++i) {
      for (std::size_t j = 0; j < id_count; ++j) {
        if (cl.ids[i] == ids[j]) {
          shared = true;
          break;
        }
      }
    }
    if (!shared) break;
    ++count;
    q += len;
  }
  return {q, count};
}

namespace {

// Full tokenization: every word becomes a lattice node linked to its best
// predecessor; among equal totals the most recently added node wins.
struct LatticeSink {
  LatticeNodes& nodes;
  std::vector<std::uint32_t>& end_heads;
  const Dictionary& d;
  std::uint32_t p = 0;
  // Nodes made by this call, counting those dropped by compactions.
  std::uint64_t created = 0;
  // The furthest end of any node made so far.
  std::size_t max_end = 0;

  template <class W>
  [[gnu::always_inline]] Status add(W& w, std::uint32_t word_id, std::int32_t cost, std::uint16_t left,
                                    std::uint16_t right, std::size_t e) {
    std::uint32_t pred;
    std::int64_t base;
    w.template best_for_left</*earlier_wins=*/false>(left, pred, base);
    if (created >= NONE) return platform::Failure(Error::InputTooLarge);
    ++created;
    const std::uint32_t index = static_cast<std::uint32_t>(nodes.size());
    nodes.push({word_id, p, static_cast<std::uint32_t>(e), pred, end_heads[e], right, base + cost});
    end_heads[e] = index;
    max_end = std::max(max_end, e);
    return {};
  }
};

// Best-path-only search: one state per (end position, right id).
struct PathSink {
  std::vector<PathState>& states;
  std::vector<std::uint32_t>& heads;
  std::uint32_t p = 0;

  template <class W>
  Status add(W& w, std::uint32_t, std::int32_t cost, std::uint16_t left, std::uint16_t right, std::size_t e) {
    std::uint32_t pred;
    std::int64_t base;
    w.template best_for_left</*earlier_wins=*/true>(left, pred, base);
    const std::int64_t total = base + cost;
    const std::uint32_t tokens = states[pred].token_count + 1;
    for (std::uint32_t i = heads[e]; i != NONE; i = states[i].next_same_end) {
      PathState& s = states[i];
      if (s.right_id == right) {
        if (total <= s.cost) {
          s.cost = total;
          s.token_count = tokens;
        }
        return {};
      }
    }
    if (states.size() >= NONE) return platform::Failure(Error::InputTooLarge);
    const std::uint32_t index = static_cast<std::uint32_t>(states.size());
    states.push_back({total, tokens, heads[e], right});
    heads[e] = index;
    return {};
  }
};

}  // namespace

// Internal access for the sinks.
class WorkerAccess {
 public:
  explicit WorkerAccess(NativeWorker& w) : w_(w) {}

  // The predecessor a word with this left id follows at the current
  // position and the path cost up to it. Among equal totals the first of the
  // predecessor list wins, or with earlier_wins the last.
  template <bool earlier_wins>
  [[gnu::always_inline]] void best_for_left(std::uint16_t left, std::uint32_t& pred, std::int64_t& base) {
    NativeWorker& w = w_;
    NativeWorker::BestForLeft& memo = w.best_[left];
    if (memo.stamp == w.stamp_) {
      pred = memo.pred;
      base = memo.cost;
      return;
    }
    best_for_left_slow<earlier_wins>(left, memo);
    pred = memo.pred;
    base = memo.cost;
  }

 private:
  template <bool earlier_wins>
  [[gnu::always_inline]] void best_for_left_slow(std::uint16_t left, NativeWorker::BestForLeft& memo) {
    NativeWorker& w = w_;
    const Dictionary& d = w.dict_;
    const unsigned char* row = d.matrix.bytes() + std::size_t{left} * d.matrix_columns * 2;
    const NativeWorker::Pred* x = w.preds_.data();
    const NativeWorker::Pred* end = x + w.preds_.size();
    std::uint32_t best = NONE;
    std::int64_t best_total = 0;
    if (x != end) {
      best = x->index;
      best_total = x->cost + static_cast<std::int16_t>(load_u16(row + std::size_t{x->right_id} * 2));
      for (++x; x != end; ++x) {
        const std::int64_t total = x->cost + static_cast<std::int16_t>(load_u16(row + std::size_t{x->right_id} * 2));
        if (earlier_wins ? total <= best_total : total < best_total) {
          best = x->index;
          best_total = total;
        }
      }
    }
    memo = {w.stamp_, best, best_total};
  }

  NativeWorker& w_;
};

// Every word is linked in the order it is met: dictionary words shortest
// first, then unknown words. Ties between equal paths depend on that order.
template <class Sink>
Status NativeWorker::visit_position(const unsigned char* text, std::size_t n, std::size_t p, std::uint64_t char_index,
                                    bool candidates, Sink& sink) {
  begin_position();
  // Gathered once: no node added at p ends at p.
  if constexpr (std::is_same_v<Sink, LatticeSink>) {
    gather_lattice_predecessors(p);
  } else {
    gather_path_predecessors(p);
  }
  sink.p = static_cast<std::uint32_t>(p);
  bool dictionary_words = false;
  if (Status s = add_dictionary_words(text, n, p, candidates, sink, dictionary_words); !s) return s;
  return add_unknown_words(text, n, p, char_index, candidates, dictionary_words, sink);
}

template <class Sink>
[[gnu::always_inline]] inline Status NativeWorker::link(Sink& sink, std::uint32_t word_id, std::int32_t cost,
                                                        std::uint16_t left, std::uint16_t right, std::size_t end) {
  WorkerAccess access(*this);
  return sink.add(access, word_id, cost, left, right, end);
}

// A new stamp makes every memo of the previous position stale at once.
void NativeWorker::begin_position() {
  if (++stamp_ == 0) {
    for (BestForLeft& b : best_) b.stamp = 0;
    for (BestForRight& b : best_right_) b.stamp = 0;
    stamp_ = 1;
  }
}

// Of the nodes ending at p that share a right id only one can be chosen,
// whatever the left id: the lowest cost, and among equal costs the first of
// the list, which is the one the choice would take. The others are left out;
// the rest keep their list order, so ties between right ids fall as before.
// One walk of the list: a node that beats an earlier one of its right id is
// appended (it comes later in the list) and the earlier one marked dropped,
// then dropped ones are squeezed out.
[[gnu::always_inline]] inline void NativeWorker::gather_lattice_predecessors(std::size_t p) {
  preds_.clear();
  bool dropped = false;
  for (std::uint32_t i = end_heads_[p]; i != NONE; i = nodes_[i].next_same_end) {
    const LatticeNode& node = nodes_[i];
    BestForRight& b = best_right_[node.right_id];
    if (b.stamp == stamp_) {
      Pred& earlier = preds_[b.pred];
      if (node.cost >= earlier.cost) continue;
      earlier.index = NONE;
      dropped = true;
    }
    b = {stamp_, static_cast<std::uint32_t>(preds_.size())};
    preds_.push_back({node.cost, i, node.right_id});
  }
  if (dropped) std::erase_if(preds_, [](const Pred& x) { return x.index == NONE; });
}

// The best-path search keeps one state per right id already.
[[gnu::always_inline]] inline void NativeWorker::gather_path_predecessors(std::size_t p) {
  preds_.clear();
  for (std::uint32_t i = path_heads_[p]; i != NONE; i = path_states_[i].next_same_end) {
    preds_.push_back({path_states_[i].cost, i, path_states_[i].right_id});
  }
}

// The dictionary words that start at p, shortest first. With candidates,
// the best-path search's merged entries (word id 0) instead of the words.
// `found` tells whether there was any.
template <class Sink>
Status NativeWorker::add_dictionary_words(const unsigned char* text, std::size_t n, std::size_t p, bool candidates,
                                          Sink& sink, bool& found) {
  const Dictionary& d = dict_;
  if (!d.char_trie.empty()) return walk_character_trie(text, n, p, candidates, sink, found);
  // A large lexicon with a word that ends inside a character.
  if (!d.two_byte_states.empty()) return walk_byte_trie(text, n, p, candidates, sink, found);
  return scan_small_lexicon(text, n, p, sink, found);
}

// One lookup per character; no word ends inside one, so this meets every
// state the byte walk would. The next lookup's slot is prefetched before a
// node's words are added, so its read overlaps that work.
template <class Sink>
Status NativeWorker::walk_character_trie(const unsigned char* text, std::size_t n, std::size_t p, bool candidates,
                                         Sink& sink, bool& found) {
  const CharTrie& trie = dict_.char_trie;
  std::size_t q = p;
  std::size_t l = char_length(text[q]);
  std::uint32_t node = l <= n - q ? trie.child(trie.nodes[0], pack_char(text + q, l)) : NONE;
  while (node != NONE) {
    const CharNode& cn = trie.nodes[node];
    q += l;
    const bool more = CharTrie::has_children(cn) && q < n && char_length(text[q]) <= n - q;
    std::uint32_t key = 0;
    if (more) {
      l = char_length(text[q]);
      key = pack_char(text + q, l);
      __builtin_prefetch(trie.probe_start(cn, key));
    }
    if (candidates) {
      if (Status r = add_trie_state_words(trie.states[node], q, true, sink, found); !r) return r;
    } else {
      const TrieValue* v = trie.values.data() + cn.first_value;
      for (std::uint32_t i = 0; i < cn.value_count; ++i) {
        found = true;
        if (Status r = link(sink, v[i].word_id, v[i].cost, v[i].left_id, v[i].right_id, q); !r) return r;
      }
    }
    if (!more) break;
    node = trie.child(cn, key);
  }
  return {};
}

// One step per byte from the root, adding the words of every state met.
template <class Sink>
Status NativeWorker::walk_byte_trie(const unsigned char* text, std::size_t n, std::size_t p, bool candidates,
                                    Sink& sink, bool& found) {
  std::uint32_t state = 0;
  for (std::size_t q = p; q < n;) {
    state = dict_.next_state(state, text[q]);
    if (state == NONE) break;
    ++q;
    if (Status r = add_trie_state_words(state, q, candidates, sink, found); !r) return r;
  }
  return {};
}

template <class Sink>
Status NativeWorker::add_trie_state_words(std::uint32_t state, std::size_t end, bool candidates, Sink& sink,
                                          bool& found) {
  const Dictionary& d = dict_;
  const TrieState& st = d.trie_states[state];
  if (candidates) {
    const PathCandidate* c = d.trie_candidates.data() + st.first_candidate();
    for (std::uint32_t i = 0; i < st.candidate_count(); ++i) {
      found = true;
      if (Status r = link(sink, 0, c[i].cost, c[i].left_id, c[i].right_id, end); !r) return r;
    }
  } else {
    const TrieValue* v = d.trie_values.data() + st.first_value();
    for (std::uint32_t i = 0; i < st.value_count(); ++i) {
      found = true;
      if (Status r = link(sink, v[i].word_id, v[i].cost, v[i].left_id, v[i].right_id, end); !r) return r;
    }
  }
  return {};
}

// A lexicon of a few words: each one whose first byte matches is compared.
template <class Sink>
Status NativeWorker::scan_small_lexicon(const unsigned char* text, std::size_t n, std::size_t p, Sink& sink,
                                        bool& found) {
  const Dictionary& d = dict_;
  for (std::uint32_t i : d.first_byte_buckets[text[p]]) {
    const LexiconEntry& e = d.entries[i];
    const std::size_t sl = e.surface.size();
    if (sl <= n - p && std::memcmp(e.surface.data(), text + p, sl) == 0) {
      found = true;
      if (Status r = link(sink, i, e.cost, e.left_id, e.right_id, p + sl); !r) return r;
    }
  }
  return {};
}

// Unknown words start where no dictionary word does, or where the
// character's category asks for them anyway (invoke): the run of characters
// of its category as one word when the category groups, and words of 1 up
// to the category's length in characters. Where neither gives a word and no
// dictionary word starts, the category's fallback template takes the one
// character. InvalidDictionary when the character is cut short by the end of
// the text.
template <class Sink>
Status NativeWorker::add_unknown_words(const unsigned char* text, std::size_t n, std::size_t p,
                                       std::uint64_t char_index, bool candidates, bool dictionary_words, Sink& sink) {
  const Dictionary& d = dict_;
  if (dictionary_words && !d.any_category_invokes) return {};
  const std::size_t len = char_length(text[p]);
  if (len > n - p) return platform::Failure(Error::InvalidDictionary);
  const std::uint32_t cp = decode_char(text + p, len);
  if (dictionary_words && !d.invokes(cp)) return {};
  const CategoryList cl = d.category_list(cp);
  const CharCategory& cat = d.char_table.categories[cl.primary];

  const CategoryRun run = category_run_from(text, n, p, len, char_index, cl);
  const std::uint64_t count = !cat.group && cat.length == 0 ? 0 : run.count;
  const std::uint64_t kmax = std::min<std::uint64_t>(cat.length, count);
  char_ends_.clear();
  for (std::size_t e = p, k = 0; k < kmax; ++k) {
    e += char_length(text[e]);
    char_ends_.push_back(e);
  }
  const bool grouped = cat.group && (!max_group_length_ || count - 1 <= *max_group_length_);
  bool added = false;
  const auto& list = candidates ? d.unknown_candidates_by_category[cl.primary] : d.unknown_by_category[cl.primary];
  for (const UnknownValue& u : list) {
    const std::uint32_t word_id = UNKNOWN_FLAG | u.unknown_index;
    if (grouped) {
      if (Status r = link(sink, word_id, u.cost, u.left_id, u.right_id, run.end); !r) return r;
      added = true;
    }
    for (std::uint64_t k = 1; k <= kmax; ++k) {
      // The group already spans these characters.
      if (k == count && grouped) continue;
      if (Status r = link(sink, word_id, u.cost, u.left_id, u.right_id, char_ends_[k - 1]); !r) return r;
      added = true;
    }
  }
  if (!dictionary_words && !added && !d.unknown_fallback_by_category.empty()) {
    const UnknownValue& u = d.unknown_fallback_by_category[cl.primary];
    return link(sink, UNKNOWN_FLAG | u.unknown_index, u.cost, u.left_id, u.right_id, p + len);
  }
  return {};
}

// End and character count (from p's character on) of the run of characters
// from p that share a category with p's character. The last run scanned is
// kept, so the positions inside it are not scanned again.
CategoryRun NativeWorker::category_run_from(const unsigned char* text, std::size_t n, std::size_t p, std::size_t len,
                                            std::uint64_t char_index, const CategoryList& categories) {
  // One memo a list of categories (the dictionary's character table has a
  // few dozen lists at most).
  RunMemo* found = nullptr;
  for (RunMemo& m : run_memos_) {
    if (m.ids.size() == categories.count && std::equal(m.ids.begin(), m.ids.end(), categories.ids)) {
      found = &m;
      break;
    }
  }
  if (found == nullptr) {
    found = &run_memos_.emplace_back();
    found->ids.assign(categories.ids, categories.ids + categories.count);
  }
  RunMemo& m = *found;
  if (m.valid && p < m.end) return {m.end, m.end_char_index - char_index};
  const CategoryRun run = scan_category_run(text, n, p + len, dict_, categories.ids, categories.count);
  m.valid = true;
  m.end = run.end;
  m.end_char_index = char_index + run.count;
  return run;
}

void NativeWorker::prepare_left_memo() {
  // Every node's left id is below the rows of a non-empty matrix; without
  // cells no word can be added, so nothing needs room.
  const std::size_t rows = dict_.matrix.empty() ? 0 : dict_.matrix_rows;
  // The start node's right id, 0, needs a place even then.
  const std::size_t columns = dict_.matrix.empty() ? 1 : dict_.matrix_columns;
  if (best_.size() != rows || best_right_.size() != columns) {
    best_.assign(rows, BestForLeft{0, NONE, 0});
    best_right_.assign(columns, BestForRight{0, NONE});
    stamp_ = 0;
  }
}

// Appends the tokens of the path that ends at node `last` and goes back to
// node 0 (which is not a token: the start node, or the end of the part of
// the path already written out).
void NativeWorker::append_path_tokens(std::uint32_t last) {
  path_.clear();
  for (std::uint32_t i = last; i != 0; i = nodes_[i].prev) path_.push_back(i);
  for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
    const LatticeNode& node = nodes_[*it];
    const std::string_view feature = dict_.feature_of(node.word_id);
    tokens_.push_back({node.start, node.end, feature.data(), feature.size(), node.word_id,
                       static_cast<std::int32_t>(node.cost)});
  }
}

// No node spans position p: every path of the text runs through a node that
// ends at p. Their paths back meet at one node c; the path up to c is final
// and becomes tokens. The lattice keeps c (as its new node 0) and the nodes
// of the paths from c to the nodes ending at p, in their old order, so list
// orders and thus every later tie-break stay as they were.
void NativeWorker::compact(std::size_t p) {
  frontier_.clear();
  kept_.clear();
  for (std::uint32_t i = end_heads_[p]; i != NONE; i = nodes_[i].next_same_end) frontier_.push_back(i);
  // Walk the paths back together, always from the latest node: a node's
  // predecessor comes before it, so the paths meet where one node is left.
  while (frontier_.size() > 1) {
    auto latest = std::max_element(frontier_.begin(), frontier_.end());
    const std::uint32_t node = *latest;
    kept_.push_back(node);
    const std::uint32_t prev = nodes_[node].prev;
    if (std::find(frontier_.begin(), frontier_.end(), prev) != frontier_.end()) {
      *latest = frontier_.back();
      frontier_.pop_back();
    } else {
      *latest = prev;
    }
  }
  const std::uint32_t meet = frontier_.front();
  append_path_tokens(meet);
  kept_.push_back(meet);
  std::sort(kept_.begin(), kept_.end());  // meet comes first: every other kept node is later
  auto renumber = [this](std::uint32_t old) {
    return static_cast<std::uint32_t>(std::lower_bound(kept_.begin(), kept_.end(), old) - kept_.begin());
  };
  for (std::size_t k = 0; k < kept_.size(); ++k) {
    LatticeNode node = nodes_[kept_[k]];
    node.prev = k == 0 ? NONE : renumber(node.prev);
    node.next_same_end = NONE;
    nodes_[k] = node;
  }
  // Relink the list of p: most recent first, as before (renumbering keeps the
  // order). Only nodes of that list end at p; their predecessors end earlier.
  end_heads_[p] = NONE;
  for (std::size_t k = 0; k < kept_.size(); ++k) {
    if (nodes_[k].end != p) continue;
    nodes_[k].next_same_end = end_heads_[p];
    end_heads_[p] = static_cast<std::uint32_t>(k);
  }
  nodes_.truncate(kept_.size());
}

Status NativeWorker::tokenize_impl(const unsigned char* text, std::size_t n) {
  nodes_.clear();
  tokens_.clear();
  // NONE is all ones in every byte.
  end_heads_.resize(n + 1);
  std::memset(end_heads_.data(), 0xFF, (n + 1) * sizeof(std::uint32_t));
  forget_category_runs();
  prepare_left_memo();
  nodes_.push({START_WORD_ID, 0, 0, NONE, NONE, 0, 0});
  end_heads_[0] = 0;
  LatticeSink sink{nodes_, end_heads_, dict_};
  sink.created = 1;
  std::size_t threshold = compaction_threshold_;
  std::uint64_t char_index = 0;
  for (std::size_t p = 0; p < n; ++char_index) {
    const std::size_t len = char_length(text[p]);
    if (end_heads_[p] != NONE) {
      if (nodes_.size() >= threshold && sink.max_end <= p) {
        compact(p);
        // Paths that meet far back keep many nodes: compact again only once
        // the lattice has doubled, so the work stays linear.
        threshold = std::max(compaction_threshold_, 2 * nodes_.size());
      }
      if (Status s = visit_position(text, n, p, char_index, false, sink); !s) {
        nodes_.clear();
        tokens_.clear();
        return s;
      }
    }
    p += len;
  }
  std::uint32_t final_node = NONE;
  for (std::uint32_t i = end_heads_[n]; i != NONE; i = nodes_[i].next_same_end) {
    if (final_node == NONE || nodes_[i].cost < nodes_[final_node].cost) final_node = i;
  }
  if (final_node == NONE) {
    tokens_.clear();
    return platform::Failure(Error::NoPath);
  }
  append_path_tokens(final_node);
  return {};
}

Status NativeWorker::tokenize(const char* text, std::size_t n) {
  if (n == 0) {
    nodes_.clear();
    tokens_.clear();
    return {};
  }
  if (n >= (std::size_t{1} << 32)) return platform::Failure(Error::InputTooLarge);
  try {
    Status s = tokenize_impl(reinterpret_cast<const unsigned char*>(text), n);
    if (!s) tokens_.clear();
    return s;
  } catch (const std::bad_alloc&) {
    nodes_.clear();
    tokens_.clear();
    return platform::Failure(Error::OutOfMemory);
  }
}

std::uint64_t NativeWorker::best_path_token_count(const char* text_chars, std::size_t n) {
  path_states_.clear();
  if (n == 0) return 0;
  // No error path here: an input beyond what the search can index has no count.
  if (n >= (std::size_t{1} << 32)) return 0;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(text_chars);
  try {
    path_heads_.resize(n + 1);
    std::memset(path_heads_.data(), 0xFF, (n + 1) * sizeof(std::uint32_t));
    forget_category_runs();
    prepare_left_memo();
    path_states_.push_back({0, 0, NONE, 0});
    path_heads_[0] = 0;
    PathSink sink{path_states_, path_heads_};
    std::uint64_t char_index = 0;
    for (std::size_t p = 0; p < n; ++char_index) {
      const std::size_t len = char_length(text[p]);
      if (path_heads_[p] != NONE) {
        if (Status s = visit_position(text, n, p, char_index, true, sink); !s) return 0;
      }
      p += len;
    }
    std::uint32_t best = NONE;
    for (std::uint32_t i = path_heads_[n]; i != NONE; i = path_states_[i].next_same_end) {
      if (best == NONE || path_states_[i].cost < path_states_[best].cost) best = i;
    }
    return best == NONE ? 0 : path_states_[best].token_count;
  } catch (const std::bad_alloc&) {
    path_states_.clear();
    return 0;
  }
}

}  // namespace japanese_analyser
