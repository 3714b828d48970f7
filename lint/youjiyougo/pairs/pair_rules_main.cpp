// youjiyougo_pair_rules TABLE OUT: writes the word-pair rules of TABLE to OUT.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "lint/youjiyougo/pairs/pairs.hpp"

// Parses the pair table, creates the analyser, and turns the rows into rule text with it. OUT is
// opened and truncated after these steps succeed, so a bad table leaves an existing OUT as it was.
// Exit code 2 means wrong usage, 1 a failed step.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: youjiyougo_pair_rules TABLE OUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto rows = youjiyougo_pairs::parse_pair_table(text.str());
  if (!rows.ok()) {
    std::cerr << argv[1] << ": " << rows.error() << "\n";
    return 1;
  }
  auto analyser = youjiyougo_pairs::Analyser::create();
  if (!analyser.ok()) {
    std::cerr << "analyser: " << analyser.error() << "\n";
    return 1;
  }
  auto rules = youjiyougo_pairs::pair_rules_text(*rows, **analyser);
  if (!rules.ok()) {
    std::cerr << argv[1] << ": " << rules.error() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << *rules;
  // Writes are buffered, so a full disk may not show until the flush.
  if (!out.flush()) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
