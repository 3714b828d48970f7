// Small dictionaries made from MeCab-format source texts, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "japanese-analyser/binary.hpp"
#include "japanese-analyser/sources.hpp"

namespace japanese_analyser::testing {

struct Sources {
  std::string lexicon;
  // 6 x 6 so that the "―" fallback entry's ids (5) fit.
  std::string matrix = "6 6\n";
  std::string char_def = "DEFAULT 0 1 0\n";
  std::string unk_def = "DEFAULT,0,0,1000,unk\n";
};

inline Dictionary build(const Sources& s) {
  auto d = build_dictionary_from_sources(s.lexicon, s.matrix, s.char_def, s.unk_def);
  EXPECT_TRUE(d.ok()) << (d.ok() ? "" : error_name(d.error()));
  return d.ok() ? std::move(d).value() : Dictionary();
}

inline std::string image(const Sources& s) {
  auto e = encode_binary_dictionary(build(s));
  EXPECT_TRUE(e.ok());
  return e.ok() ? std::move(e).value() : std::string();
}

inline Result<Dictionary> decode(std::string_view bytes, bool copy = true) {
  return decode_binary_dictionary(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), copy);
}

// n filler words "~0", "~1", ... that never match the texts of the tests.
inline std::string filler(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "~" + std::to_string(i) + ",0,0,100,filler\n";
  return out;
}

}  // namespace japanese_analyser::testing
