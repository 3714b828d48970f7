// word_usage_pair_rules TABLE KANJI OUT: writes the word-pair rules of TABLE,
// and the rules of the characters outside the common-use table (KANJI, one
// kanji a line) that its found wordings use, to OUT.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "lint/word-usage/pairs/pairs.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: word_usage_pair_rules TABLE KANJI OUT\n";
    return 2;
  }
  std::string texts[2];
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(argv[1 + i], std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << argv[1 + i] << "\n";
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    texts[i] = text.str();
  }
  auto rows = word_usage::pairs::parse_pair_table(texts[0]);
  if (!rows.ok()) {
    std::cerr << argv[1] << ": " << rows.error() << "\n";
    return 1;
  }
  auto analyser = word_usage::pairs::Analyser::create();
  if (!analyser.ok()) {
    std::cerr << "analyser: " << analyser.error() << "\n";
    return 1;
  }
  auto rules = word_usage::pairs::generated_rules_text(*rows, **analyser, word_usage::pairs::parse_table_kanji(texts[1]));
  if (!rules.ok()) {
    std::cerr << argv[1] << ": " << rules.error() << "\n";
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << *rules;
  if (!out.flush()) {
    std::cerr << "cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
