// Compiles MeCab-format dictionary sources into one binary dictionary file.
// Usage: dictionary-compiler LEXICON.csv matrix.def char.def unk.def OUTPUT
#include <cstdio>

#include "japanese-analyser/native.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s LEXICON.csv matrix.def char.def unk.def OUTPUT\n", argc > 0 ? argv[0] : "compiler");
    return 2;
  }
  if (native_compile_dictionary(argv[1], argv[2], argv[3], argv[4], argv[5]) != 0) {
    std::fprintf(stderr, "%s\n", native_last_error());
    return 1;
  }
  return 0;
}
