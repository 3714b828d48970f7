// Japanese tokenizer: drives the native morphological analyser and turns its
// tokens into the lint framework's token records. ASCII white space is
// removed before analysis and offsets are mapped back to the caller's text;
// every token carries exactly nine feature fields.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result/result.hpp"
#include "lint/core/tokenizer.hpp"
#include "japanese-analyser/native.hpp"

namespace tokenizer_lattice {

class JapaneseTokenizerError {
 public:
  enum class Kind : std::uint8_t { InvalidDictionary, Tokenization, Io, Nul };

  static JapaneseTokenizerError tokenization(std::string text) { return {Kind::Tokenization, std::move(text)}; }
  static JapaneseTokenizerError io(std::string os_error) { return {Kind::Io, std::move(os_error)}; }
  static JapaneseTokenizerError nul() { return {Kind::Nul, {}}; }

  Kind kind() const { return kind_; }
  const std::string& payload() const { return payload_; }
  // "invalid dictionary: …", "tokenization failed: …", "io error: …" or
  // "path contains interior NUL byte".
  std::string display() const;
  // The kind's name with the quoted payload, e.g. Tokenization("…").
  std::string debug() const;

 private:
  JapaneseTokenizerError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
};

// Result of removing ASCII white space (TAB, LF, FF, CR, space) from a text.
struct NormalizedText {
  std::string text;
  // For each byte boundary of text: the input offset used for token starts / ends.
  std::vector<std::uint64_t> start_map;
  std::vector<std::uint64_t> end_map;
};

// Absent when the text holds no ASCII white space.
std::optional<NormalizedText> strip_ascii_whitespace(std::string_view text);

class JapaneseTokenizer final : public lint_core::Tokenizer {
 public:
  // Loads a binary dictionary image; the native side copies what it keeps, so
  // the bytes may be dropped afterwards.
  static platform::Result<std::unique_ptr<JapaneseTokenizer>, JapaneseTokenizerError> from_dictionary_bytes(
      std::span<const unsigned char> bytes);

  // As from_dictionary_bytes, but the feature texts, matrix and lookup tables
  // stay in the given bytes, which must outlive the tokenizer unchanged (the
  // process-wide unpacked dictionary does). Saves a copy per tokenizer; and
  // every tokenizer over the same bytes shares one loaded dictionary (it is
  // only read), each with a worker of its own.
  static platform::Result<std::unique_ptr<JapaneseTokenizer>, JapaneseTokenizerError> from_borrowed_dictionary_bytes(
      std::span<const unsigned char> bytes);

  ~JapaneseTokenizer() override;
  JapaneseTokenizer(const JapaneseTokenizer&) = delete;
  JapaneseTokenizer& operator=(const JapaneseTokenizer&) = delete;

  // The implementation's fixed name in the shared tokenization cache's keys.
  std::string_view type_name() const override { return "tokenizer_lattice::native::MecabTokenizer"; }
  // A digest of the dictionary image, so tokenizers over different
  // dictionaries never share cached results.
  std::string_view cache_settings() const override { return digest_; }
  lint_core::TokenizeResult tokenize(std::string_view text) override;

  // The scratch lists of the tokenizer and its worker keep their capacity
  // from one line to the next, up to lines of this size: after a longer one
  // they are given back, so a long line's scratch is not held for good.
  static constexpr std::size_t kScratchKeepBytes = std::size_t{256} << 10;

 private:
  lint_core::TokenizeResult tokenize_line(std::string_view text);
  void release_scratch();

  JapaneseTokenizer(std::shared_ptr<NativeTokenizer> tokenizer, NativeWorker* worker, std::string digest)
      : tokenizer_(std::move(tokenizer)), worker_(worker), digest_(std::move(digest)) {}

  static platform::Result<std::unique_ptr<JapaneseTokenizer>, JapaneseTokenizerError> finish(
      std::shared_ptr<NativeTokenizer> tokenizer, std::string digest);

  class Lexicon;
  struct WordParts;
  // Parts made for a word not met before in this dictionary (`slot` counts
  // dictionary words first, then unknown-word templates). `owner` is left
  // empty when the parts go to the lexicon and owns them otherwise.
  const WordParts* add_parts(std::uint64_t native_index, std::size_t slot, std::string_view surface,
                             std::shared_ptr<const void>& owner);

  std::shared_ptr<NativeTokenizer> tokenizer_;
  NativeWorker* worker_;
  // The words of this dictionary met so far, shared by every tokenizer over
  // the same dictionary; found on the first tokenization, so a tokenizer
  // never used costs nothing.
  Lexicon* lexicon_ = nullptr;
  std::size_t word_count_ = 0;
  std::vector<std::uint64_t> span_starts_;
  std::vector<std::uint64_t> span_ends_;
  std::vector<std::uint32_t> span_word_ids_;
  std::vector<const WordParts*> span_parts_;
  // The text without ASCII white space, when it has any.
  NormalizedText stripped_;
  std::string digest_;
};

}  // namespace tokenizer_lattice
