/*
 * Converts position keys between their colon-separated text and their fields. Parsing clears the
 * key, splits and trims the parts, and lets the fifth part choose how the sixth is read: heading
 * numbers, provision numbers or free text. The numbered kinds share parse_groups, which fills
 * fields through pointers. PositionKey::parse leaves its outcome in status instead of returning
 * it, so callers have to look there. Writing goes the other way, with write functions appending to
 * one string in the same field order that parsing uses.
 */
#include "law-links/numerals/position_key.hpp"

#include <charconv>
#include <initializer_list>
#include <optional>

#include "law-links/numerals/text_util.hpp"
#include "platform/text/ascii.hpp"

namespace numerals::position_key {

namespace {

// Checked before from_chars, which would stop at the first non-digit and take ‹12a› as 12. Empty
// input is refused, and with it a lone sign.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One or more ASCII digits after an optional "+", within 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

// ASCII digits after an optional "+" or "-", within 32 bits.
std::optional<std::int32_t> parse_signed(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!all_digits(s)) return std::nullopt;
  std::int64_t v = 0;
  // Unsigned, so that the 2147483648 of the lowest value -2147483648 fits; the sign is applied in
  // 64 bits and the range checked after that. Without a minus, 2147483648 is therefore refused.
  std::uint32_t magnitude = 0;
  if (std::from_chars(s.data(), s.data() + s.size(), magnitude).ec != std::errc()) return std::nullopt;
  v = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

using Group = std::initializer_list<std::uint64_t*>;

// Reads "a.b.c-d.e-..." into groups of numbers: groups split at "-" and
// numbers at ".", trailing empty elements dropped. Groups and numbers beyond
// the given ones are ignored unread; missing ones stay as they are.
bool parse_groups(std::string_view text, std::initializer_list<Group> groups) {
  if (text.empty()) return false;
  const auto parts = text_util::split_views(text, "-", 0);
  if (parts.empty()) return false;
  std::size_t gi = 0;
  for (const Group& fields : groups) {
    if (gi == parts.size()) break;
    const auto elements = text_util::split_views(parts[gi++], ".", 0);
    if (elements.empty()) return false;
    std::size_t k = 0;
    for (std::uint64_t* field : fields) {
      if (k == elements.size()) break;
      const auto v = parse_unsigned(elements[k++]);
      // Fields before this one are already overwritten, so the target must not be used after a
      // false answer.
      if (!v) return false;
      *field = *v;
    }
  }
  return true;
}

void put(std::string& out, std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its error
  // code needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void put_signed(std::string& out, std::int32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Numbers joined by ".", the group led by "-" unless it is the first.
void put_group(std::string& out, std::initializer_list<std::uint64_t> numbers, bool first = false) {
  if (!first) out.push_back('-');
  bool lead = true;
  for (const std::uint64_t v : numbers) {
    if (!lead) out.push_back('.');
    lead = false;
    put(out, v);
  }
}

}  // namespace

// Clears the detail first so that numbers absent from the text do not survive from an earlier
// reading. ‹1.2-3› gives part 1 branch 2 and chapter 3.
bool HeadingDetail::parse(std::string_view text) {
  *this = {};
  return parse_groups(text, {{&part_number, &part_branch1, &part_branch2},
                             {&chapter_number, &chapter_branch1, &chapter_branch2},
                             {&section_number, &section_branch1, &section_branch2},
                             {&subsection_number, &subsection_branch},
                             {&division_number, &division_branch}});
}

// Zeros are written too, which keeps the shape constant: part 1 alone is
// ‹1.0.0-0.0.0-0.0.0-0.0-0.0›.
void HeadingDetail::write(std::string& out) const {
  put_group(out, {part_number, part_branch1, part_branch2}, true);
  put_group(out, {chapter_number, chapter_branch1, chapter_branch2});
  put_group(out, {section_number, section_branch1, section_branch2});
  put_group(out, {subsection_number, subsection_branch});
  put_group(out, {division_number, division_branch});
}

std::string HeadingDetail::to_text() const {
  std::string out;
  write(out);
  return out;
}

bool ProvisionDetail::parse(std::string_view text) {
  *this = {};
  return parse_groups(text, {{&article_number, &article_branch1, &article_branch2, &article_branch3},
                             {&paragraph_number, &paragraph_branch},
                             {&item_number, &item_branch1, &item_branch2}});
}

void ProvisionDetail::write(std::string& out) const {
  put_group(out, {article_number, article_branch1, article_branch2, article_branch3}, true);
  put_group(out, {paragraph_number, paragraph_branch});
  put_group(out, {item_number, item_branch1, item_branch2});
}

std::string ProvisionDetail::to_text() const {
  std::string out;
  write(out);
  return out;
}

// The provision takes the first three groups and ignores the others; the text is then split again
// to get at the subdivisions from the fourth group on. These come either as one dotted group or as
// up to four groups of one number: ‹1-2-3-4-5› gives subitem1 4 and subitem2 5.
bool FullProvisionDetail::parse(std::string_view text) {
  *this = {};
  if (!provision.parse(text)) return false;
  const auto groups = text_util::split_views(text, "-", 0);
  if (groups.size() < 4) return true;
  std::uint64_t* const fields[] = {&subitem1, &subitem2, &subitem3, &subitem4};
  if (groups[3].find('.') != std::string_view::npos) {
    // One group holds every subdivision: "1.2".
    const auto elements = text_util::split_views(groups[3], ".", 0);
    if (elements.empty()) return false;
    for (std::size_t k = 0; k < elements.size() && k < 4; ++k) {
      const auto v = parse_unsigned(elements[k]);
      if (!v) return false;
      *fields[k] = *v;
    }
    separator_dot = true;
    return true;
  }
  for (std::size_t k = 0; k < 4 && 3 + k < groups.size(); ++k) {
    const auto v = parse_unsigned(groups[3 + k]);
    if (!v) return false;
    *fields[k] = *v;
  }
  return true;
}

void FullProvisionDetail::write(std::string& out) const {
  provision.write(out);
  // One group per subdivision, zeros included, whichever of the two forms was read.
  for (const std::uint64_t v : {subitem1, subitem2, subitem3, subitem4}) {
    out.push_back('-');
    put(out, v);
  }
}

std::string FullProvisionDetail::to_text() const {
  std::string out;
  write(out);
  return out;
}

// A detail holding none of the three kinds adds nothing to out.
void PositionDetail::write(std::string& out) const {
  if (const auto* h = heading())
    h->write(out);
  else if (const auto* j = provision())
    j->write(out);
  else if (const auto* s = free_text())
    out += s->text;
}

std::string PositionDetail::to_text() const {
  std::string out;
  write(out);
  return out;
}

PositionKey PositionKey::from_text(std::string_view text) {
  PositionKey key;
  key.parse(text);
  return key;
}

// Finds the kind without building a key. Four colons are skipped, and a sixth part must follow:
// ‹a:b:c:d:2:x› gives ‹2›, ‹a:b:c:d:2› gives an empty view. The result points into text and lasts
// no longer than its characters.
std::string_view PositionKey::detail_kind_of(std::string_view text) {
  // The fifth of at least six colon-separated parts.
  std::size_t from = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t colon = text.find(':', from);
    if (colon == std::string_view::npos) return {};
    from = colon + 1;
  }
  const std::size_t colon = text.find(':', from);
  if (colon == std::string_view::npos) return {};
  return platform::text::trim_ascii_white_space_except_vertical_tab(text.substr(from, colon - from));
}

void PositionKey::parse(std::string_view text) {
  *this = PositionKey();
  status = kStatusOk;
  if (text.empty()) {
    status = kStatusEmpty;
    return;
  }
  auto parts = text_util::split_views(text, ":", -1);
  if (parts.size() < 6) {
    status = kStatusTooFewParts;
    return;
  }
  // Only the views shrink, not the text; the comparisons with "1", "2" and "3" below rely on it.
  for (auto& p : parts) p = platform::text::trim_ascii_white_space_except_vertical_tab(p);

  prefix.assign(parts[0]);
  if (!parts[1].empty()) {
    part_letter.assign(text_util::substring(parts[1], 0, 1));
    // The code is kept only from a part of exactly four bytes: ‹A123› gives ‹A› and ‹123›, ‹A12›
    // just ‹A›.
    if (parts[1].size() == 4) part_code.assign(text_util::substring(parts[1], 1, 4));
  }
  law_code.assign(parts[2]);
  law_mark.assign(parts[3]);
  detail_kind.assign(parts[4]);

  const std::string_view detail_text = parts[5];
  bool ok = false;
  if (detail_kind == "1") {
    HeadingDetail d;
    // Stored only on success, so a half-filled detail never reaches the key.
    if ((ok = d.parse(detail_text))) detail.value = d;
  } else if (detail_kind == "2") {
    FullProvisionDetail d;
    if ((ok = d.parse(detail_text))) detail.value = d;
  } else if (detail_kind == "3") {
    if ((ok = !detail_text.empty())) detail.value = FreeTextDetail{std::string(detail_text)};
  }
  // An unknown kind also ends up here, as ok was never set; detail_kind keeps the text read.
  if (!ok) {
    status = kStatusBadDetail;
    detail.value = PositionDetail::Unknown{};
  }

  // The extra numbers are read whatever became of the detail.
  if (parts.size() < 7) return;
  // Bad extra numbers leave status as it is. Without a readable first number the pair is not
  // looked at.
  const auto n1 = parse_signed(parts[6]);
  if (!n1) return;
  num1 = *n1;
  if (parts.size() < 8) return;
  const auto pair = text_util::split_views(parts[7], "-", 0);
  // ‹4-5› gives 4 and 5. ‹-4-5› splits into three pieces and is ignored.
  if (pair.size() != 2) return;
  if (const auto n2 = parse_signed(pair[0])) num2 = *n2;
  if (const auto n3 = parse_signed(pair[1])) num3 = *n3;
}

std::string PositionKey::to_text() const {
  std::string out;
  out.reserve(64);
  out += prefix;
  out.push_back(':');
  if (!part_letter.empty()) {
    out += part_letter;
    out += part_code;
  }
  out.push_back(':');
  out += law_code;
  out.push_back(':');
  out += law_mark;
  out.push_back(':');
  out += detail_kind;
  out.push_back(':');
  detail.write(out);
  // The extra numbers are nested: the pair appears only after a positive num1, and only if num2 is
  // positive too, so 3, 4 and 5 give ‹:3:4-5› and 3, 0 and 5 give ‹:3›.
  if (num1 > 0) {
    out.push_back(':');
    put_signed(out, num1);
    if (num2 > 0) {
      out.push_back(':');
      put_signed(out, num2);
      out.push_back('-');
      put_signed(out, num3);
    }
  }
  return out;
}

}  // namespace numerals::position_key
