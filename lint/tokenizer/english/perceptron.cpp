/*
 * Tags a list of words from left to right, choosing each tag by summed feature weights. Loading
 * checks three texts and turns them into a class list, a flat weight table with one row per
 * feature and one column per class, and a dictionary of words with a fixed tag. Tagging tries the
 * dictionary first; otherwise it builds feature texts from the nearby words and the two tags
 * before, adds up their rows and takes the best class. Rows are found by exact text, so the
 * feature spelling here must agree with the keys in the weights.
 */
#include "lint/tokenizer/english/perceptron.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>

#include "lint/tokenizer/english/built_in_model.hpp"
#include "platform/json/reader.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8_check.hpp"

namespace tokenizer_english::perceptron {

namespace {

namespace json = platform::json;
using platform::Failure;

Failure<std::string> fail(std::string message) { return Failure<std::string>{std::move(message)}; }
using LoadResult = platform::Result<PerceptronTagger, std::string>;

// These replace whole classes of words inside the feature texts. The weights are looked up by that
// text, so changing a spelling here would silently lose the matching rows.
constexpr std::string_view kHyphen = "!HYPHEN";
constexpr std::string_view kYear = "!YEAR";
constexpr std::string_view kDigits = "!DIGITS";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// UTF-8 continuation bytes have the form 10xxxxxx, so the top two bits decide.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the UTF-8 sequence starting at s[i]; 1 for a stray byte.
std::size_t char_length(std::string_view s, std::size_t i) {
  // Needs i < s.size(). The lead byte gives the length, for example 0xC3 gives 2; a sequence that
  // is cut off or lacks its continuation bytes counts as a single byte, so callers never step past
  // the end.
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (i + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    if (!is_continuation(s[i + k])) return 1;
  }
  return len;
}

// Folds one text into the running 64-bit FNV-1a hash h. The cast to unsigned keeps the result the
// same whether char is signed or not, and the multiplication is meant to wrap.
void fnv1a(std::uint64_t& h, std::string_view s) {
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  // Separates the texts so that moving bytes from one to the next changes the value.
  h ^= 0xFF;
  h *= 0x100000001b3ULL;
}

// Nothing when `text` is one well-formed JSON value with only white space
// around it, else the reader's description of the fault.
std::optional<std::string> json_syntax_error(std::string_view text) {
  // finish() is needed besides skip_value(): the latter stops after the first value, and text left
  // behind it is a fault too.
  json::Reader in(text);
  if (in.skip_value() && in.finish()) return std::nullopt;
  return in.error().positioned();
}

// A fault met while reading a text that passed the syntax check: numbers
// beyond the double range are the one syntax fault that check leaves.
std::string reader_failure(std::string_view name, const json::Error& error) {
  if (error.category != json::Category::Data) {
    return "Could not convert " + std::string(name) + " to json::Value: " + error.positioned();
  }
  return std::string(name) + ": " + error.text();
}

// Reads the JSON object `text` (the file `name`) member by member:
// `read_member(in, key)` reads the colon and value after each key and returns
// a fault to stop at. Nothing when all of it read, else the fault.
template <class ReadMember>
std::optional<std::string> read_object_members(std::string_view text, std::string_view name,
                                               ReadMember read_member) {
  // The whole text is checked before any member is read, so a missing brace at the very end is
  // reported in preference to a wrongly typed value near the start. The price is a second pass
  // with a fresh reader.
  if (auto syntax = json_syntax_error(text)) {
    return "Could not convert " + std::string(name) + " to json::Value: " + *syntax;
  }
  json::Reader in(text);
  if (in.peek_token() != '{') return std::string(name) + ": the root is not a JSON object";
  in.begin_object();
  bool first = true;
  json::Key key;
  while (in.next_key(first, key) == json::Step::Item) {
    if (auto fault = read_member(in, key.text)) return fault;
  }
  in.end_object();
  // The loop ends on any step other than an item, be it the closing brace or a reader error. The
  // callbacks ignore the results of their read calls, so this is where such an error is picked up.
  if (in.failed()) return reader_failure(name, in.error());
  return std::nullopt;
}

std::string quote_text(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  out.append(s);
  out.push_back('"');
  return out;
}

// Context list for `words`: two start texts, the normalised words, two end texts.
void build_context(std::span<const std::string_view> words, std::vector<std::string_view>& context) {
  // Word k ends up at context[k + 2], and three words give seven entries. The padding lets the
  // features look two places to either side of any word without bounds checks. The entries are
  // views, so the words must outlive the list.
  context.clear();
  context.reserve(words.size() + 4);
  context.push_back(kStart);
  context.push_back(kStart2);
  for (std::string_view w : words) context.push_back(normalize(w));
  context.push_back(kEnd);
  context.push_back(kEnd2);
}

// Calls `emit` with each of the 14 feature texts of the word at `index`.
// `context` is the list from build_context; `buf` is scratch space.
template <class Emit>
void for_each_feature(const std::vector<std::string_view>& context, std::span<const std::string_view> words,
                      std::size_t index, std::string_view prev, std::string_view prev2, std::string& buf,
                      Emit&& emit) {
  // The text passed to emit lies in buf and is overwritten by the next feature, so a receiver that
  // keeps it must copy it.
  const std::string_view word = words[index];
  // c(k) lives at context[k + 2].
  auto c = [&](std::size_t offset_plus_two) { return context[index + offset_plus_two]; };
  auto one = [&](std::string_view templ, std::string_view arg) {
    buf.assign(templ);
    buf.append(arg);
    emit(std::string_view(buf));
  };
  auto two = [&](std::string_view templ, std::string_view a, std::string_view b) {
    buf.assign(templ);
    buf.append(a);
    buf.push_back(' ');
    buf.append(b);
    emit(std::string_view(buf));
  };
  emit(std::string_view("bias"));
  // The suffix and first character come from the word as written, while the word features below
  // use its normalised form. For "2019" the suffix is "019" but the word feature ends in "!YEAR".
  one("i suffix ", suffix3(word));
  // Takes a whole UTF-8 character rather than a byte; an empty word leaves the bare template.
  one("i pref1 ", word.empty() ? std::string_view() : word.substr(0, char_length(word, 0)));
  one("i-1 tag ", prev);
  one("i-2 tag ", prev2);
  two("i tag+i-2 tag ", prev, prev2);
  one("i word ", c(2));
  two("i-1 tag+i word ", prev, c(2));
  one("i-1 word ", c(1));
  one("i-2 word ", c(0));
  one("i+1 word ", c(3));
  one("i+2 word ", c(4));
  // Neighbours' suffixes are cut from the normalised forms, so a following "2019" contributes
  // "EAR", the end of "!YEAR".
  one("i+1 suffix ", suffix3(c(3)));
  one("i-1 suffix ", suffix3(c(1)));
}

}  // namespace

// The order of the tests matters: "1990-91" becomes !HYPHEN before its digits are looked at, and
// "2019" becomes !YEAR before the digit rule can take it. "12.5" has four bytes but is not all
// digits, so it becomes !DIGITS. A leading hyphen does not count, so "-5" is returned unchanged.
// Letter case is kept.
std::string_view normalize(std::string_view word) {
  if (!word.empty() && word.find('-') != std::string_view::npos && word.front() != '-') return kHyphen;
  if (word.size() == 4) {
    // A plus sign may take the place of one digit: "+123" counts as a year, whereas "+12" is
    // returned as it is.
    std::string_view digits = word.front() == '+' ? word.substr(1) : word;
    bool all_digits = true;
    for (char ch : digits) all_digits = all_digits && is_digit(ch);
    if (all_digits) return kYear;
  }
  if (!word.empty() && is_digit(word.front())) return kDigits;
  return word;
}

// Texts of up to three bytes have no suffix: "cat" gives an empty view, "cats" gives "ats". The
// cut is made in bytes and kept if it falls on a character start, so a suffix with multi-byte
// characters can hold fewer than three of them.
std::string_view suffix3(std::string_view text) {
  if (text.size() <= 3) return {};
  std::size_t cut = text.size() - 3;
  if (!is_continuation(text[cut])) return text.substr(cut);
  // Last three characters: step back over three character starts.
  std::size_t pos = text.size();
  // Reached when the cut would split a character. In "naïve", six bytes long, the cut at 3 hits
  // the second byte of ï; stepping back over e, v and ï gives position 2 and "ïve". The pos > 0
  // test stops at the front when there are fewer than three characters.
  for (int seen = 0; seen < 3 && pos > 0;) {
    --pos;
    if (!is_continuation(text[pos])) ++seen;
  }
  return text.substr(pos);
}

// Gives copies of the same texts that tag() scores, built by the same helper. An index past the
// last word gives an empty list.
std::vector<std::string> feature_texts(std::span<const std::string_view> words, std::size_t index,
                                       std::string_view prev, std::string_view prev2) {
  std::vector<std::string> out;
  if (index >= words.size()) return out;
  std::vector<std::string_view> context;
  build_context(words, context);
  std::string buf;
  out.reserve(14);
  for_each_feature(context, words, index, prev, prev2, buf, [&](std::string_view f) { out.emplace_back(f); });
  return out;
}

// A class's position in the list becomes its column in the weights and also settles ties in tag(),
// so the order of the lines matters. Any fault returns an error text and no tagger.
LoadResult PerceptronTagger::load(std::string_view weights_text, std::string_view class_text,
                                  std::string_view tag_text) {
  if (!platform::text::is_valid_utf8(weights_text)) return fail(std::string("weights.json is not valid UTF-8"));
  if (!platform::text::is_valid_utf8(class_text)) return fail(std::string("the class list is not valid UTF-8"));
  if (!platform::text::is_valid_utf8(tag_text)) return fail(std::string("tags.json is not valid UTF-8"));

  PerceptronTagger tagger;

  // Classes: one a line, trimmed, empty lines dropped.
  for (std::size_t pos = 0; pos <= class_text.size();) {
    std::size_t nl = class_text.find('\n', pos);
    // A last line without a line break runs to the end of the text; pos then becomes size + 1,
    // which ends the loop.
    if (nl == std::string_view::npos) nl = class_text.size();
    std::string_view part = platform::text::trim_ascii_white_space(class_text.substr(pos, nl - pos));
    if (!part.empty()) tagger.classes_.emplace_back(part);
    pos = nl + 1;
  }
  // tag() picks a class without checking that there is one, so an empty list must be refused here.
  if (tagger.classes_.empty()) return fail(std::string("the class list is empty"));
  const std::size_t n_classes = tagger.classes_.size();
  StringMap<std::uint32_t> class_index;
  // If a class is listed twice, the later index wins and the earlier column stays zero.
  for (std::size_t i = 0; i < n_classes; ++i) class_index[tagger.classes_[i]] = static_cast<std::uint32_t>(i);

  // Weights: {feature: {tag: number}}. The text must be JSON as a whole
  // before its shape is looked at.
  std::string feature;
  auto weights_fault = read_object_members(
      weights_text, "weights.json", [&](json::Reader& in, std::string_view key) -> std::optional<std::string> {
        feature.assign(key);
        in.read_colon();
        if (in.peek_token() != '{') {
          return "weights.json: the value of feature " + quote_text(feature) + " is not a JSON object";
        }
        in.begin_object();
        // A repeated feature keeps its last value.
        auto [it, inserted] =
            tagger.feature_rows_.try_emplace(feature, static_cast<std::uint32_t>(tagger.feature_rows_.size()));
        // The offset of the row's first weight: with 40 classes, the third feature has row 2 and
        // starts at 80.
        const std::size_t row = static_cast<std::size_t>(it->second) * n_classes;
        if (inserted) {
          tagger.weights_.resize(row + n_classes, 0.0f);
        } else {
          // Without this, a tag present only in the earlier copy of the feature would keep its old
          // weight.
          std::fill_n(tagger.weights_.begin() + static_cast<std::ptrdiff_t>(row), n_classes, 0.0f);
        }
        bool first_tag = true;
        json::Key tag;
        while (in.next_key(first_tag, tag) == json::Step::Item) {
          auto cls = class_index.find(tag.text);
          if (cls == class_index.end()) {
            // Weights for tags outside the class list are passed over whatever their type, but the
            // colon and value must still be consumed for next_key() to find the next member.
            in.read_colon();
            in.skip_value();
            continue;
          }
          const std::string tag_name(tag.text);
          in.read_colon();
          const int next = in.peek_token();
          if (next != '-' && !(next >= '0' && next <= '9')) {
            return "weights.json: the weight of feature " + quote_text(feature) + " for class " +
                   quote_text(tag_name) + " is not a number";
          }
          json::Number number;
          in.read_number(number, "a number");
          const double w = number.kind == json::Number::Kind::Unsigned ? static_cast<double>(number.u)
                           : number.kind == json::Number::Kind::Signed ? static_cast<double>(number.i)
                                                                       : number.f;
          const float f = static_cast<float>(w);
          // 1e39 is finite as a double but exceeds the float range, which ends near 3.4e38.
          // Infinite weights could add up to NaN, and the score comparisons in tag() would then
          // lose their meaning.
          if (!std::isfinite(f)) {
            return "weights.json: the weight of feature " + quote_text(feature) + " for class " +
                   quote_text(tag_name) + " does not fit a 32-bit float";
          }
          tagger.weights_[row + cls->second] = f;
        }
        in.end_object();
        return std::nullopt;
      });
  if (weights_fault) return fail(std::move(*weights_fault));

  // Tag dictionary: {word: tag}.
  std::string word;
  std::string tag;
  auto tags_fault = read_object_members(
      tag_text, "tags.json", [&](json::Reader& in, std::string_view key) -> std::optional<std::string> {
        word.assign(key);
        in.read_colon();
        if (in.peek_token() != '"') return "tags.json: the tag of word " + quote_text(word) + " is not a JSON string";
        in.read_string(tag);
        // A repeated word keeps its last tag. The tag is not compared with the class list, so
        // tag() can return one that is not a class.
        tagger.tag_dictionary_.insert_or_assign(word, tag);
        return std::nullopt;
      });
  if (tags_fault) return fail(std::move(*tags_fault));

  // Starts from the FNV-1a offset basis and hashes the raw texts in a fixed order. Even a change
  // of white space in the JSON gives another fingerprint, though the tables stay equal.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  fnv1a(h, weights_text);
  fnv1a(h, class_text);
  fnv1a(h, tag_text);
  tagger.fingerprint_ = h;
  return tagger;
}

namespace {

// Binary mode keeps the bytes as stored, so the fingerprint does not depend on line-break
// translation. An empty file gives an empty string, because the failed insertion marks buf and not
// in; load() then decides whether that is acceptable.
platform::Result<std::string, std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Could not open " + path + ": " + std::strerror(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return fail("Could not read " + path);
  return std::move(buf).str();
}

}  // namespace

// Goes through the same checks as texts read from files, so the built-in model can fail to load
// too.
LoadResult PerceptronTagger::load_built_in() {
  return load(built_in_model::weights(), built_in_model::classes(), built_in_model::tags());
}

// Files are read in the order weights, classes, tags, and the first that fails gives the error.
LoadResult PerceptronTagger::load_files(const std::string& weights_path, const std::string& classes_path,
                                        const std::string& tags_path) {
  auto weights = read_file(weights_path);
  if (!weights) return fail(std::move(weights).error());
  auto classes = read_file(classes_path);
  if (!classes) return fail(std::move(classes).error());
  auto tags = read_file(tags_path);
  if (!tags) return fail(std::move(tags).error());
  return load(*weights, *classes, *tags);
}

// Greedy: a tag, once chosen, is not revised, and it feeds into the features of the next two
// words. The list must therefore hold the words in reading order.
std::vector<TaggedWord> PerceptronTagger::tag(std::span<const std::string_view> words) const {
  std::vector<TaggedWord> out;
  if (words.empty()) return out;
  out.reserve(words.size());

  std::vector<std::string_view> context;
  build_context(words, context);
  const std::size_t n_classes = classes_.size();
  std::vector<float> scores(n_classes);
  std::string buf;
  buf.reserve(64);

  // The nearest tag before the first word is kStart, while the nearest context word is kStart2.
  // Swapping either pair would change the feature texts and so the rows found.
  std::string_view prev = kStart;
  std::string_view prev2 = kStart2;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view tag;
    // The lookup uses the word as written, not its normalised form. A hit skips scoring, but its
    // tag still serves as context for the words after it.
    if (auto it = tag_dictionary_.find(words[i]); it != tag_dictionary_.end()) {
      tag = it->second;
    } else {
      // The buffer is shared by all words, so scores left from the previous one must be cleared.
      std::fill(scores.begin(), scores.end(), 0.0f);
      for_each_feature(context, words, i, prev, prev2, buf, [&](std::string_view feature) {
        auto row = feature_rows_.find(feature);
        // A feature without a row adds nothing, the same as a row of zeros.
        if (row == feature_rows_.end()) return;
        const float* w = weights_.data() + static_cast<std::size_t>(row->second) * n_classes;
        for (std::size_t k = 0; k < n_classes; ++k) scores[k] += w[k];
      });
      // Highest score; on equal scores the later class wins.
      std::size_t best = 0;
      // Scores of 2, 5 and 5 pick index 2. If no feature is known, all scores are 0 and the last
      // class is chosen, so >= cannot become > without changing results.
      for (std::size_t k = 1; k < n_classes; ++k) {
        if (scores[k] >= scores[best]) best = k;
      }
      tag = classes_[best];
    }
    out.push_back({words[i], tag});
    // prev2 must take the old value before prev is overwritten, or both would hold the current
    // tag.
    prev2 = prev;
    prev = tag;
  }
  return out;
}

}  // namespace tokenizer_english::perceptron
