// The linking engine behind /tarn/parse: one configuration holding every
// municipality with its prepared law indexes, filled once at start-up from
// the packed values of trk_config.json and only read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "law-links/engine/config.hpp"
#include "law-links/engine/records.hpp"

namespace law_links::front {

using law_links::LinkParagraph;
using law_links::config::Config;
using law_links::config::StartupMunicipality;

struct LinkedDocument {
  std::vector<LinkParagraph> paragraphs;
};

// The options every parse checks before any work: `jkgStyle` is required,
// and a `naiyoGzYmd` of exactly seven characters must be an unsigned decimal
// number (one leading "+" allowed). The refusal's text, or none.
std::optional<std::string> check_parse_options(const std::optional<std::string>& numbering_style,
                                               const std::optional<std::string>& as_of_date);

// The era date number of a parse: a seven-character `naiyoGzYmd` read as the
// number itself (the caller has checked it), anything else today's local date.
std::uint64_t era_date_of(const std::optional<std::string>& as_of_date);

// Takes the linked paragraphs of a parse as they are made, so that a caller
// can write each one out and drop it, and can stop the parse: between two
// paragraphs of the first pass and after each linked paragraph.
class ParseObserver {
 public:
  virtual ~ParseObserver() = default;
  // Asked before each paragraph of the first pass; false stops the parse.
  virtual bool keep_going() { return true; }
  // The next linked paragraph of the document at `result` (a place in
  // `document_indexes`), in order; false stops the parse.
  virtual bool take(std::size_t result, LinkParagraph&& paragraph) = 0;
  // Asked before each paragraph of the second pass: what its links may
  // cost. A paragraph whose links cost more stops the parse, and
  // too_many_links is called.
  virtual law_links::LinkBudget link_budget() const { return {}; }
  virtual void too_many_links() {}
};

class LinkEngine {
 public:
  // An empty engine: no municipality code, no municipalities.
  LinkEngine() = default;

  // Unpacks `config_text` as the configuration and the law tables of
  // `municipality_list` into its municipalities, and builds their indexes. On
  // failure (a packed value that does not unpack or decode, a configuration
  // whose own code names no municipality) the engine keeps what it held and
  // the error is returned.
  std::optional<std::string> init(std::string_view config_text,
                                  const std::vector<StartupMunicipality>& municipality_list);

  const Config& config() const { return config_; }

  // The request text as paragraphs; only `parse_text` is used.
  static std::vector<LinkParagraph> split_paragraphs(std::string parse_text);

  // Links the documents at `document_indexes`, one result per index, in that
  // order. The options are checked first (check_parse_options); a refusal is
  // returned as its text and nothing is parsed. With a law code (not empty)
  // each document is read as a text of that law and its paragraphs get their
  // position keys first. An index that names no document throws
  // std::out_of_range.
  std::variant<std::vector<LinkedDocument>, std::string> parse(std::vector<std::vector<LinkParagraph>> documents,
                                                               const std::optional<std::string>& numbering_style,
                                                               const std::optional<std::string>& law_code,
                                                               const std::optional<std::string>& as_of_date,
                                                               const std::vector<std::uint64_t>& document_indexes) const;

  // The same parse handing every linked paragraph to `observer`, which may
  // stop it; answers the refusal of the options, if any. The engine is only
  // read: parses may run on several threads at once.
  std::optional<std::string> parse_into(std::vector<std::vector<LinkParagraph>> documents,
                                        const std::optional<std::string>& numbering_style,
                                        const std::optional<std::string>& law_code,
                                        const std::optional<std::string>& as_of_date,
                                        const std::vector<std::uint64_t>& document_indexes,
                                        ParseObserver& observer) const;

 private:
  Config config_;
};

// Drops the configuration entries that could make a scan stand still or read
// past an entry (empty words, too-short word-context rules, positions outside
// their lists), each with a WARN naming list and entry; then fills
// `law_index_by_code`, `title_tree` and `outside_abbreviations_by_code`.
void prepare_municipality(law_links::config::Municipality& municipality);

}  // namespace law_links::front
