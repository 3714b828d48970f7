// libFuzzer target for the analyser's outside inputs: binary dictionary
// images and MeCab-format sources. Whatever the bytes, loading either fails
// with an error value or yields a dictionary that tokenizes without fault.
//
// The first byte picks the mode:
//   0: the rest is a whole image, decoded in copy and in borrowed mode;
//   1: the rest patches a valid built-in image: (offset u16, byte) triples;
//   2: the rest is four sources (lexicon, matrix.def, char.def, unk.def)
//      separated by zero bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "japanese-analyser/binary.hpp"
#include "japanese-analyser/lattice.hpp"
#include "japanese-analyser/sources.hpp"

namespace {

using namespace japanese_analyser;

const std::string_view kTexts[] = {
    "ab", "abc", "本契約", "ABC 12", "\xE3\x81", "\xF0\x9F\x98\x80x", "\x80\x80z", "a\xE3\x81\x82" "b",
};

void exercise(const Dictionary& d, std::string_view extra) {
  NativeWorker w(d);
  for (std::string_view t : kTexts) {
    Status s = w.tokenize(t.data(), t.size());
    if (s) {
      std::uint64_t end = 0;
      for (const WorkerToken& tok : w.tokens()) {
        if (tok.start != end || tok.end <= tok.start || tok.end > t.size()) __builtin_trap();
        end = tok.end;
      }
      if (end != t.size()) __builtin_trap();
    }
    (void)w.best_path_token_count(t.data(), t.size());
  }
  if (extra.size() <= 256) {
    const Status whole = w.tokenize(extra.data(), extra.size());
    (void)w.best_path_token_count(extra.data(), extra.size());
    // Compacting the lattice at every chance must give the same answer.
    NativeWorker compacting(d);
    compacting.set_compaction_threshold(1);
    const Status compacted = compacting.tokenize(extra.data(), extra.size());
    if (static_cast<bool>(whole) != static_cast<bool>(compacted)) __builtin_trap();
    if (!whole && whole.error() != compacted.error()) __builtin_trap();
    if (whole) {
      const auto& a = w.tokens();
      const auto& b = compacting.tokens();
      if (a.size() != b.size()) __builtin_trap();
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].word_id != b[i].word_id ||
            a[i].cost != b[i].cost || a[i].feature != b[i].feature) {
          __builtin_trap();
        }
      }
    }
  }
}

const std::string& base_image() {
  static const std::string image = [] {
    const std::string lexicon =
        "ab,1,1,10,AB\na,1,2,10,A\nb,2,1,10,B\n本,3,3,5,名詞\n契約,3,3,5,名詞\n" + [] {
          std::string filler;
          for (int i = 0; i < 30; ++i) filler += "~" + std::to_string(i) + ",0,0,100,filler\n";
          return filler;
        }();
    auto d = build_dictionary_from_sources(
        lexicon, "6 6\n0 1 5\n2 3 -7\n", "DEFAULT 0 1 0\nALPHA 1 1 2\nNUM 0 0 0\n0x41..0x5A ALPHA\n0x30..0x39 NUM\n",
        "DEFAULT,0,0,1000,unk\nALPHA,1,1,500,alpha\nNUM,2,2,300,num\n");
    if (!d) __builtin_trap();
    auto img = encode_binary_dictionary(d.value());
    if (!img) __builtin_trap();
    return std::move(img).value();
  }();
  return image;
}

void decode_both(std::string_view img) {
  for (bool copy : {true, false}) {
    auto d = decode_binary_dictionary(reinterpret_cast<const unsigned char*>(img.data()), img.size(), copy);
    if (d) exercise(d.value(), img.substr(img.size() > 64 ? img.size() - 64 : 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      decode_both(rest);
      break;
    case 1: {
      std::string img = base_image();
      for (std::size_t i = 0; i + 3 <= rest.size(); i += 3) {
        const std::size_t at =
            (static_cast<unsigned char>(rest[i]) | (static_cast<std::size_t>(static_cast<unsigned char>(rest[i + 1])) << 8)) %
            img.size();
        img[at] = rest[i + 2];
      }
      if (rest.size() % 3 == 1) img.resize(img.size() - static_cast<unsigned char>(rest.back()) % 64);
      decode_both(img);
      break;
    }
    default: {
      std::string_view parts[4];
      std::string_view r = rest;
      for (int i = 0; i < 4; ++i) {
        const std::size_t at = r.find('\0');
        parts[i] = r.substr(0, at);
        r = at == std::string_view::npos ? std::string_view() : r.substr(at + 1);
      }
      // A matrix.def header may ask for any size; keep the fuzzer's memory small.
      {
        std::string_view header = parts[1];
        while (!header.empty() && (header[0] == '\n' || header[0] == '\r' || header[0] == ' ' || header[0] == '\t')) {
          header.remove_prefix(1);
        }
        header = header.substr(0, header.find('\n'));
        std::uint64_t product = 1;
        std::size_t numbers = 0;
        while (!header.empty() && numbers < 2) {
          const std::size_t start = header.find_first_not_of(" \t\r");
          if (start == std::string_view::npos) break;
          header.remove_prefix(start);
          const std::size_t end = header.find_first_of(" \t\r");
          auto v = parse_u64(header.substr(0, end));
          if (v) product = v.value() > (1u << 22) ? (1u << 23) : product * v.value();
          header = end == std::string_view::npos ? std::string_view() : header.substr(end);
          ++numbers;
        }
        if (product > (1u << 22)) return 0;
      }
      auto d = build_dictionary_from_sources(parts[0], parts[1], parts[2], parts[3]);
      if (d) {
        exercise(d.value(), parts[0]);
        auto img = encode_binary_dictionary(d.value());
        if (!img) __builtin_trap();
        auto back = decode_binary_dictionary(reinterpret_cast<const unsigned char*>(img->data()), img->size(), false);
        if (!back) __builtin_trap();  // an encoded valid dictionary must decode
      }
      break;
    }
  }
  return 0;
}
