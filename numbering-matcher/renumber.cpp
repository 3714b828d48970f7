#include "numbering-matcher/renumber.hpp"

#include "numbering-matcher/converter.hpp"
#include "numbering-matcher/entry.hpp"
#include "numbering-matcher/ja_regex.hpp"
#include "numbering-matcher/resolver.hpp"
#include "numbering-matcher/text_util.hpp"

namespace numbering_matcher::renumber {
namespace {

using platform::regex::Captures;
using platform::regex::MatchStatus;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A level written with a keyword (前条, 本条, 同条, 前項 …) names its
// clause relative to where it stands; writing a number after the keyword
// (前条5条) would be wrong, so such references are not rewritten.
bool written_relatively(const std::optional<AnchorTextInformationElement>& level) {
  return level && !level->prefix.empty() && level->prefix != "第";
}

bool append_level(std::string& out, const AnchorTextInformationElement& info, const NumberingBranch& target,
                  std::string_view level_char) {
  auto number = converter::format_number(target.number.num, info.num_type);
  if (!number) return false;
  out += info.prefix;
  out += *number;
  out += level_char;
  if (target.branch) {
    auto branch = converter::format_number(target.branch->num, info.branch_num_type);
    if (!branch) return false;
    out += "の";
    out += *branch;
  }
  return true;
}

// One level (paragraph or item) as the reference text writes it.
struct WrittenLevel {
  std::string_view text;  // 第2項, 第3号の2
  std::optional<std::int32_t> value;
  std::optional<std::int32_t> branch;
};

struct WrittenLevels {
  std::optional<WrittenLevel> paragraph;
  std::optional<WrittenLevel> item;
};

// The paragraph and item levels written in a reference text such as
// 第12条第2項第3号; nothing when the text is not such a reference.
WrittenLevels written_levels(std::string_view current) {
  WrittenLevels out;
  Captures c;
  if (ja::regex::reference_at_start().find(current, 0, c) != MatchStatus::Match) return out;
  auto level = [&](std::size_t text, std::size_t number, std::size_t branch_text,
                   std::size_t branch_number) -> std::optional<WrittenLevel> {
    if (c.get(current, text).empty()) return std::nullopt;
    WrittenLevel w{c.get(current, text), converter::parse_number(c.get(current, number), true), std::nullopt};
    if (!c.get(current, branch_text).empty() && c.start(branch_text) == c.end(text)) {
      w.text = current.substr(c.start(text), c.end(branch_text) - c.start(text));
      w.branch = converter::parse_number(c.get(current, branch_number), true);
    }
    return w;
  };
  out.paragraph = level(6, 8, 9, 10);
  out.item = level(11, 13, 14, 15);
  return out;
}

bool same_number(const WrittenLevel& written, const NumberingBranch& target) {
  return written.value == target.number.num &&
         written.branch == (target.branch ? std::optional<std::int32_t>(target.branch->num) : std::nullopt);
}

// A paragraph or item level that the reference wrote: from the target when
// it carries that level, else kept as written; false when it can be neither.
bool append_later_level(std::string& out, const std::optional<AnchorTextInformationElement>& info,
                        const std::optional<NumberingBranch>& target, const std::optional<WrittenLevel>& written,
                        std::string_view level_char) {
  if (!info) return true;
  if (target) return append_level(out, *info, *target, level_char);
  if (!written) return false;
  out += written->text;
  return true;
}

// Writes the article number anew and every level after it: from the target
// where it carries that level, else as the reference wrote it. A level that
// can be neither written nor kept gives no text (a plan never drops one).
std::optional<std::string> rewrite_japanese(std::string_view current, const AnchorTextInformation& info,
                                            const Numbering& target) {
  if (!info.article || !target.article) return std::nullopt;
  if (written_relatively(info.article) || written_relatively(info.paragraph) || written_relatively(info.item))
    return std::nullopt;
  std::string out;
  if (!append_level(out, *info.article, *target.article, "条")) return std::nullopt;
  const WrittenLevels written = (info.paragraph || info.item) ? written_levels(current) : WrittenLevels{};
  // Items numbered as the paragraphs of paragraph 1: 第3条第1項第2号 names
  // the paragraph that carries 第2項. The target's paragraph number is then
  // the item number; a different one cannot be placed, so only an unchanged
  // item is kept.
  if (info.paragraph && info.item && written.paragraph && written.item && written.paragraph->value == 1 &&
      target.paragraph && !target.item && target.paragraph->number.num != 1) {
    if (!same_number(*written.item, *target.paragraph)) return std::nullopt;
    out += written.paragraph->text;
    out += written.item->text;
    return out;
  }
  if (!append_later_level(out, info.paragraph, target.paragraph, written.paragraph, "項") ||
      !append_later_level(out, info.item, target.item, written.item, "号"))
    return std::nullopt;
  return out;
}

std::optional<std::string> rewrite_english(std::string_view current, const Numbering& target) {
  if (!target.article) return std::nullopt;
  std::string text(current);
  const std::size_t first = text.find_first_of("0123456789");
  if (first == std::string::npos) return std::nullopt;
  std::size_t run_end = first;
  while (run_end < text.size() && is_ascii_digit(text[run_end])) ++run_end;
  const std::string number = std::to_string(target.article->number.num);
  text.replace(first, run_end - first, number);
  const std::size_t number_end = first + number.size();

  if (target.article->branch) {
    // The dot that follows the article number (a dot before it, as in
    // "Sec. 4", belongs to the kind word).
    const std::size_t dot = text.find('.', number_end);
    if (dot != std::string::npos) {
      std::size_t end = dot + 1;
      while (end < text.size() && is_ascii_digit(text[end])) ++end;
      text.replace(dot + 1, end - dot - 1, std::to_string(target.article->branch->num));
    }
  }

  if (target.item) {
    const std::int32_t g = target.item->number.num;
    if (g < 1 || g > 26) return std::nullopt;
    std::size_t pos = 0;
    while (true) {
      const std::size_t open = text.find('(', pos);
      if (open == std::string::npos) break;
      const std::size_t close = text.find(')', open + 1);
      if (close == std::string::npos) break;
      if (close == open + 2) {
        char& letter = text[open + 1];
        if (letter >= 'a' && letter <= 'z') {
          letter = static_cast<char>('a' + g - 1);
          break;
        }
        if (letter >= 'A' && letter <= 'Z') {
          letter = static_cast<char>('A' + g - 1);
          break;
        }
      }
      pos = close + 1;
    }
  }
  return text;
}

}  // namespace

std::string normalize_fingerprint(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  bool pending_space = false;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = platform::text::decode_utf8_loose(text, i);
    if (platform::text::is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(text.substr(start, i - start));
  }
  return out;
}

std::optional<std::string> rewrite_reference_text(std::string_view current, const AnchorTextInformation& info,
                                                  const Numbering& target) {
  if (detail::contains(current, "条") || detail::contains(current, "項") || detail::contains(current, "号"))
    return rewrite_japanese(current, info, target);
  return rewrite_english(current, target);
}

std::string article_key(const NumberingBranch& article) {
  std::string key = article.number.text;
  key += '\0';
  if (article.branch) {
    key += '\1';
    key += article.branch->text;
  }
  return key;
}

Paragraphs index_paragraphs(std::span<const ReferenceRenumberParagraph> paragraphs) {
  Paragraphs out;
  out.by_para_id.reserve(paragraphs.size());
  // A run of an article ends where another article of the same kind
  // begins; list items or clauses of another kind in between do not end it.
  std::unordered_map<std::string, std::string> last_key_of_kind;
  for (const auto& p : paragraphs) {
    if (p.para_id) {
      auto [it, inserted] = out.by_para_id.try_emplace(*p.para_id, &p);
      if (!inserted) it->second = nullptr;
    }
    if (!p.numbering || !p.numbering->article) continue;
    std::string key = article_key(*p.numbering->article);
    auto [last, first_of_kind] =
        last_key_of_kind.try_emplace(resolver::numbering_kind(p.numbering->article->number.text), key);
    if (first_of_kind || last->second != key) ++out.article_runs[key];
    last->second = std::move(key);
  }
  return out;
}

namespace {

// More than one run of paragraphs carries the article: a reference to it
// was resolved by merging candidates from different places.
bool ambiguous_article(const Paragraphs& paragraphs, const NumberingBranch& article) {
  const auto it = paragraphs.article_runs.find(article_key(article));
  return it != paragraphs.article_runs.end() && it->second > 1;
}

}  // namespace

std::optional<RenumberPlan> plan_anchor(const Paragraphs& paragraphs, const ReferenceRenumberAnchor& anchor) {
  if (anchor.current_text != anchor.previous_detected_text) return std::nullopt;
  if (!anchor.target_para_id) return std::nullopt;
  const auto it = paragraphs.by_para_id.find(*anchor.target_para_id);
  if (it == paragraphs.by_para_id.end() || it->second == nullptr) return std::nullopt;
  const ReferenceRenumberParagraph& p = *it->second;
  if (!p.text_fingerprint || !anchor.target_text_fingerprint) return std::nullopt;
  if (normalize_fingerprint(*p.text_fingerprint) != normalize_fingerprint(*anchor.target_text_fingerprint))
    return std::nullopt;
  if (!p.numbering || !p.numbering->article || !anchor.numbering.article) return std::nullopt;
  if (!resolver::kinds_equal(anchor.numbering.article->number.text, p.numbering->article->number.text))
    return std::nullopt;
  // The article the reference named, or the one its target now carries,
  // occurs in more than one place: the target may be the wrong one.
  if (ambiguous_article(paragraphs, *anchor.numbering.article) || ambiguous_article(paragraphs, *p.numbering->article))
    return std::nullopt;
  auto replacement = rewrite_reference_text(anchor.current_text, anchor.info, *p.numbering);
  if (!replacement || *replacement == anchor.current_text) return std::nullopt;
  return RenumberPlan{anchor.id, std::move(*replacement), p.id, *p.numbering};
}

}  // namespace numbering_matcher::renumber

namespace numbering_matcher {

std::vector<RenumberPlan> plan_renumbering(std::span<const ReferenceRenumberParagraph> paragraphs,
                                           std::span<const ReferenceRenumberAnchor> anchors) {
  const renumber::Paragraphs index = renumber::index_paragraphs(paragraphs);
  std::vector<RenumberPlan> plans;
  for (const auto& anchor : anchors)
    if (auto plan = renumber::plan_anchor(index, anchor)) plans.push_back(std::move(*plan));
  return plans;
}

}  // namespace numbering_matcher
