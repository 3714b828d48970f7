// Feeds arbitrary bytes to the English tokenizer (checking that tokens and
// white space cover the line in order), to the singular-form rules, and, split
// at NUL bytes, to the tagger's model reader, tagging a few words with any
// model that loads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "lint/tokenizer/english/perceptron.hpp"
#include "lint/tokenizer/english/singular.hpp"
#include "lint/tokenizer/english/tokenizer.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void fuzz_tokenizer(std::string_view text) {
  static tokenizer_english::EnglishTokenizer tokenizer(true);
  auto result = tokenizer.tokenize(text);
  check(result.ok());
  std::size_t at = 0;
  for (std::size_t i = 0; i < result->size(); ++i) {
    const auto& t = (*result)[i];
    check(t.index == i);
    check(t.byte_start >= at && t.byte_end > t.byte_start && t.byte_end <= text.size());
    check(t.char_start <= t.byte_start);
    check(t.surface_text() == text.substr(t.byte_start, t.byte_end - t.byte_start));
    check(t.feature_list().size() == 8);
    at = t.byte_end;
  }
  (void)tokenizer_english::singular::singular_form(text);
}

void fuzz_model(std::string_view data) {
  std::string_view parts[3];
  for (int k = 0; k < 2; ++k) {
    const std::size_t nul = data.find('\0');
    if (nul == std::string_view::npos) return;
    parts[k] = data.substr(0, nul);
    data.remove_prefix(nul + 1);
  }
  parts[2] = data;
  auto model = tokenizer_english::perceptron::PerceptronTagger::load(parts[0], parts[1], parts[2]);
  if (!model.ok()) return;
  const std::vector<std::string_view> words = {"The", "co-op", "1990", "4th", "", "\xc3\xa9t\xc3\xa9", "x"};
  auto tagged = model->tag(words);
  check(tagged.size() == words.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    fuzz_model(input);
  } else {
    fuzz_tokenizer(input);
  }
  return 0;
}
