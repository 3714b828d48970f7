/*
 * Drives the exported functions end to end: loading dictionaries from memory and from files,
 * tokenizing, reading tokens back, compiling an image and checking the last-error text. The tests
 * share one tiny lexicon, whose expected splits are easy to work out by hand, and keep their
 * handles in a struct that frees them when the test ends. The final test goes below the exported
 * functions and works on a dictionary and worker directly. Error texts are compared in full, so
 * rewording a prefix breaks these tests.
 */
#include "japanese-analyser/native.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "japanese-analyser/test_fixture.hpp"
#include "test-support/temp-dir/temp_dir.hpp"

namespace japanese_analyser {
namespace {

using testing::Sources;

// Only the lexicon is replaced; the other sources keep the fixture's defaults. Row order sets the
// word ids, ab being 0 and c being 1, so "abc" splits into ab at [0,2) and c at [2,3).
Sources sources() {
  Sources s;
  s.lexicon = "ab,0,0,10,AB\nc,0,0,10,C\n";
  return s;
}

// Frees the handles even when an ASSERT leaves the test early. Both start as null, which the free
// functions accept, so a half-filled struct is fine.
struct Handles {
  NativeTokenizer* tokenizer = nullptr;
  NativeWorker* worker = nullptr;
  ~Handles() {
    // The worker goes first, so it never outlives the tokenizer it was built from.
    native_worker_free(worker);
    native_tokenizer_free(tokenizer);
  }
};

// Copies into a string so that EXPECT_EQ compares characters; two char pointers would be compared
// by address.
std::string last_error() { return native_last_error(); }

// Binary mode keeps the bytes exact. A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(NativeInterface, LastErrorIsPerThreadAndKept) {
  // A new thread has had no failure yet, so its message is empty.
  std::thread([] { EXPECT_EQ(last_error(), ""); }).join();
  EXPECT_EQ(native_worker_new(nullptr), nullptr);
  EXPECT_EQ(last_error(), "tokenizer is null");
  // This thread fails with a message of its own. It is joined before the main thread's text is
  // checked again, so any sharing of the buffer would show.
  std::thread([] {
    EXPECT_EQ(native_tokenizer_new_from_bytes(nullptr, 0), nullptr);
    EXPECT_EQ(last_error(), "failed to load binary dictionary bytes: InvalidDictionary");
  }).join();
  EXPECT_EQ(last_error(), "tokenizer is null");

  const std::string img = testing::image(sources());
  Handles h;
  h.tokenizer = native_tokenizer_new_from_bytes(reinterpret_cast<const unsigned char*>(img.data()), img.size());
  ASSERT_NE(h.tokenizer, nullptr);
  // A successful call leaves the earlier message.
  EXPECT_EQ(last_error(), "tokenizer is null");
}

TEST(NativeInterface, NullWorkerResults) {
  EXPECT_EQ(native_worker_tokenize(nullptr, "a", 1), -1);
  EXPECT_EQ(last_error(), "worker is null");
  EXPECT_EQ(native_worker_best_path(nullptr, "a", 1), -1);
  // Null arrays do no harm here, since the worker is checked before they are read.
  EXPECT_EQ(native_worker_best_path_batch(nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(native_worker_token_spans(nullptr, nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(last_error(), "worker is null");
  EXPECT_EQ(native_worker_token_count(nullptr), 0u);
  EXPECT_EQ(native_worker_token_start(nullptr, 0), 0u);
  EXPECT_EQ(native_worker_token_end(nullptr, 0), 0u);
  EXPECT_EQ(native_worker_token_word_id(nullptr, 0), 0xFFFFFFFFu);
  // Built with an explicit length of 3, the same value the length accessor returns for a missing
  // token.
  EXPECT_EQ(std::string(native_worker_token_feature(nullptr, 0), 3), "UNK");
  EXPECT_EQ(native_worker_token_feature_len(nullptr, 0), 3u);
  native_worker_free(nullptr);
  native_tokenizer_free(nullptr);
}

TEST(NativeInterface, TokenizeAndAccessors) {
  const std::string img = testing::image(sources());
  // Declared after img and therefore destroyed before it, so the borrowed bytes outlive both
  // handles.
  Handles h;
  h.tokenizer = native_tokenizer_new_from_borrowed_bytes(reinterpret_cast<const unsigned char*>(img.data()), img.size());
  ASSERT_NE(h.tokenizer, nullptr);
  h.worker = native_worker_new(h.tokenizer);
  ASSERT_NE(h.worker, nullptr);

  // An empty text is a success with no tokens, not a failure; the span call then accepts null
  // arrays and a capacity of 0.
  ASSERT_EQ(native_worker_tokenize(h.worker, "", 0), 0);
  EXPECT_EQ(native_worker_token_count(h.worker), 0u);
  EXPECT_EQ(native_worker_token_spans(h.worker, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(native_worker_best_path(h.worker, "", 0), 0);

  ASSERT_EQ(native_worker_tokenize_cstring(h.worker, "abc"), 0);
  ASSERT_EQ(native_worker_token_count(h.worker), 2u);
  // Token 1 is c, the third byte of "abc", hence start 2 and an exclusive end of 3.
  EXPECT_EQ(native_worker_token_start(h.worker, 1), 2u);
  EXPECT_EQ(native_worker_token_end(h.worker, 1), 3u);
  EXPECT_EQ(native_worker_token_word_id(h.worker, 1), 1u);
  EXPECT_EQ(std::string(native_worker_token_feature(h.worker, 0), native_worker_token_feature_len(h.worker, 0)), "AB");

  // Indices beyond the count are answered like a null worker.
  EXPECT_EQ(native_worker_token_start(h.worker, 2), 0u);
  EXPECT_EQ(native_worker_token_end(h.worker, 2), 0u);
  EXPECT_EQ(native_worker_token_word_id(h.worker, 2), 0xFFFFFFFFu);
  EXPECT_EQ(native_worker_token_feature_len(h.worker, 2), 3u);

  // Filled with 9, a value that no expected result contains, so an element left unwritten can be
  // told apart.
  std::uint64_t starts[2] = {9, 9}, ends[2] = {9, 9};
  std::uint32_t ids[2] = {9, 9};
  // Two tokens do not fit a capacity of 1; starts[0] must still be 9 afterwards, which shows that
  // nothing was written in part.
  EXPECT_EQ(native_worker_token_spans(h.worker, starts, ends, ids, 1), -1);
  EXPECT_EQ(last_error(), "token span output capacity is too small");
  EXPECT_EQ(starts[0], 9u);
  EXPECT_EQ(native_worker_token_spans(h.worker, starts, ends, ids, 2), 2);
  EXPECT_EQ(starts[1], 2u);
  EXPECT_EQ(ends[0], 2u);
  EXPECT_EQ(ids[0], 0u);

  const char* texts[] = {"abc", "ab", ""};
  const std::uint64_t lengths[] = {3, 2, 0};
  // The counts are 2 for "abc", 1 for "ab" and 0 for the empty text, 3 in all.
  EXPECT_EQ(native_worker_best_path_batch(h.worker, texts, lengths, 3), 3);
  EXPECT_EQ(native_worker_best_path_batch(h.worker, texts, lengths, 0), 0);
  EXPECT_EQ(native_worker_best_path_unchecked(h.worker, "ab", 2), 1);

  // A text ending inside a character fails; the token list is then empty.
  EXPECT_EQ(native_worker_tokenize(h.worker, "a\xE3", 2), -1);
  // The byte E3 opens a three-byte UTF-8 character, but the given length of 2 ends the text right
  // after it.
  EXPECT_EQ(last_error(), "tokenize failed: InvalidDictionary");
  EXPECT_EQ(native_worker_token_count(h.worker), 0u);
}

TEST(NativeInterface, BorrowedBytesAreLeftUnchanged) {
  const std::string img = testing::image(sources());
  // A separate copy of the bytes, against which any write into the borrowed buffer would show.
  const std::string before = img;
  NativeTokenizer* t = native_tokenizer_new_from_borrowed_bytes(reinterpret_cast<const unsigned char*>(img.data()), img.size());
  ASSERT_NE(t, nullptr);
  // Freed before the comparison, so a write made while freeing would be caught too.
  native_tokenizer_free(t);
  EXPECT_EQ(img, before);
}

TEST(NativeInterface, FilesCompileAndLoad) {
  const nima_test::TempDir temp("nima_native_test");
  const std::string dir = temp.path().string();
  const Sources s = sources();
  const std::string lex = dir + "/lex.csv", matrix = dir + "/matrix.def", chr = dir + "/char.def",
                    unk = dir + "/unk.def", out = dir + "/out.dic";
  // Each temporary stream closes at the end of its statement, so the contents are on disk before
  // they are read back.
  std::ofstream(lex) << s.lexicon;
  std::ofstream(matrix) << s.matrix;
  std::ofstream(chr) << s.char_def;
  std::ofstream(unk) << s.unk_def;

  // A missing source: no output file appears.
  EXPECT_EQ(native_compile_dictionary((dir + "/nope.csv").c_str(), matrix.c_str(), chr.c_str(), unk.c_str(), out.c_str()), -1);
  EXPECT_EQ(last_error(), "failed to load raw dictionary: FileNotFound");
  // Loading fails before the writing step is reached, so the output name is never created.
  EXPECT_FALSE(std::filesystem::exists(out));

  // An existing file is replaced by the image.
  std::ofstream(out) << "old contents";
  ASSERT_EQ(native_compile_dictionary(lex.c_str(), matrix.c_str(), chr.c_str(), unk.c_str(), out.c_str()), 0);
  // Compiling from files must give the same bytes as the fixture's image built from the same
  // sources.
  EXPECT_EQ(read_file(out), testing::image(s));
  // A failed load leaves it as it was.
  EXPECT_EQ(native_compile_dictionary(lex.c_str(), chr.c_str(), chr.c_str(), unk.c_str(), out.c_str()), -1);
  // The character definitions were passed in place of the matrix, so parsing stops with
  // InvalidCharacter.
  EXPECT_EQ(last_error(), "failed to load raw dictionary: InvalidCharacter");
  EXPECT_EQ(read_file(out), testing::image(s));
  EXPECT_EQ(native_compile_dictionary(lex.c_str(), matrix.c_str(), chr.c_str(), unk.c_str(), dir.c_str()), -1);
  EXPECT_EQ(last_error(), "failed to write binary dictionary: IsDir");
  // The temporary file is created beside the output, so a missing parent directory already fails
  // there.
  EXPECT_EQ(native_compile_dictionary(lex.c_str(), matrix.c_str(), chr.c_str(), unk.c_str(), (dir + "/no/such/dir").c_str()), -1);
  EXPECT_EQ(last_error(), "failed to write binary dictionary: FileNotFound");
  // No temporary file is left behind.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  // The five are the four source files and out.dic; a leftover temporary file would make six.
  EXPECT_EQ(files, 5u);

  // One signature for all loaders lets a single table hold them; each lambda uses either the image
  // path or the four source paths and ignores the rest. They capture nothing, so they convert to
  // plain function pointers.
  struct Loader {
    const char* name;
    NativeTokenizer* (*load)(const std::string&, const std::string&, const std::string&, const std::string&,
                             const std::string&);
  };
  const Loader loaders[] = {
      {"binary file", [](auto&, auto&, auto&, auto&, const std::string& o) { return native_tokenizer_new_from_binary_file(o.c_str()); }},
      {"binary file, best path only",
       [](auto&, auto&, auto&, auto&, const std::string& o) { return native_tokenizer_new_from_binary_file_best_path_only(o.c_str()); }},
      {"raw files", [](const std::string& l, const std::string& m, const std::string& c, const std::string& u, auto&) {
         return native_tokenizer_new_from_raw_files(l.c_str(), m.c_str(), c.c_str(), u.c_str());
       }},
      {"raw files, best path only",
       [](const std::string& l, const std::string& m, const std::string& c, const std::string& u, auto&) {
         return native_tokenizer_new_from_raw_files_best_path_only(l.c_str(), m.c_str(), c.c_str(), u.c_str());
       }},
  };
  for (const Loader& l : loaders) {
    Handles h;
    // The file at out still holds the good image, because the failed compile calls above left it
    // unchanged.
    h.tokenizer = l.load(lex, matrix, chr, unk, out);
    ASSERT_NE(h.tokenizer, nullptr) << l.name << ": " << last_error();
    h.worker = native_worker_new(h.tokenizer);
    EXPECT_EQ(native_worker_best_path(h.worker, "abc", 3), 2) << l.name;
    // Bucket mode keeps the lexicon even when reduced to best-path use.
    ASSERT_EQ(native_worker_tokenize(h.worker, "abc", 3), 0) << l.name;
    EXPECT_EQ(native_worker_token_count(h.worker), 2u) << l.name;
  }

  EXPECT_EQ(native_tokenizer_new_from_binary_file((dir + "/missing.dic").c_str()), nullptr);
  EXPECT_EQ(last_error(), "failed to load binary dictionary: FileNotFound");
  EXPECT_EQ(native_tokenizer_new_from_raw_files(lex.c_str(), matrix.c_str(), (dir + "/x").c_str(), unk.c_str()), nullptr);
  EXPECT_EQ(last_error(), "failed to load raw dictionary: FileNotFound");

  const std::string text = dir + "/dict.txt";
  // One entry matching the first lexicon row, and a 1 by 1 matrix whose only value is 0.
  std::ofstream(text) << "entry\tab\t0\t0\t10\tAB\nmatrix\t1\t1\n0\n";
  {
    Handles h;
    h.tokenizer = native_tokenizer_new_from_text_file(text.c_str());
    ASSERT_NE(h.tokenizer, nullptr) << last_error();
    h.worker = native_worker_new(h.tokenizer);
    // The dictionary knows ab but not z, so z becomes a second, unknown token.
    ASSERT_EQ(native_worker_tokenize(h.worker, "abz", 3), 0);
    ASSERT_EQ(native_worker_token_count(h.worker), 2u);
    // Index 1 lies within the count of 2, so this "UNK" belongs to a real token and is not the
    // accessor's answer for a missing one.
    EXPECT_EQ(std::string(native_worker_token_feature(h.worker, 1), native_worker_token_feature_len(h.worker, 1)), "UNK");
  }
  // A null path is reported as an ordinary load failure.
  EXPECT_EQ(native_tokenizer_new_from_text_file(nullptr), nullptr);
  EXPECT_EQ(last_error(), "failed to load dictionary: BadPathName");
  EXPECT_EQ(native_tokenizer_new_from_text_file((dir + "/missing.txt").c_str()), nullptr);
  EXPECT_EQ(last_error(), "failed to load dictionary: FileNotFound");
}

TEST(NativeInterface, BestPathOnlyDropsTheLexiconInTrieMode) {
  Sources s = sources();
  // The extra rows bring the dictionary into trie mode; with the two-row lexicon alone the release
  // call would leave its tables in place.
  s.lexicon += testing::filler(40);
  auto d = testing::build(s);
  release_tokenization_tables(d);
  EXPECT_TRUE(d.entries.empty());
  EXPECT_TRUE(d.trie_values.empty());
  EXPECT_TRUE(d.unknown_entries.empty());
  // The trie candidates must survive, as the release drops only what full tokenization needs.
  EXPECT_FALSE(d.trie_candidates.empty());
  NativeWorker w(d);
  // Best-path counting still finds ab and c after the lexicon tables are gone.
  EXPECT_EQ(w.best_path_token_count("abc", 3), 2u);
}

}  // namespace
}  // namespace japanese_analyser
