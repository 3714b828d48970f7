#include "law-links/engine/position.hpp"

#include <limits>
#include <string>

#include "law-links/numerals/number_format.hpp"

namespace law_links::position {

namespace {

using numerals::position_key::PositionDetail;

// The thirteen numbers of a detail in key order, and where each level's
// numbers start. Article levels: 条 項 号 and the four subdivisions; heading
// levels: 編 章 節 款 目.
using Numbers = std::array<std::uint64_t, 13>;
constexpr std::array<std::size_t, 8> kProvisionStart = {0, 4, 6, 9, 10, 11, 12, 13};
constexpr std::array<std::size_t, 6> kHeadingStart = {0, 3, 6, 9, 11, 13};
constexpr std::size_t kProvisionLevels = 7;
constexpr std::size_t kHeadingLevels = 5;

Numbers numbers_of(const FullProvisionDetail& d) {
  const auto& j = d.provision;
  return {j.article_number, j.article_branch1, j.article_branch2, j.article_branch3, j.paragraph_number,      j.paragraph_branch,      j.item_number,
          j.item_branch1, j.item_branch2, d.subitem1, d.subitem2, d.subitem3, d.subitem4};
}
void set_numbers(FullProvisionDetail& d, const Numbers& n) {
  auto& j = d.provision;
  j = {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8]};
  d.subitem1 = n[9], d.subitem2 = n[10], d.subitem3 = n[11], d.subitem4 = n[12];
}
Numbers numbers_of(const HeadingDetail& d) {
  return {d.part_number,   d.part_branch1,   d.part_branch2, d.chapter_number, d.chapter_branch1, d.chapter_branch2, d.section_number,
          d.section_branch1, d.section_branch2, d.subsection_number,  d.subsection_branch,  d.division_number,  d.division_branch};
}
void set_numbers(HeadingDetail& d, const Numbers& n) {
  d = {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12]};
}

std::int32_t difference(std::uint64_t a, std::uint64_t b) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  if (a >= b) return static_cast<std::int32_t>(std::min(a - b, kMax));
  return -static_cast<std::int32_t>(std::min(b - a, kMax));
}

// The first difference over numbers [from, to).
std::int32_t compare_range(const Numbers& a, const Numbers& b, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (a[i] != b[i]) return difference(a[i], b[i]);
  return 0;
}

std::size_t level_index(ProvisionLevel l) { return static_cast<std::size_t>(l); }
std::size_t level_index(HeadingLevel l) { return static_cast<std::size_t>(l); }

// End of the heading numbers compared down to `level` (all for None).
std::size_t heading_numbers_end(HeadingLevel level) { return kHeadingStart[std::min(level_index(level), kHeadingLevels - 1) + 1]; }

// Article numbers equal at 条 and, down to `level`, at 項 and 号; the
// subdivisions are not looked at.
bool same_provision_down_to(const Numbers& a, const Numbers& b, ProvisionLevel level) {
  return compare_range(a, b, 0, provision_numbers_matched(level)) == 0;
}

// Where compare_provisions stops comparing: the article numbers [0, upper)
// and the subdivisions [kProvisionStart[3], subdivisions).
struct ComparedEnds {
  std::size_t upper = 0;
  std::size_t subdivisions = 0;
};
ComparedEnds compared_ends(ProvisionLevel level) {
  ComparedEnds ends{provision_numbers_matched(level), kProvisionStart[7]};
  if (level >= ProvisionLevel::Subitem1 && level <= ProvisionLevel::Subitem3)
    ends.subdivisions = kProvisionStart[level_index(level) + 1];
  return ends;
}
bool same_heading_down_to(const Numbers& a, const Numbers& b, HeadingLevel level) {
  return compare_range(a, b, 0, heading_numbers_end(level)) == 0;
}

// The first level (from the top) among `levels` whose main number is
// non-zero, or `count` when none is.
template <std::size_t N>
std::size_t top_level(const Numbers& n, const std::array<std::size_t, N>& starts, std::size_t first,
                      std::size_t count) {
  for (std::size_t l = first; l < count; ++l)
    if (n[starts[l]] != 0) return l;
  return count;
}

PositionKey round_trip(const PositionKey& key) { return PositionKey::from_text(key.to_text()); }

PositionKey annex_key(LawPart part, std::string_view code, std::string_view text) {
  PositionKey key;
  key.set_detail_kind("3");
  key.set_part_letter(law_part_letter(part));
  key.set_part_code(code);
  key.detail.value = numerals::position_key::FreeTextDetail{std::string(text)};
  return key;
}

// Numerals in ASCII digits, spaces removed, "―" read as "－".
std::string normalised_annex_name(std::string_view text) {
  std::string s = numerals::number_format::format_numbers_compact(text);
  static constexpr std::string_view kBar = "―";
  static constexpr std::string_view kFullMinus = "－";
  for (std::size_t at = s.find(kBar); at != std::string::npos; at = s.find(kBar, at + kFullMinus.size()))
    s.replace(at, kBar.size(), kFullMinus);
  return s;
}

}  // namespace

std::size_t provision_numbers_matched(ProvisionLevel level) {
  return level >= ProvisionLevel::Item ? kProvisionStart[3] : kProvisionStart[level_index(level) + 1];
}

std::string_view kind_char(PositionKind kind) {
  switch (kind) {
    case PositionKind::None: return "0";
    case PositionKind::Heading: return "1";
    case PositionKind::Provision: return "2";
    case PositionKind::FreeText: return "3";
    case PositionKind::Unknown: break;
  }
  return "?";
}

bool is_of_kind(const PositionKey& key, PositionKind kind) { return key.detail_kind == kind_char(kind); }

// ---- questions about the current paragraph ----

std::optional<PositionKey> PositionContext::key_at(std::size_t i) const {
  const std::string& text = position_key_of(paragraphs[i].paragraph);
  if (text.empty()) return std::nullopt;
  return PositionKey::from_text(text);
}

std::optional<PositionKey> PositionContext::heading_key() const {
  auto own = key_at(index);
  if (!own) return std::nullopt;
  if (own->detail_kind == "1") return own;
  const auto& heading_index = paragraphs[index].heading_index;
  if (!heading_index || *heading_index >= paragraphs.size()) return std::nullopt;
  return key_at(static_cast<std::size_t>(*heading_index));
}

std::optional<PositionKey> PositionContext::key_of_kind(PositionKind kind) const {
  if (kind != PositionKind::FreeText) {
    if (auto own = key_at(index); own && own->detail_kind == "3") return std::nullopt;
  }
  if (kind == PositionKind::Heading) return heading_key();
  const auto at = last_of_kind(kind, index);
  if (!at) return std::nullopt;
  return key_at(*at);
}

std::optional<std::size_t> PositionContext::last_of_kind(PositionKind kind, std::size_t at) const {
  for (std::size_t i = std::min(at + 1, paragraphs.size()); i-- > 0;) {
    if (auto key = key_at(i); key && is_of_kind(*key, kind)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> PositionContext::next_of_kind(PositionKind kind, std::size_t at) const {
  for (std::size_t i = at + 1; i < paragraphs.size(); ++i) {
    if (auto key = key_at(i); key && is_of_kind(*key, kind)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> PositionContext::prev_of_kind(PositionKind kind, std::size_t at) const {
  if (at == 0) return std::nullopt;
  return last_of_kind(kind, std::min(at - 1, paragraphs.size()));
}

bool PositionContext::is_current(const PositionKey& key, ProvisionLevel provision_level, HeadingLevel heading_level) const {
  auto current = key_at(index);
  if (!current || key.detail_kind.size() != 1) return false;
  if (is_of_kind(key, PositionKind::Heading)) {
    const auto heading = heading_key();
    if (!heading || heading->detail.heading() == nullptr || key.detail.heading() == nullptr) return false;
    return same_heading_down_to(numbers_of(*heading->detail.heading()), numbers_of(*key.detail.heading()), heading_level);
  }
  if (is_of_kind(key, PositionKind::Provision)) {
    if (!is_of_kind(*current, PositionKind::Provision)) return false;
    if (current->detail.provision() == nullptr || key.detail.provision() == nullptr) return false;
    return same_provision_down_to(numbers_of(*current->detail.provision()), numbers_of(*key.detail.provision()), provision_level);
  }
  if (is_of_kind(key, PositionKind::FreeText)) {
    if (!is_of_kind(*current, PositionKind::FreeText)) return false;
    const auto* a = current->detail.free_text();
    const auto* b = key.detail.free_text();
    return a != nullptr && b != nullptr && a->text == b->text;
  }
  return false;
}

bool PositionContext::is_current_within(const PositionKey& from, const PositionKey& to, ProvisionLevel provision_level_from,
                                        ProvisionLevel provision_level_to, HeadingLevel heading_level_from, HeadingLevel heading_level_to) const {
  auto current = key_at(index);
  if (!current || from.detail_kind.size() != 1) return false;
  if (is_of_kind(from, PositionKind::Heading)) {
    const auto heading = heading_key();
    if (!heading) return false;
    const auto* c = heading->detail.heading();
    const auto* f = from.detail.heading();
    const auto* t = to.detail.heading();
    if (c == nullptr || f == nullptr || t == nullptr) return false;
    return compare_headings(*f, *c, heading_level_from) <= 0 && compare_headings(*c, *t, heading_level_to) <= 0;
  }
  if (is_of_kind(from, PositionKind::Provision)) {
    const auto* c = current->detail.provision();
    const auto* f = from.detail.provision();
    const auto* t = to.detail.provision();
    if (c == nullptr || f == nullptr || t == nullptr) return false;
    return compare_provisions(*f, *c, provision_level_from) <= 0 && compare_provisions(*c, *t, provision_level_to) <= 0;
  }
  if (is_of_kind(from, PositionKind::FreeText)) {
    const auto* c = current->detail.free_text();
    const auto* f = from.detail.free_text();
    const auto* t = to.detail.free_text();
    if (c == nullptr || f == nullptr || t == nullptr) return false;
    return f->text <= c->text && c->text <= t->text;
  }
  return false;
}

std::optional<PositionKey> PositionContext::nth_position(bool forward, PositionKind kind,
                                                         std::optional<ProvisionLevel> provision_level,
                                                         std::optional<HeadingLevel> heading_level, std::uint64_t count) const {
  if ((kind == PositionKind::Provision && !provision_level) || (kind == PositionKind::Heading && !heading_level)) return std::nullopt;
  auto at = last_of_kind(kind, index);
  if (!at) return std::nullopt;
  auto reference = key_at(*at);
  if (!reference) return std::nullopt;
  const std::uint64_t wanted = count == 0 ? 1 : count;

  auto same = [&](const PositionKey& a, const PositionKey& b) {
    switch (kind) {
      case PositionKind::Heading: {
        const auto* x = a.detail.heading();
        const auto* y = b.detail.heading();
        return x != nullptr && y != nullptr && same_heading_down_to(numbers_of(*x), numbers_of(*y), *heading_level);
      }
      case PositionKind::Provision: {
        const auto* x = a.detail.provision();
        const auto* y = b.detail.provision();
        return x != nullptr && y != nullptr && same_provision_down_to(numbers_of(*x), numbers_of(*y), *provision_level);
      }
      default: {
        const auto* x = a.detail.free_text();
        const auto* y = b.detail.free_text();
        return x != nullptr && y != nullptr && x->text == y->text;
      }
    }
  };

  std::uint64_t found = 0;
  for (;;) {
    at = forward ? next_of_kind(kind, *at) : prev_of_kind(kind, *at);
    if (!at) return std::nullopt;
    if (paragraphs[*at].exclude) continue;
    auto candidate = key_at(*at);
    if (!candidate) return std::nullopt;
    if (same(*candidate, *reference)) continue;
    if (++found >= wanted) return candidate;
    reference = std::move(candidate);
  }
}

std::optional<PositionKey> PositionContext::nth_next_position(PositionKind kind, std::optional<ProvisionLevel> provision_level,
                                                              std::optional<HeadingLevel> heading_level,
                                                              std::uint64_t count) const {
  return nth_position(true, kind, provision_level, heading_level, count);
}

std::optional<PositionKey> PositionContext::nth_prev_position(PositionKind kind, std::optional<ProvisionLevel> provision_level,
                                                              std::optional<HeadingLevel> heading_level,
                                                              std::uint64_t count) const {
  return nth_position(false, kind, provision_level, heading_level, count);
}

// ---- comparisons and levels ----

std::int32_t compare_headings(const HeadingDetail& a, const HeadingDetail& b, HeadingLevel level) {
  return compare_range(numbers_of(a), numbers_of(b), 0, heading_numbers_end(level));
}

std::int32_t compare_provisions(const FullProvisionDetail& a, const FullProvisionDetail& b, ProvisionLevel level) {
  const Numbers x = numbers_of(a);
  const Numbers y = numbers_of(b);
  const ComparedEnds ends = compared_ends(level);
  if (const auto d = compare_range(x, y, 0, ends.upper); d != 0) return d;
  return compare_range(x, y, kProvisionStart[3], ends.subdivisions);
}

DetailNumbers provision_numbers(const FullProvisionDetail& d) { return numbers_of(d); }
DetailNumbers heading_numbers(const HeadingDetail& d) { return numbers_of(d); }

ComparedNumbers provision_numbers_compared(const FullProvisionDetail& d, ProvisionLevel level) {
  const Numbers x = numbers_of(d);
  ComparedNumbers out;
  const ComparedEnds ends = compared_ends(level);
  for (std::size_t i = 0; i < ends.upper; ++i) out.numbers[out.count++] = x[i];
  for (std::size_t i = kProvisionStart[3]; i < ends.subdivisions; ++i) out.numbers[out.count++] = x[i];
  return out;
}

std::size_t heading_numbers_compared(HeadingLevel level) { return heading_numbers_end(level); }

ProvisionLevel provision_level_of(const PositionKey& key) {
  const auto* d = key.detail.provision();
  if (d == nullptr) return ProvisionLevel::None;
  if (d->subitem4 != 0) return ProvisionLevel::Subitem4;
  if (d->subitem3 != 0) return ProvisionLevel::Subitem3;
  if (d->subitem2 != 0) return ProvisionLevel::Subitem2;
  if (d->subitem1 != 0) return ProvisionLevel::Subitem1;
  if (d->provision.item_number != 0) return ProvisionLevel::Item;
  if (d->provision.paragraph_number != 0) return ProvisionLevel::Paragraph;
  return ProvisionLevel::Article;
}

ProvisionLevel provision_level_up_to_item(const PositionKey& key) {
  const ProvisionLevel l = provision_level_of(key);
  return l >= ProvisionLevel::Subitem1 && l <= ProvisionLevel::Subitem4 ? ProvisionLevel::Item : l;
}

HeadingLevel heading_level_of(const PositionKey& key) {
  const auto* d = key.detail.heading();
  if (d == nullptr) return HeadingLevel::None;
  if (d->division_number != 0) return HeadingLevel::Division;
  if (d->subsection_number != 0) return HeadingLevel::Subsection;
  if (d->section_number != 0) return HeadingLevel::Section;
  if (d->chapter_number != 0) return HeadingLevel::Chapter;
  return HeadingLevel::Part;
}

// ---- derived keys ----

PositionKey cut_heading_below(const PositionKey& key, HeadingLevel level) {
  PositionKey out = round_trip(key);
  if (auto* d = std::get_if<HeadingDetail>(&out.detail.value); d != nullptr && level < HeadingLevel::Division) {
    Numbers n = numbers_of(*d);
    for (std::size_t i = kHeadingStart[level_index(level) + 1]; i < n.size(); ++i) n[i] = 0;
    set_numbers(*d, n);
  }
  return out;
}

PositionKey cut_provision_below(const PositionKey& key, ProvisionLevel level) {
  PositionKey out = round_trip(key);
  if (auto* d = std::get_if<FullProvisionDetail>(&out.detail.value); d != nullptr && level < ProvisionLevel::Subitem4) {
    Numbers n = numbers_of(*d);
    for (std::size_t i = kProvisionStart[level_index(level) + 1]; i < n.size(); ++i) n[i] = 0;
    set_numbers(*d, n);
  }
  return out;
}

void item_in_first_paragraph(PositionKey& key) {
  if (auto* d = std::get_if<FullProvisionDetail>(&key.detail.value)) {
    if (d->provision.article_number != 0 && d->provision.item_number != 0 && d->provision.paragraph_number == 0) d->provision.paragraph_number = 1;
  }
}

void complete_from(PositionKey& key, const PositionKey& context) {
  // Copies the numbers of levels [0, levels) of `from` into `to`.
  auto copy_levels = [](Numbers& to, const Numbers& from, std::size_t end) {
    for (std::size_t i = 0; i < end; ++i) to[i] = from[i];
  };
  if (auto* a = std::get_if<FullProvisionDetail>(&key.detail.value)) {
    const auto* b = context.detail.provision();
    if (b == nullptr || a->provision.article_number != 0) return;
    Numbers n = numbers_of(*a);
    // The highest given level among 項, 号 and the first three subdivisions.
    const std::size_t top = top_level(n, kProvisionStart, 1, 6);
    copy_levels(n, numbers_of(*b), kProvisionStart[top]);
    set_numbers(*a, n);
    return;
  }
  if (auto* a = std::get_if<HeadingDetail>(&key.detail.value)) {
    const auto* b = context.detail.heading();
    if (b == nullptr || a->part_number != 0) return;
    Numbers n = numbers_of(*a);
    // The highest given level among 章, 節 and 款.
    const std::size_t top = top_level(n, kHeadingStart, 1, 4);
    copy_levels(n, numbers_of(*b), kHeadingStart[top]);
    set_numbers(*a, n);
  }
}

std::int32_t compare_from_top(const PositionKey& a, const PositionKey& b) {
  if (const auto* x = a.detail.provision(), *y = b.detail.provision(); x != nullptr && y != nullptr) {
    const Numbers bn = numbers_of(*y);
    const std::size_t top = top_level(bn, kProvisionStart, 0, kProvisionLevels);
    if (top == kProvisionLevels) return 0;
    return compare_range(numbers_of(*x), bn, kProvisionStart[top], bn.size());
  }
  if (const auto* x = a.detail.heading(), *y = b.detail.heading(); x != nullptr && y != nullptr) {
    const Numbers bn = numbers_of(*y);
    const std::size_t top = top_level(bn, kHeadingStart, 0, kHeadingLevels);
    if (top == kHeadingLevels) return 0;
    return compare_range(numbers_of(*x), bn, kHeadingStart[top], bn.size());
  }
  return 0;
}

bool has_top_level_of(const PositionKey& a, const PositionKey& b) {
  if (const auto* x = a.detail.provision()) {
    const auto* y = b.detail.provision();
    if (y == nullptr) return true;
    const Numbers bn = numbers_of(*y);
    const std::size_t top = top_level(bn, kProvisionStart, 0, kProvisionLevels);
    return top != kProvisionLevels && numbers_of(*x)[kProvisionStart[top]] != 0;
  }
  if (const auto* x = a.detail.heading()) {
    const auto* y = b.detail.heading();
    if (y == nullptr) return true;
    const Numbers bn = numbers_of(*y);
    const std::size_t top = top_level(bn, kHeadingStart, 0, kHeadingLevels);
    return top != kHeadingLevels && numbers_of(*x)[kHeadingStart[top]] != 0;
  }
  return true;
}

bool same_position(const PositionKey& a, const PositionKey& b) {
  if (a.detail_kind != b.detail_kind) return false;
  if (const auto* x = a.detail.heading(), *y = b.detail.heading(); x != nullptr && y != nullptr) return *x == *y;
  if (const auto* x = a.detail.provision(), *y = b.detail.provision(); x != nullptr && y != nullptr)
    return numbers_of(*x) == numbers_of(*y);
  if (const auto* x = a.detail.free_text(), *y = b.detail.free_text(); x != nullptr && y != nullptr)
    return !x->text.empty() && x->text == y->text;
  return false;
}

bool same_upper_levels(const PositionKey& a, const PositionKey& b, ProvisionLevel level) {
  if (a.detail_kind == "3" || b.detail_kind == "3") return true;
  if (level != ProvisionLevel::Paragraph && level != ProvisionLevel::Item) return true;
  const auto* x = a.detail.provision();
  const auto* y = b.detail.provision();
  if (x == nullptr || y == nullptr) return false;
  const std::size_t end = level == ProvisionLevel::Paragraph ? kProvisionStart[1] : kProvisionStart[2];
  return compare_range(numbers_of(*x), numbers_of(*y), 0, end) == 0;
}

PositionKey appendix_key(std::string_view text) { return annex_key(LawPart::Appendix, "U10", text); }
PositionKey annexed_table_key(std::string_view text) { return annex_key(LawPart::AnnexedTable, "S10", text); }
PositionKey form_key(std::string_view text) { return annex_key(LawPart::Form, "T10", text); }

PositionKey whole_law_key() {
  PositionKey key;
  key.set_part_letter(law_part_letter(LawPart::All));
  key.set_detail_kind("0");
  return key;
}

// ---- annex keys by name ----

std::optional<PositionKey> match_annex_key(std::span<const PositionKey> keys, std::string_view query,
                                           bool prefix_mode) {
  const std::string q = normalised_annex_name(query);
  for (const PositionKey& key : keys) {
    const auto* free_text = key.detail.free_text();
    if (free_text == nullptr || key.part_letter == "k" || key.part_letter == "s") continue;
    const std::string name = normalised_annex_name(free_text->text);
    const bool hit = prefix_mode ? std::string_view(name).starts_with(q) : name == q;
    if (!hit) continue;
    PositionKey out = round_trip(key);
    out.num1 = out.num2 = out.num3 = 0;
    return out;
  }
  return std::nullopt;
}

std::optional<PositionKey> find_annex_key(std::span<const PositionKey> keys, std::string_view text) {
  if (keys.empty() || text.empty()) return std::nullopt;
  if (auto found = match_annex_key(keys, text, true)) return found;
  const std::string n = numerals::number_format::format_numbers_compact(text);
  static constexpr std::array<std::string_view, 7> kLeads = {"別記", "別紙", "付属", "附属", "付録", "附録", "別表"};
  for (std::string_view lead : kLeads) {
    if (!std::string_view(n).starts_with(lead)) continue;
    if (auto found = match_annex_key(keys, std::string_view(n).substr(lead.size()), false)) return found;
    break;
  }
  if (auto found = match_annex_key(keys, "別記" + n, false)) return found;
  const std::size_t paren = n.find("（");
  return match_annex_key(keys, std::string_view(n).substr(0, paren), false);
}

// ---- item subdivisions ----

std::optional<ItemSubdivision> read_item_subdivision(std::u32string_view text, std::size_t pos,
                                                     std::array<numerals::order_pattern::OrderPatternSet, 4>& orders,
                                                     ProvisionLevel limit) {
  if (text.empty()) return std::nullopt;
  ItemSubdivision out;
  std::array<std::uint64_t*, 4> fields = {&out.detail.subitem1, &out.detail.subitem2,
                                          &out.detail.subitem3, &out.detail.subitem4};
  std::size_t q = pos;
  for (std::size_t k = 0; k < 4; ++k) {
    if (orders[k].empty() || q >= text.size()) continue;
    const auto* order = orders[k].match_at(text, q);
    if (order == nullptr) continue;
    const auto m = static_cast<std::size_t>(orders[k].match_len());
    if (m == 0) continue;
    out.length += m;
    if (level_index(limit) >= level_index(ProvisionLevel::Subitem1) + k) {
      *fields[k] = order->value();
      out.recorded_length += m;
    }
    q += m;
  }
  if (q == pos) return std::nullopt;
  return out;
}

}  // namespace law_links::position
