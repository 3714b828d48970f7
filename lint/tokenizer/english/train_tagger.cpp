// english-tagger-train: trains the tagging model from hand-tagged corpus files
// and writes weights.json, classes.txt and tags.json into a folder.
//
//   english-tagger-train [--iterations N] [--seed N] OUT_DIR CORPUS...
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "lint/tokenizer/english/trainer.hpp"

namespace {

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  // An empty file sets the fail bit on buf, not on in, so it counts as read and yields an empty
  // string; the last line reports failure just when the read itself broke.
  buf << in.rdbuf();
  *out = std::move(buf).str();
  return !in.bad();
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Buffered output may fail as late as the flush, so the state is tested after it; the destructor
  // would lose such an error.
  out.flush();
  return static_cast<bool>(out);
}

int usage() {
  std::cerr << "usage: english-tagger-train [--iterations N] [--seed N] OUT_DIR CORPUS...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tokenizer_english::trainer;
  Options options;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given as the last argument has no value, so it falls through to the dash test
    // below and ends in the usage message.
    if ((a == "--iterations" || a == "--seed") && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(argv[++i], &end, 10);
      // The end pointer must reach the terminator, so "12x" is refused. Iterations are held to 1
      // through 1000, which also makes the cast to int lossless.
      if (!end || *end != '\0' || (a == "--iterations" && (v == 0 || v > 1000))) return usage();
      if (a == "--iterations") {
        options.iterations = static_cast<int>(v);
      } else {
        options.seed = v;
      }
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 2) return usage();

  std::vector<TaggedSentence> sentences;
  // args[0] is the output folder, so the corpus files start at index 1.
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string text;
    if (!read_file(args[i], &text)) {
      std::cerr << "english-tagger-train: cannot read " << args[i] << "\n";
      return 1;
    }
    auto corpus = read_corpus(text, args[i]);
    if (!corpus.ok()) {
      std::cerr << "english-tagger-train: " << corpus.error() << "\n";
      return 1;
    }
    for (auto& s : *corpus) sentences.push_back(std::move(s));
  }

  const ModelTexts model = train(sentences, options);
  const std::string& dir = args[0];
  // The writes stop at the first failure, and files already written stay in place. The folder must
  // exist beforehand, since opening a file does not create it.
  if (!write_file(dir + "/weights.json", model.weights) || !write_file(dir + "/classes.txt", model.classes) ||
      !write_file(dir + "/tags.json", model.tags)) {
    std::cerr << "english-tagger-train: cannot write the model into " << dir << "\n";
    return 1;
  }
  // train takes a read-only view, so the sentences are still whole and can be counted here.
  std::size_t tokens = 0;
  for (const auto& s : sentences) tokens += s.words.size();
  std::cerr << "english-tagger-train: " << sentences.size() << " sentences, " << tokens << " tokens; weights "
            << model.weights.size() << " bytes, tags " << model.tags.size() << " bytes\n";
  return 0;
}
