#include "numbering-matcher/renumber.hpp"

#include "numbering-matcher/converter.hpp"
#include "numbering-matcher/entry.hpp"
#include "numbering-matcher/resolver.hpp"
#include "numbering-matcher/text_util.hpp"

namespace numbering_matcher::renumber {
namespace {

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

std::optional<std::string> rewrite_japanese(const AnchorTextInformation& info, const Numbering& target) {
  if (!info.jou || !target.jou) return std::nullopt;
  if (written_relatively(info.jou) || written_relatively(info.kou) || written_relatively(info.gou))
    return std::nullopt;
  std::string out;
  if (!append_level(out, *info.jou, *target.jou, "条")) return std::nullopt;
  if (info.kou && target.kou && !append_level(out, *info.kou, *target.kou, "項")) return std::nullopt;
  if (info.gou && target.gou && !append_level(out, *info.gou, *target.gou, "号")) return std::nullopt;
  return out;
}

std::optional<std::string> rewrite_english(std::string_view current, const Numbering& target) {
  if (!target.jou) return std::nullopt;
  std::string text(current);
  const std::size_t first = text.find_first_of("0123456789");
  if (first == std::string::npos) return std::nullopt;
  std::size_t run_end = first;
  while (run_end < text.size() && is_ascii_digit(text[run_end])) ++run_end;
  const std::string number = std::to_string(target.jou->number.num);
  text.replace(first, run_end - first, number);
  const std::size_t number_end = first + number.size();

  if (target.jou->branch) {
    // The dot that follows the article number (a dot before it, as in
    // "Sec. 4", belongs to the kind word).
    const std::size_t dot = text.find('.', number_end);
    if (dot != std::string::npos) {
      std::size_t end = dot + 1;
      while (end < text.size() && is_ascii_digit(text[end])) ++end;
      text.replace(dot + 1, end - dot - 1, std::to_string(target.jou->branch->num));
    }
  }

  if (target.gou) {
    const std::int32_t g = target.gou->number.num;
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
    const char32_t c = detail::decode_utf8(text, i);
    if (detail::is_unicode_space(c)) {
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
    return rewrite_japanese(info, target);
  return rewrite_english(current, target);
}

std::optional<RenumberPlan> plan_anchor(const ParaIdMap& map, const ReferenceRenumberAnchor& anchor) {
  if (anchor.current_text != anchor.previous_detected_text) return std::nullopt;
  if (!anchor.target_para_id) return std::nullopt;
  const auto it = map.find(*anchor.target_para_id);
  if (it == map.end() || it->second == nullptr) return std::nullopt;
  const ReferenceRenumberParagraph& p = *it->second;
  if (!p.text_fingerprint || !anchor.target_text_fingerprint) return std::nullopt;
  if (normalize_fingerprint(*p.text_fingerprint) != normalize_fingerprint(*anchor.target_text_fingerprint))
    return std::nullopt;
  if (!p.numbering || !p.numbering->jou || !anchor.numbering.jou) return std::nullopt;
  if (!resolver::kinds_equal(anchor.numbering.jou->number.text, p.numbering->jou->number.text)) return std::nullopt;
  auto replacement = rewrite_reference_text(anchor.current_text, anchor.info, *p.numbering);
  if (!replacement || *replacement == anchor.current_text) return std::nullopt;
  return RenumberPlan{anchor.id, std::move(*replacement), p.id, *p.numbering};
}

}  // namespace numbering_matcher::renumber

namespace numbering_matcher {

std::vector<RenumberPlan> plan_renumbering(std::span<const ReferenceRenumberParagraph> paragraphs,
                                           std::span<const ReferenceRenumberAnchor> anchors) {
  renumber::ParaIdMap map;
  map.reserve(paragraphs.size());
  for (const auto& p : paragraphs) {
    if (!p.para_id) continue;
    auto [it, inserted] = map.try_emplace(*p.para_id, &p);
    if (!inserted) it->second = nullptr;
  }
  std::vector<RenumberPlan> plans;
  for (const auto& anchor : anchors)
    if (auto plan = renumber::plan_anchor(map, anchor)) plans.push_back(std::move(*plan));
  return plans;
}

}  // namespace numbering_matcher
