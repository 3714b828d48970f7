// Lattice and best-path search over a Dictionary: the lowest-cost sequence of
// words covering a UTF-8 text, read back as tokens with byte offsets.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "japanese-analyser/dictionary.hpp"

namespace japanese_analyser {

struct WorkerToken {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  const char* feature = nullptr;
  std::uint64_t feature_len = 0;
  std::uint32_t word_id = 0;
  std::int32_t cost = 0;
};

struct LatticeNode {
  std::uint32_t word_id;
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t prev;
  std::uint32_t next_same_end;
  std::uint16_t right_id;
  std::int64_t cost;
};

// The nodes of a lattice, in storage that grows by doubling and keeps its
// capacity between texts.
class LatticeNodes {
 public:
  std::size_t size() const { return size_; }
  LatticeNode& operator[](std::size_t i) { return data_[i]; }
  const LatticeNode& operator[](std::size_t i) const { return data_[i]; }
  std::span<const LatticeNode> view() const { return {data_, size_}; }
  void clear() { size_ = 0; }
  // Keeps the first n nodes (n at most size()).
  void truncate(std::size_t n) { size_ = n; }
  [[gnu::always_inline]] void push(const LatticeNode& node) {
    if (size_ == capacity_) [[unlikely]] grow();
    data_[size_++] = node;
  }

 private:
  void grow() {
    const std::size_t capacity = capacity_ < 1024 ? 1024 : 2 * capacity_;
    auto bigger = std::make_unique_for_overwrite<LatticeNode[]>(capacity);
    if (size_ != 0) std::memcpy(bigger.get(), data_, size_ * sizeof(LatticeNode));
    storage_ = std::move(bigger);
    data_ = storage_.get();
    capacity_ = capacity;
  }
  std::unique_ptr<LatticeNode[]> storage_;
  LatticeNode* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct PathState {
  std::int64_t cost;
  std::uint32_t token_count;
  std::uint32_t next_same_end;
  std::uint16_t right_id;
};

// Decodes the character at p of length len (no validation of continuation bytes).
inline std::uint32_t decode_char(const unsigned char* p, std::size_t len) {
  switch (len) {
    case 1: return p[0];
    case 2: return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3: return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    default:
      return ((std::uint32_t{p[0]} << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu)) &
             0x1FFFFFu;
  }
}

// End offset and character count of the run of characters starting at q
// whose category lists share an id with `ids`; count starts at 1 (the
// character before q).
struct CategoryRun {
  std::size_t end;
  std::uint64_t count;
};
CategoryRun scan_category_run(const unsigned char* text, std::size_t n, std::size_t q, const Dictionary& d,
                              const std::uint64_t* ids, std::size_t id_count);

// Analysis state bound to one dictionary; used by one thread at a time. Its
// lists keep their capacity between calls.
class NativeWorker {
 public:
  explicit NativeWorker(const Dictionary& d, std::optional<std::uint64_t> max_group_length = std::nullopt)
      : dict_(d), max_group_length_(max_group_length) {}

  // Replaces tokens() with the best path's tokens. Errors: InputTooLarge,
  // NoPath, InvalidDictionary, OutOfMemory.
  Status tokenize(const char* text, std::size_t n);

  // Number of words on the best path; 0 for an empty text or when no path
  // reaches the end. Leaves tokens() untouched.
  std::uint64_t best_path_token_count(const char* text, std::size_t n);

  const std::vector<WorkerToken>& tokens() const { return tokens_; }
  // The lattice of the last tokenize call (node 0 is the start node). On a
  // text whose lattice outgrew the compaction threshold, only the part kept
  // since the last compaction.
  std::span<const LatticeNode> nodes() const { return nodes_.view(); }

  // Nodes the lattice may hold before it is compacted: at a position that no
  // word spans, the path up to where every surviving path meets is final, so
  // its tokens are written out and every node no surviving path needs is
  // dropped. Keeps the lattice of a long line small without changing its
  // tokens. Tests lower it to compact at every chance.
  static constexpr std::size_t kCompactionThreshold = std::size_t{1} << 16;
  void set_compaction_threshold(std::size_t nodes) { compaction_threshold_ = nodes; }
  const Dictionary& dictionary() const { return dict_; }

 private:
  friend class WorkerAccess;
  // One position of the text: the predecessors that end there, then every
  // word that starts there linked to its best predecessor.
  template <class Sink>
  Status visit_position(const unsigned char* text, std::size_t n, std::size_t p, std::uint64_t char_index,
                        bool candidates, Sink& sink);
  void begin_position();
  void gather_lattice_predecessors(std::size_t p);
  void gather_path_predecessors(std::size_t p);
  template <class Sink>
  Status add_dictionary_words(const unsigned char* text, std::size_t n, std::size_t p, bool candidates, Sink& sink,
                              bool& found);
  template <class Sink>
  Status walk_character_trie(const unsigned char* text, std::size_t n, std::size_t p, bool candidates, Sink& sink,
                             bool& found);
  template <class Sink>
  Status walk_byte_trie(const unsigned char* text, std::size_t n, std::size_t p, bool candidates, Sink& sink,
                        bool& found);
  template <class Sink>
  Status scan_small_lexicon(const unsigned char* text, std::size_t n, std::size_t p, Sink& sink, bool& found);
  template <class Sink>
  Status add_trie_state_words(std::uint32_t state, std::size_t end, bool candidates, Sink& sink, bool& found);
  template <class Sink>
  Status add_unknown_words(const unsigned char* text, std::size_t n, std::size_t p, std::uint64_t char_index,
                           bool candidates, bool dictionary_words, Sink& sink);
  CategoryRun category_run_from(const unsigned char* text, std::size_t n, std::size_t p, std::size_t len,
                                std::uint64_t char_index, const CategoryList& categories);
  template <class Sink>
  Status link(Sink& sink, std::uint32_t word_id, std::int32_t cost, std::uint16_t left, std::uint16_t right,
              std::size_t end);
  Status tokenize_impl(const unsigned char* text, std::size_t n);
  void prepare_left_memo();
  void compact(std::size_t p);
  void append_path_tokens(std::uint32_t last);

  const Dictionary& dict_;
  std::optional<std::uint64_t> max_group_length_;
  LatticeNodes nodes_;
  std::vector<std::uint32_t> end_heads_;
  std::vector<PathState> path_states_;
  std::vector<std::uint32_t> path_heads_;
  std::vector<WorkerToken> tokens_;
  // Scratch of one position: candidate predecessors and the best one per left id.
  struct Pred {
    std::int64_t cost;
    std::uint32_t index;
    std::uint16_t right_id;
  };
  std::vector<Pred> preds_;
  // Best predecessor per left id at the current position, valid where its
  // stamp is the position's.
  struct BestForLeft {
    std::uint32_t stamp;
    std::uint32_t pred;
    std::int64_t cost;
  };
  std::vector<BestForLeft> best_;
  // The one node per right id that a choice at the current position can take
  // (pred: its place in preds_, which holds its cost).
  struct BestForRight {
    std::uint32_t stamp;
    std::uint32_t pred;
  };
  std::vector<BestForRight> best_right_;
  std::uint32_t stamp_ = 0;
  std::vector<std::size_t> char_ends_;
  std::size_t compaction_threshold_ = kCompactionThreshold;
  // Scratch of a compaction: the paths' frontier, the nodes kept, a path.
  std::vector<std::uint32_t> frontier_;
  std::vector<std::uint32_t> kept_;
  std::vector<std::uint32_t> path_;
  // The last category run scanned for each list of categories met in the
  // text, reused by the following positions inside it (a run of ideographs
  // holds characters of more than one list, 一 being a numeral as well).
  struct RunMemo {
    bool valid = false;
    std::vector<std::uint64_t> ids;
    std::size_t end = 0;
    std::uint64_t end_char_index = 0;
  };
  std::vector<RunMemo> run_memos_;
  void forget_category_runs() {
    for (RunMemo& m : run_memos_) m.valid = false;
  }
};

}  // namespace japanese_analyser
