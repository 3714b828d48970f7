/*
 * Runs the shared position grammar with the settings for article texts and copies what it finds
 * into the reader's public fields. The caller's limits travel as options, the reader's four order
 * sets as an argument, and a trace is attached only while debug logging is on. Tagging a token by
 * its last character is separate and uses neither the grammar nor the reader's state.
 */
#include "law-links/engine/article_notation.hpp"

#include <string>

#include "law-links/numerals/text_util.hpp"
#include "platform/log/log.hpp"

namespace law_links::article_notation {

namespace {

namespace grammar = numerals::position_notation;
namespace log = platform::log;

// The numeral lookups as debug records.
class DebugTrace final : public grammar::NumberLookupTrace {
 public:
  // Writes the byte length of each character: 一a前項 gives [3, 1, 3, 3]. The offset table is read
  // one past the last character, so it must also hold the end of the text.
  void on_lookup(const numerals::text_util::CharText& text, std::size_t from) override {
    if (from >= text.size()) return;
    std::string lengths = "[";
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i > 0) lengths += ", ";
      lengths += std::to_string(text.byte_at[i + 1] - text.byte_at[i]);
    }
    lengths += "]";
    log::debug(kLogTarget, lengths);
  }
  void on_step(std::size_t from, std::size_t index, std::size_t byte_offset, std::size_t byte_length) override {
    log::debug(kLogTarget, std::to_string(from) + ", " + std::to_string(index) + ", " + std::to_string(byte_offset) +
                               ", " + std::to_string(byte_length));
  }
};

}  // namespace

bool NotationReader::parse(std::string_view text, const ProvisionLevel& provision_limit,
                           const HeadingLevel& heading_limit) {
  // Cleared before the grammar runs, so a failed read leaves no result of an earlier call behind.
  detail = numerals::position_key::PositionDetail{};
  match_start = 0;
  match_length = 0;
  limited_length = 0;
  is_provision = false;
  grammar::GrammarOptions options;
  options.subdivision_prescan = false;
  options.subdivisions_after_article = false;
  // Passed as plain numbers, so the values of both level enums must agree with the levels the
  // grammar compares them to.
  options.provision_limit = static_cast<std::uint8_t>(provision_limit);
  options.heading_limit = static_cast<std::uint8_t>(heading_limit);
  DebugTrace trace;
  // The options keep only a pointer, so the trace must live until the grammar returns. With debug
  // off no record strings are built.
  if (log::enabled(log::Level::Debug, kLogTarget)) options.trace = &trace;
  auto found = grammar::read_notation(text, orders_, options);
  if (!found) return false;
  detail = std::move(found->detail);
  match_start = found->start;
  match_length = found->length;
  limited_length = found->limited_length;
  is_provision = found->is_provision;
  return true;
}

void apply_heading_level(ArticleTextToken& token, std::string_view text) {
  // The level characters take three bytes each in UTF-8, so a shorter text cannot end in one. This
  // also keeps an empty text away from the lookup below.
  if (text.size() < 3) return;
  const auto last = numerals::text_util::char_before(text, text.size()).cp;
  // Sets the kind and the provision level only; a heading level already on the token stays as it
  // was.
  auto jkg = [&](ProvisionLevel level) {
    token.position_kind = PositionKind::Provision;
    token.provision_level = level;
  };
  auto hss = [&](HeadingLevel level) {
    token.position_kind = PositionKind::Heading;
    token.heading_level = level;
  };
  switch (last) {
    case U'条': jkg(ProvisionLevel::Article); break;
    case U'項': jkg(ProvisionLevel::Paragraph); break;
    case U'号': jkg(ProvisionLevel::Item); break;
    case U'編': hss(HeadingLevel::Part); break;
    case U'章': hss(HeadingLevel::Chapter); break;
    case U'節': hss(HeadingLevel::Section); break;
    case U'款': hss(HeadingLevel::Subsection); break;
    case U'目': hss(HeadingLevel::Division); break;
    default: break;
  }
}

}  // namespace law_links::article_notation
