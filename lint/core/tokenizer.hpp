// The token record and the interface every tokenizer of the lint framework
// implements, plus the process-wide tokenization cache behind tokenize_cached.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result/result.hpp"

namespace lint_core {

// One immutable part of a token (its surface or its feature list), shared
// between tokens, one pointer wide: either lasting, held by a store that
// lives as long as the process (such as the Japanese tokenizer's words of a
// dictionary), so that copying or dropping it counts nothing; or counted,
// made for the tokens that hold it and freed with the last of them. Counted
// parts may be made many at once (Many: the unknown words of one line), in
// one allocation with one count for all of them, which may also hold the
// texts they refer to.
template <class T>
class SharedPart {
  struct Group;
  struct Element {
    Group* group;
    T value;
  };
  // A group's elements follow it in the same allocation.
  struct alignas(Element) Group {
    std::atomic<std::uint32_t> count;
    std::uint32_t size;
    Element* elements() { return reinterpret_cast<Element*>(this + 1); }
  };

 public:
  constexpr SharedPart() = default;
  SharedPart(std::nullptr_t) {}
  // A part of a store that outlives every token.
  static SharedPart lasting(const T& value) {
    SharedPart part;
    part.ptr_ = &value;
    return part;
  }
  // A part of its own, counted.
  static SharedPart make(T value) {
    Many one(1);
    return one.make(0, std::move(value));
  }

  // Counted parts for up to `size` values, one allocation for all, with
  // room for `text_bytes` bytes of text behind them: the group lives while
  // the Many or any part made from it does.
  class Many {
   public:
    explicit Many(std::size_t size, std::size_t text_bytes = 0)
        : group_(new_group(static_cast<std::uint32_t>(size), text_bytes)),
          text_(reinterpret_cast<char*>(group_->elements() + size)),
          text_left_(text_bytes) {}
    ~Many() { release(group_); }
    Many(const Many&) = delete;
    Many& operator=(const Many&) = delete;
    // The part holding `value` as the group's `i`th element (each i once).
    SharedPart make(std::size_t i, T value) {
      Element& element = group_->elements()[i];
      element.value = std::move(value);
      group_->count.fetch_add(1, std::memory_order_relaxed);
      SharedPart part;
      // The address of a counted part is its value's, marked by one byte more.
      part.ptr_ = reinterpret_cast<const char*>(&element.value) + 1;
      return part;
    }
    // A copy of `text` in the group's room for texts, living as long as the
    // group (the room must hold it).
    std::string_view keep(std::string_view text) {
      if (text.size() > text_left_) std::abort();
      if (!text.empty()) std::memcpy(text_, text.data(), text.size());
      const std::string_view kept(text_, text.size());
      text_ += text.size();
      text_left_ -= text.size();
      return kept;
    }

   private:
    Group* group_;
    char* text_;
    std::size_t text_left_;
  };

  SharedPart(const SharedPart& other) noexcept : ptr_(other.ptr_) {
    if (Element* e = element()) e->group->count.fetch_add(1, std::memory_order_relaxed);
  }
  SharedPart(SharedPart&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  SharedPart& operator=(const SharedPart& other) noexcept {
    SharedPart(other).swap(*this);
    return *this;
  }
  SharedPart& operator=(SharedPart&& other) noexcept {
    SharedPart(std::move(other)).swap(*this);
    return *this;
  }
  ~SharedPart() {
    if (Element* e = element()) release(e->group);
  }
  void swap(SharedPart& other) noexcept { std::swap(ptr_, other.ptr_); }

  // The value, or null when none is set.
  const T* get() const {
    return reinterpret_cast<const T*>(reinterpret_cast<std::uintptr_t>(ptr_) & ~std::uintptr_t{1});
  }
  const T& operator*() const { return *get(); }
  const T* operator->() const { return get(); }
  explicit operator bool() const { return ptr_ != nullptr; }
  // Whether the part is counted (made for its tokens, not a store's).
  bool is_counted() const { return (reinterpret_cast<std::uintptr_t>(ptr_) & 1) != 0; }
  // Equal when both hold the same object (or neither holds one).
  friend bool operator==(const SharedPart& a, const SharedPart& b) { return a.get() == b.get(); }
  friend bool operator==(const SharedPart& a, std::nullptr_t) { return !a; }

 private:
  static_assert(alignof(T) > 1 && alignof(Element) > 1, "the low bit of a part's address marks a counted part");
  // A counted part's address is its value's, one byte more; the value
  // follows its group's address in the element.
  static_assert(alignof(T) <= alignof(Group*), "an element's value lies right after its group's address");
  Element* element() const {
    return is_counted() ? reinterpret_cast<Element*>(const_cast<char*>(static_cast<const char*>(ptr_) - 1) -
                                                     sizeof(Group*))
                        : nullptr;
  }
  static Group* new_group(std::uint32_t size, std::size_t text_bytes) {
    void* memory = ::operator new(sizeof(Group) + std::size_t{size} * sizeof(Element) + text_bytes);
    Group* group = new (memory) Group{{1}, size};
    for (std::uint32_t i = 0; i < size; ++i) new (&group->elements()[i]) Element{group, T()};
    return group;
  }
  static void release(Group* group) {
    if (group->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (std::uint32_t i = 0; i < group->size; ++i) group->elements()[i].~Element();
    group->~Group();
    ::operator delete(group);
  }
  const void* ptr_ = nullptr;
};

// The longest text a tokenizer takes: a token's positions are 24 bits wide.
// A line is checked in pieces of at most parse::kLongestWholeLine bytes, far
// below it; a tokenizer given a longer text fails with a TokenizeError (see
// check_tokenizable).
inline constexpr std::size_t kLongestTokenizedText = (std::size_t{1} << 24) - 1;

// What a token is a use of: its surface and its feature list. Tokens of one
// dictionary word share one (a store's, lasting); the unknown words of a
// line have theirs made in one piece (see SharedPart::Many).
struct TokenWord {
  // Held by the word's maker: the dictionary for its words, otherwise the
  // counted word's own allocation (see SharedPart::Many::keep).
  std::string_view surface;
  SharedPart<std::vector<std::string>> features;
};

// One token of one line. Its word (surface and features) is immutable and
// shared (see SharedPart); the numbers are packed after it, so a token is
// twenty-four bytes.
struct Token {
  using Word = SharedPart<TokenWord>;
  using Features = SharedPart<std::vector<std::string>>;
  Word word;
  // Dictionary word identifier (below 2^31); 0 from the English tokenizer.
  std::uint32_t word_id : 31 = 0;
  // The token came from unknown-word processing.
  bool unknown : 1 = false;
  // 0-based position of the token in its line's token list.
  [[gnu::packed]] std::uint32_t index : 24 = 0;
  // Character offset (Unicode scalar values) of the first character within the line.
  [[gnu::packed]] std::uint32_t char_start : 24 = 0;
  // UTF-8 byte range [byte_start, byte_end) within the line.
  [[gnu::packed]] std::uint32_t byte_start : 24 = 0;
  [[gnu::packed]] std::uint32_t byte_end : 24 = 0;

  // The surface text ("" when no word is set).
  std::string_view surface_text() const { return word ? word->surface : std::string_view(); }
  // The feature list's handle (null when none is set).
  const Features& features() const { return word ? word->features : no_features; }
  // The feature fields (empty when no list is set).
  const std::vector<std::string>& feature_list() const {
    const std::vector<std::string>* fields = word ? word->features.get() : nullptr;
    return fields ? *fields : no_feature_fields;
  }

  // A word of its own for these parts.
  static Word make_word(std::string_view surface, Features features) {
    Word::Many one(1, surface.size());
    return one.make(0, TokenWord{one.keep(surface), std::move(features)});
  }
  static Features make_features(std::vector<std::string> features) { return Features::make(std::move(features)); }
  // Gives the token a word of its own with this surface (or these
  // features) and the other part as it was.
  void set_surface(std::string_view surface) { word = make_word(surface, features()); }
  void set_features(Features features) { word = make_word(surface_text(), std::move(features)); }

  // Equal when every number, the flag, the surface text and the feature texts are equal.
  friend bool operator==(const Token& a, const Token& b);

 private:
  static const Features no_features;
  static const std::vector<std::string> no_feature_fields;
};

// A kept document is mostly tokens: a field more costs every one of them.
static_assert(sizeof(Token) <= 24);

// The tokens of one line, immutable once made and held once by everything
// that has them: the tokenization cache's entry and each block parsed from
// it share one list. Reads like a const std::vector<Token>; building a line
// by hand (push_back) copies the list first when it is shared.
class LineTokens {
 public:
  using List = std::vector<Token>;
  using const_iterator = List::const_iterator;
  using iterator = List::const_iterator;
  using value_type = Token;
  using size_type = std::size_t;

  LineTokens() = default;
  LineTokens(List tokens) : list_(tokens.empty() ? nullptr : std::make_shared<List>(std::move(tokens))) {}
  // A list another holder made (the cache's); never changed in place.
  explicit LineTokens(std::shared_ptr<const List> shared) : list_(std::move(shared)), own_(false) {}

  const List& list() const { return list_ ? *list_ : no_tokens(); }
  operator const List&() const { return list(); }
  const std::shared_ptr<const List>& shared() const { return list_; }

  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  const Token* data() const { return list().data(); }
  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  const Token& operator[](std::size_t i) const { return (*list_)[i]; }
  const Token& front() const { return list_->front(); }
  const Token& back() const { return list_->back(); }
  const Token& at(std::size_t i) const { return list().at(i); }

  void push_back(Token token);

  friend bool operator==(const LineTokens& a, const LineTokens& b) { return a.list() == b.list(); }
  friend bool operator==(const LineTokens& a, const List& b) { return a.list() == b; }

 private:
  static const List& no_tokens();
  std::shared_ptr<const List> list_;
  // Whether list_ was made here (so not a const object), as push_back needs.
  bool own_ = true;
};

// Failure of a tokenizer.
class TokenizerError {
 public:
  // Declared order of the variants.
  enum class Kind : std::uint8_t { LoadError, TokenizeError, CacheLockError };

  static TokenizerError load_error(std::string message) { return {Kind::LoadError, std::move(message)}; }
  static TokenizerError tokenize_error(std::string message) { return {Kind::TokenizeError, std::move(message)}; }
  static TokenizerError cache_lock_error() { return {Kind::CacheLockError, {}}; }

  Kind kind() const { return kind_; }
  // The text payload of LoadError and TokenizeError; empty for CacheLockError.
  const std::string& message() const { return message_; }

  // Text form: `CacheLockError`, or `TokenizeError("...")` with the message quoted and escaped.
  std::string to_string() const;

  friend bool operator==(const TokenizerError&, const TokenizerError&) = default;

 private:
  TokenizerError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

using TokenizeResult = platform::Result<std::vector<Token>, TokenizerError>;

// A TokenizeError when `text` is longer than kLongestTokenizedText; every
// tokenizer asks it before making tokens.
std::optional<TokenizerError> check_tokenizable(std::string_view text);

// Splits one line (no line breaks) into tokens. A tokenizer object keeps
// scratch state, so calls on one object never overlap: a rule store uses its
// tokenizer from one run at a time. Different objects tokenize at the same
// time; the process-wide cache locks one of its shards only around a lookup
// or a store, never while tokenizing.
class Tokenizer {
 public:
  virtual ~Tokenizer() = default;

  // Fixed text naming the implementation, e.g.
  // "tokenizer_lattice::native::MecabTokenizer" or "english_tokenizer::EnglishTokenizer".
  virtual std::string_view type_name() const = 0;

  // Everything besides the implementation that changes what tokenize returns
  // (the dictionary's digest, the English options, ...). Part of the cache key,
  // so two tokenizers with different settings never share cached entries.
  // Tokenizers of one implementation with equal settings must tokenize alike.
  virtual std::string_view cache_settings() const { return {}; }

  // Tokenizes one line: tokens in text order, `index` counting from 0,
  // positions relative to `text`.
  virtual TokenizeResult tokenize(std::string_view text) = 0;

  // tokenize through the process-wide cache keyed by (type_name,
  // cache_settings, text): at most 64 entries and kTokenizeCacheBytes of
  // estimated keys and token lists; a result larger than that is returned and
  // not stored. The list is the cache's own, shared, never copied. Parsing
  // calls only this. A failed tokenization is not stored. If tokenize
  // throws, the cache is cleared and the exception passed on.
  platform::Result<LineTokens, TokenizerError> tokenize_cached(std::string_view text);

  // A number (from 1) for this tokenizer's implementation name and settings,
  // the same for every tokenizer of this process that has both equal: cache
  // keys hold it instead of the texts. Worked out on the first call (the
  // settings never change over a tokenizer's life).
  std::uint32_t cache_identity() const;

 private:
  mutable std::uint32_t identity_ = 0;
};

inline constexpr std::size_t kTokenizeCacheEntries = 64;
inline constexpr std::size_t kTokenizeCacheBytes = std::size_t{32} << 20;

// What a bounded cache holds now and may hold at most.
struct CacheStats {
  std::size_t entries = 0;
  std::size_t bytes = 0;
  std::size_t entry_capacity = 0;
  std::size_t byte_capacity = 0;
};

// Estimated heap bytes held by a token list: the list itself, each token's
// surface and each token's feature list (shared lists are counted in every
// token that holds them, so the estimate errs high).
std::size_t estimated_bytes(const std::vector<Token>& tokens);
// Bytes of a string object and of the heap buffer it owns, if any.
std::size_t estimated_bytes(const std::string& text);

CacheStats tokenize_cache_stats();
// Empties the tokenization cache and gives it new bounds (tests use small ones).
void reset_tokenize_cache(std::size_t entries = kTokenizeCacheEntries, std::size_t bytes = kTokenizeCacheBytes);

namespace detail {
// Appends `text` in double quotes, escaping the quote, the backslash and control characters.
void append_quoted(std::string& out, std::string_view text);
}  // namespace detail

}  // namespace lint_core
