// What every linter shares outlives any one linter's work: the Japanese
// lexicon's words, the token and parsed-block caches' values, the tokenizers'
// identity numbers and the English tokenizer's scratch are no owner's even
// when an owner's work (a linter checking in its own arena) is the first to
// need them. Runs on the service's allocator (jemalloc); skipped where an
// arena isolates nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "japanese-analyser/embedded.hpp"
#include "lint/core/parse.hpp"
#include "lint/reference-resolver/en_resolver.hpp"
#include "lint/tokenizer/english/tokenizer.hpp"
#include "lint/tokenizer/lattice/japanese_tokenizer.hpp"
#include "platform/memory/memory.hpp"

extern "C" int mallctl(const char* name, void* old_value, std::size_t* old_length, void* new_value,
                       std::size_t new_length) __attribute__((weak));

namespace {

using lint_core::Block;
using lint_core::Language;
using lint_core::Token;
using platform::memory::Arena;
using platform::memory::in_an_arena;

std::span<const unsigned char> dictionary() {
  static const auto unpacked = japanese_analyser::unpack_embedded_dictionary();
  EXPECT_TRUE(unpacked.ok());
  return {reinterpret_cast<const unsigned char*>(unpacked->bytes.get()), unpacked->size};
}

tokenizer_lattice::JapaneseTokenizer& japanese() {
  static std::unique_ptr<tokenizer_lattice::JapaneseTokenizer> tokenizer = [] {
    auto made = tokenizer_lattice::JapaneseTokenizer::from_borrowed_dictionary_bytes(dictionary());
    EXPECT_TRUE(made.ok());
    return std::move(made).value();
  }();
  return *tokenizer;
}

// Every block of memory a parsed block holds that a reader can reach: the
// block, its lines, their texts, their token lists and each token's word,
// surface and features.
std::vector<std::pair<std::string, const void*>> reachable(const Block& block) {
  std::vector<std::pair<std::string, const void*>> out{{"block", &block}, {"lines", block.lines.data()}};
  for (const lint_core::Line& line : block.lines) {
    if (line.text.size() > 15) out.emplace_back("line text", line.text.data());
    if (line.tokens.empty()) continue;
    out.emplace_back("token list", &line.tokens.list());
    out.emplace_back("tokens", line.tokens.data());
    for (const Token& token : line.tokens.list()) {
      const std::string what = "token " + std::string(token.surface_text());
      out.emplace_back(what + " word", token.word.get());
      out.emplace_back(what + " surface", token.surface_text().data());
      if (const Token::Features& features = token.features()) {
        out.emplace_back(what + " features", features.get());
        out.emplace_back(what + " feature list", features->data());
        for (const std::string& field : *features) {
          if (field.size() > 15) out.emplace_back(what + " feature " + field, field.data());
        }
      }
    }
  }
  return out;
}

class SharedMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!arena_.isolates()) GTEST_SKIP() << "no arenas on this allocator";
  }
  Arena arena_;
};

// Texts no earlier test parsed: words the lexicon meets first here, lines
// the caches have not seen, a tokenizer setting not numbered before.
TEST_F(SharedMemory, WhatTheCachesAndTheLexiconKeepFromAnOwnersWorkIsNoOwners) {
  struct Case {
    Language language;
    std::string text;
  };
  tokenizer_english::EnglishTokenizer english(true);
  const std::vector<Case> cases = {
      {Language::Ja, "甲は乙に対し、瑕疵担保責任に基づく損害賠償を請求することができる。\n"
                     "第三条　本契約の有効期間は、締結日から起算して三年間とする。"},
      {Language::En, "The Licensee shall indemnify the Licensor against all claims.\n"
                     "Notwithstanding the foregoing, neither party is liable for consequential damages."},
  };
  for (const Case& c : cases) {
    lint_core::Tokenizer& tokenizer =
        c.language == Language::Ja ? static_cast<lint_core::Tokenizer&>(japanese()) : english;
    const std::vector<std::string> texts{c.text};
    const std::vector<std::uint8_t> masks{lint_core::language_bit(c.language)};
    std::shared_ptr<const Block> block;
    void* owners = nullptr;
    {
      const Arena::Use use(arena_);
      owners = ::operator new(64);
      auto parsed = lint_core::parse::parse_blocks(texts, masks, tokenizer, c.language, false);
      ASSERT_TRUE(parsed.ok());
      ASSERT_EQ(parsed->blocks.size(), 1u);
      block = parsed->blocks[0];
    }
    ASSERT_TRUE(in_an_arena(owners)) << "what the owner's work makes for itself is the owner's";
    ::operator delete(owners);
    ASSERT_FALSE(block->lines.empty());
    std::size_t tokens = 0;
    for (const auto& [what, at] : reachable(*block)) {
      EXPECT_FALSE(in_an_arena(at)) << what;
      tokens += what.starts_with("token ") && what.ends_with(" word");
    }
    EXPECT_GT(tokens, 10u);
  }
}

// The arena of an owner whose work used every shared structure holds nothing
// once the owner's own objects are gone: no block of it is pinned by what the
// process keeps (read from the allocator's counts of the arena).
TEST_F(SharedMemory, AnOwnersArenaHoldsNothingOnceItsOwnObjectsAreGone) {
  if (mallctl == nullptr) GTEST_SKIP() << "the allocator does not count";
  tokenizer_english::EnglishTokenizer english(true);
  tokenizer_lattice::JapaneseTokenizer& ja_tokenizer = japanese();
  unsigned index = 0;
  {
    const Arena::Use use(arena_);
    void* probe = ::operator new(64);
    std::size_t length = sizeof(index);
    ASSERT_EQ(mallctl("arenas.lookup", &index, &length, &probe, sizeof(probe)), 0);
    ::operator delete(probe);
    // Long lines, so that the scratch of the English tokenizer grows here.
    std::string english_text;
    for (int i = 0; i < 400; ++i) english_text += "The Distributor procures replacement components " + std::to_string(i) + " ";
    const std::vector<std::string> texts{"本件業務の遂行にあたり、受託者は善良なる管理者の注意をもって処理する。\n委託料は月末締め翌月末払いとする。",
                                         english_text};
    auto ja = lint_core::parse::parse_blocks(std::span(texts).first(1), std::vector<std::uint8_t>{1}, ja_tokenizer,
                                             Language::Ja, false);
    ASSERT_TRUE(ja.ok());
    auto en = lint_core::parse::parse_blocks(std::span(texts).subspan(1), std::vector<std::uint8_t>{2}, english,
                                             Language::En, false);
    ASSERT_TRUE(en.ok());
    // A tokenizer of settings not numbered before.
    tokenizer_english::EnglishTokenizer unlowered(false);
    EXPECT_NE(unlowered.cache_identity(), english.cache_identity());
  }
  {
    // An engine's own Japanese tokenizer, the first over bytes no other
    // tokenizer reads (a copy of the dictionary), built and dropped in its work.
    const std::vector<unsigned char> copy(dictionary().begin(), dictionary().end());
    const Arena::Use use(arena_);
    auto own = tokenizer_lattice::JapaneseTokenizer::from_borrowed_dictionary_bytes(copy);
    ASSERT_TRUE(own.ok());
    ASSERT_TRUE((*own)->tokenize_cached("損害賠償の予定額は別途協議して定める。").ok());
  }
  std::uint64_t epoch = 1;
  ASSERT_EQ(mallctl("epoch", nullptr, nullptr, &epoch, sizeof(epoch)), 0);
  for (const char* kind : {"small", "large"}) {
    const std::string name = "stats.arenas." + std::to_string(index) + "." + kind + ".allocated";
    std::size_t allocated = 0;
    std::size_t length = sizeof(allocated);
    ASSERT_EQ(mallctl(name.c_str(), &allocated, &length, nullptr, 0), 0) << name;
    EXPECT_EQ(allocated, 0u) << name;
  }
}

// The English singular forms the defined-terms rule remembers are bounded by
// their bytes as well as by their count: words as long as a line may be do
// not make the cache hold a thousand of them.
TEST(SharedCaches, SingularFormsOfLongWordsAreBoundedByBytes) {
  const platform::memory::Meter meter;
  if (!meter.measures()) GTEST_SKIP() << "the allocator does not count";
  for (int i = 0; i < 1500; ++i) {
    const std::string word = std::string(8000, static_cast<char>('a' + i % 26)) + std::to_string(i) + "s";
    ASSERT_EQ(reference_resolver::en::singular_form(word).size(), word.size() - 1);
  }
  EXPECT_LE(meter.bytes().value(), std::size_t{2} << 20);
}

}  // namespace
