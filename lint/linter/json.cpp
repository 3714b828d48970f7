/*
 * Writes a check's results as JSON text by first estimating the size of the reply, then reserving
 * that much and encoding into the buffer. The estimate follows the structure of CheckOutput,
 * adding fixed allowances for keys and punctuation to the lengths of the stored texts. It affects
 * only allocation: a string that outgrows its reservation still grows as usual, so the numbers
 * need not be exact.
 */
#include "lint/linter/json.hpp"

#include "platform/json/write.hpp"

namespace linter {

namespace core = lint_core;

namespace {

// A little more than the text of each record: the reply is written into one
// buffer reserved up front instead of one that doubles as it grows (a large
// reply was copied over and over, and each copy touched fresh pages).
constexpr std::size_t kSpanText = 40;

// The extra 8 leaves room for the quotes around the text. Escapes are not counted one by one,
// although a control character can take six characters.
std::size_t text_size(const std::string& text) { return text.size() + 8; }

// One lint with name "rule", message "msg" and word "w" counts as 16 + 64 + 40 + 4 + 3 + 1 = 128
// bytes.
std::size_t lints_size(const std::vector<core::Lint>& lints) {
  std::size_t bytes = 16;
  for (const core::Lint& lint : lints) {
    bytes += 64 + kSpanText + lint.name.size() + lint.message.size() + lint.word.size();
  }
  return bytes;
}

template <class Output>
std::size_t lints_size(const std::optional<Output>& output) {
  // An absent output is written as null, which fits in 8 bytes together with its comma.
  return output ? lints_size(output->lints) : 8;
}

std::size_t size_of(const std::optional<core::InconsistencyOutput>& output) {
  if (!output) return 8;
  std::size_t bytes = 32;
  for (const core::Inconsistency& entry : output->inconsisitencies) {
    bytes += 32 + text_size(entry.key);
    for (const core::InconsistentItem& item : entry.items) {
      // A span with one-digit numbers takes 29 characters, or 30 with a comma, so kSpanText leaves
      // ten more for longer numbers.
      bytes += 48 + text_size(item.text) + item.spans.size() * kSpanText;
    }
  }
  return bytes;
}

// The reply with all nine outputs null is 174 characters long, so the 256 covers the outer keys,
// including those of the three outputs that add nothing below when absent.
std::size_t estimated_text_bytes(const CheckOutput& o) {
  std::size_t bytes = 256 + lints_size(o.placeholders) + lints_size(o.word_usage) + lints_size(o.passive_voice) +
                      lints_size(o.active_voice) + size_of(o.consistent_notation) + size_of(o.missed_corrections);
  if (o.reference_resolver) {
    for (const core::Definition& d : o.reference_resolver->definitions) {
      bytes += 128 + 2 * kSpanText + text_size(d.referrer.text) + text_size(d.referee.text) +
               (d.referrer_occurrence.size() + d.referee_occurrence.size()) * kSpanText;
    }
    for (const core::UndefinedReferrer& r : o.reference_resolver->undefined_referrers) {
      bytes += 32 + kSpanText + text_size(r.text);
    }
  }
  if (o.notation_unify) {
    for (const core::NotationUnifyMatch& m : o.notation_unify->matches) {
      bytes += 64 + kSpanText + text_size(m.from) + text_size(m.to) + text_size(m.message);
    }
  }
  if (o.document) {
    for (const core::OutputBlock& block : o.document->blocks) {
      for (const core::OutputLine& line : block.lines) {
        bytes += 16;
        for (const core::OutputToken& token : line.tokens) {
          bytes += 32 + text_size(token.surface);
          for (const std::string& feature : token.features) bytes += text_size(feature);
        }
      }
    }
  }
  return bytes;
}

}  // namespace

void append_json_text(std::string& out, const CheckOutput& output) {
  // The current size is added because reserve takes a total capacity, and the text goes behind
  // whatever the caller has already written.
  out.reserve(out.size() + estimated_text_bytes(output));
  platform::json::encode(out, output);
}

std::string to_json_text(const CheckOutput& output) {
  std::string out;
  append_json_text(out, output);
  return out;
}

}  // namespace linter
