/*
 * Loads the engine's configuration and runs texts through two parsing passes that produce linked
 * paragraphs. init unpacks and decodes the configuration, puts in the startup law tables, drops
 * unusable entries and builds the lookup indexes; it has to succeed before parse or parse_into,
 * which only read config_. parse_into feeds all paragraphs to a first LinkParser, hands its
 * findings to a second one and passes the linked paragraphs to a ParseObserver; parse is the same
 * run with an observer that collects them. Refusals come back as text.
 */
#include "law-links/front/link_engine.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "law-links/engine/link_parser.hpp"
#include "law-links/engine/packed_value.hpp"
#include "law-links/engine/paragraph.hpp"
#include "law-links/engine/paragraph_parser.hpp"
#include "law-links/numerals/era_date.hpp"
#include "law-links/numerals/law_code.hpp"
#include "law-links/numerals/text_util.hpp"
#include "platform/log/log.hpp"
#include "platform/text/ascii.hpp"

namespace law_links::front {

namespace log = platform::log;
namespace cfg = law_links::config;
namespace packed_value = law_links::utils::packed_value;

namespace {

constexpr std::string_view kTarget = "tarn_multi";

void warn_dropped(const cfg::Municipality& j, std::string_view list, std::size_t entry, std::string_view why) {
  log::warn(kTarget, "configuration entry dropped",
            {log::display("jtt_cd", j.municipality_code), log::display("list", list), log::uint("entry", entry),
             log::display("reason", why)});
}

// Removes, with a WARN each, the entries of `items` for which `bad` holds.
template <class T, class Bad>
void drop_entries(const cfg::Municipality& j, std::string_view list, std::vector<T>& items, std::string_view why,
                  Bad bad) {
  // Counts kept and dropped items alike, so the logged entry is the place in the list as
  // configured: for {"a", "", ""} the warnings name 1 and 2.
  std::size_t index = 0;
  std::erase_if(items, [&](const T& item) {
    const bool drop = bad(item);
    if (drop) warn_dropped(j, list, index, why);
    ++index;
    return drop;
  });
}

// An absent list stays absent, while a list that loses all its entries stays present and empty.
template <class T, class Bad>
void drop_entries(const cfg::Municipality& j, std::string_view list, std::optional<std::vector<T>>& items,
                  std::string_view why, Bad bad) {
  if (items) drop_entries(j, list, *items, why, bad);
}

// Every rule left has at least `needed` texts: with 3, a rule of two texts goes and a rule of four
// stays.
void drop_short_rules(const cfg::Municipality& j, std::optional<std::vector<cfg::TextList>>& rules,
                      std::string_view list, std::size_t needed) {
  drop_entries(j, list, rules, "fewer texts than the rule needs",
               [needed](const cfg::TextList& rule) { return rule.size() < needed; });
}

// Shortens only lists that the indexes do not point into. Laws and outside abbreviations are found
// by position, so erasing one would shift all those behind it; build_indexes passes over the
// unusable ones instead.
void drop_unusable_entries(cfg::Municipality& j) {
  auto empty = [](const std::string& s) { return s.empty(); };
  drop_entries(j, "inyou_keisyou.setuzokugo", j.citation_words.conjunctions, "empty word",
               [](const cfg::ConjunctionWord& s) { return s.text.empty(); });
  // The linked text is tested after trimming, so a word made only of spaces counts as empty here,
  // whereas a conjunction of one space is kept.
  drop_entries(j, "inyou_keisyou.douhou", j.citation_words.same_law_words, "empty word",
               [](const cfg::SameLawWord& d) {
                 return platform::text::trim_ascii_white_space_except_vertical_tab(d.linked_text).empty();
               });
  drop_entries(j, "exclude_word_list", j.exclude_word_list, "empty word", empty);
  drop_entries(j, "parser_setting.suffix_list", j.parser_setting.suffix_list, "empty word", empty);
  if (j.unsuitable_wording) {
    cfg::UnsuitableWording& f = *j.unsuitable_wording;
    drop_short_rules(j, f.title_surrounding_words, "futekikaku.daimei_prv_nxt", 3);
    drop_short_rules(j, f.abbreviation_preceding_words, "futekikaku.ryaku_prv", 1);
    drop_short_rules(j, f.abbreviation_following_words, "futekikaku.ryaku_nxt", 2);
    drop_short_rules(j, f.abbreviation_preceding_words_drop_link, "futekikaku.ryaku_prv_link_del", 1);
    drop_short_rules(j, f.abbreviation_following_words_drop_link, "futekikaku.ryaku_nxt_link_del", 2);
    drop_short_rules(j, f.abbreviation_surrounding_words, "futekikaku.ryaku_prv_nxt", 3);
    drop_short_rules(j, f.other_law_surrounding_words, "futekikaku.etc_prv_nxt", 3);
  }
}

// Positions that the configuration itself gives in the two maps and that lie
// outside their lists; abbreviations with an empty `abbreviation` are taken out
// of `outside_abbreviations_by_code` so that they are never sought.
void drop_bad_positions(cfg::Municipality& j) {
  // An absent list counts as length 0, so every position given for it is dropped. With three laws,
  // positions 0 to 2 stay and 3 goes.
  const std::size_t laws = j.law_list ? j.law_list->size() : 0;
  std::erase_if(j.law_index_by_code, [&](const auto& item) {
    if (item.second < laws) return false;
    log::warn(kTarget, "configuration position dropped",
              {log::display("jtt_cd", j.municipality_code), log::display("list", "hou_cd_hourei_map"),
               log::display("entry", item.first), log::uint("position", item.second)});
    return true;
  });
  const std::size_t count = j.outside_abbreviation_list ? j.outside_abbreviation_list->size() : 0;
  for (auto& item : j.outside_abbreviations_by_code) {
    const std::string& code = item.first;
    // Only positions are removed: a code whose positions were all out of range keeps an empty
    // list.
    std::erase_if(item.second, [&](std::uint64_t p) {
      if (p < count) return false;
      log::warn(kTarget, "configuration position dropped",
                {log::display("jtt_cd", j.municipality_code), log::display("list", "hou_cd_gaibu_map"),
                 log::display("entry", code), log::uint("position", p)});
      return true;
    });
  }
}

// Compares the third part of the law code with the excluded kinds. A code of fewer than three
// parts is never excluded.
bool excluded_kind(const cfg::Municipality& j, std::string_view law_code) {
  if (!j.excluded_law_kinds) return false;
  const auto parts = numerals::law_code::split_law_code(law_code);
  if (parts.size() < 3) return false;
  const auto& ex = *j.excluded_law_kinds;
  return std::find(ex.begin(), ex.end(), parts[2]) != ex.end();
}

// Fills the lookups with positions, not pointers, so they stay valid when the whole configuration
// is moved into config_. They go stale if law_list or outside_abbreviation_list is reordered or
// shortened afterwards.
void build_indexes(cfg::Municipality& j) {
  if (j.law_list) {
    const auto& laws = *j.law_list;
    for (std::size_t i = 0; i < laws.size(); ++i) {
      const cfg::Law& law = laws[i];
      // The place found in the list overrides one the configuration gave, and of two laws with the
      // same code the later wins.
      j.law_index_by_code.insert_or_assign(law.law_code, i);
      // A law of an excluded kind can still be looked up by its code; only its titles stay out of
      // the tree.
      if (excluded_kind(j, law.law_code) || !law.title_list) continue;
      const auto& names = *law.title_list;
      for (std::size_t k = 0; k < names.size(); ++k) {
        // Names law i and its title k. Laws that share a title text each add their own ref under
        // that text.
        const cfg::LawRef ref{i, k};
        if (names[k].matching_titles)
          for (const std::string& text : *names[k].matching_titles)
            if (!text.empty()) j.title_tree.entry(text).push_back(ref);
        if (!names[k].law_title.empty()) j.title_tree.entry(names[k].law_title).push_back(ref);
      }
    }
  }
  if (j.outside_abbreviation_list) {
    const auto& list = *j.outside_abbreviation_list;
    for (std::size_t k = 0; k < list.size(); ++k) {
      // Skipped rather than erased, because the positions of the abbreviations behind it must not
      // change.
      if (list[k].abbreviation.empty()) {
        warn_dropped(j, "gaibu_ryaku_list", k, "empty ryaku_nm");
        continue;
      }
      // Goes behind the positions the configuration gave. Those were bounded by
      // drop_bad_positions, which is why list[p] below needs no range check.
      j.outside_abbreviations_by_code[list[k].applies_in_law_code].push_back(k);
    }
    // Given positions of abbreviations that have no name go too.
    for (auto& [code, positions] : j.outside_abbreviations_by_code)
      std::erase_if(positions, [&](std::uint64_t p) { return list[p].abbreviation.empty(); });
  }
}

std::string law_list_length_text(const cfg::Municipality& j) {
  if (!j.law_list) return "None";
  return "Some(" + std::to_string(j.law_list->size()) + ")";
}

}  // namespace

// The order matters: build_indexes indexes the abbreviation list by the given positions unchecked,
// so drop_bad_positions has to run first. law_list must already be final, since positions are
// checked against its length.
void prepare_municipality(cfg::Municipality& j) {
  drop_unusable_entries(j);
  drop_bad_positions(j);
  build_indexes(j);
}

// Returns nullopt on success and otherwise the reason. config_ is assigned only at the very end,
// so a failed call leaves the earlier configuration in place.
std::optional<std::string> LinkEngine::init(std::string_view config_text,
                                            const std::vector<StartupMunicipality>& municipality_list) {
  std::string error;
  auto config_bytes = packed_value::unpack(config_text, error);
  if (!config_bytes) return "config: " + error;
  auto decoded = Config::from_json(*config_bytes);
  if (!decoded) return "config: " + decoded.error().text();
  Config config = std::move(decoded).value();
  // Frees the unpacked JSON before the law tables are unpacked, so the two do not occupy memory
  // together.
  config_bytes.reset();
  if (config.active() == nullptr)
    return "config: jtt_cd `" + config.municipality_code + "` names no municipality of jititai_list";

  for (cfg::Municipality& j : config.municipality_list) {
    auto tables = std::find_if(municipality_list.begin(), municipality_list.end(),
                               [&](const StartupMunicipality& t) { return t.municipality_code == j.municipality_code; });
    // The startup tables replace the law list of the configuration, even when they hold no law. A
    // municipality without startup tables keeps its configured list, and tables for a code that
    // the configuration lacks are not unpacked.
    if (tables != municipality_list.end()) {
      std::vector<cfg::Law> laws;
      for (const cfg::StartupLawFile& law_file : tables->law_files) {
        auto bytes = packed_value::unpack(law_file.json, error);
        const std::string where = "law table `" + law_file.file_name + "` of jtt_cd `" + j.municipality_code + "`: ";
        if (!bytes) return where + error;
        auto list = cfg::law_list_from_json(*bytes);
        if (!list) return where + list.error().text();
        auto& got = list.value();
        // Laws keep the order of the files: files of two and three laws take positions 0 to 1 and
        // 2 to 4. A law code present in two files therefore resolves to the later file's law.
        if (laws.empty()) {
          laws = std::move(got);
        } else {
          laws.insert(laws.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
        }
      }
      j.law_list = std::move(laws);
    }
    log::debug(kTarget, "jtt_cd: " + j.municipality_code + " hourei_list.len: " + law_list_length_text(j));
    prepare_municipality(j);
  }
  config_ = std::move(config);
  return std::nullopt;
}

namespace {

// An unsigned decimal number as a whole text: one optional "+", then digits.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  // "+123456" reads as 123456, while a lone "+" is refused as empty. There is no overflow check,
  // so callers must limit the length first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');  // seven characters never overflow
  }
  return value;
}

// Counts characters, not the bytes that size() would give.
bool seven_characters(std::string_view text) { return numerals::text_util::char_count(text) == 7; }

}  // namespace

// Refuses a date only if it has seven characters and is not a number, such as "abcdefg". A date of
// another length, such as "20240401", passes, and era_date_of then takes today instead.
std::optional<std::string> check_parse_options(const std::optional<std::string>& numbering_style,
                                               const std::optional<std::string>& as_of_date) {
  if (!numbering_style) return std::string("jkgStyle is required");
  if (as_of_date && seven_characters(*as_of_date) && !read_unsigned(*as_of_date))
    return "naiyoGzYmd of seven characters must be a number, got \"" + *as_of_date + "\"";
  return std::nullopt;
}

// Takes "5060401" as the number 5060401 without checking that such a day exists. An absent date or
// one of another length gives today, so the result then depends on the clock. Seven characters
// that are no number would also fall through to today; parse_into rules that out by calling
// check_parse_options first.
std::uint64_t era_date_of(const std::optional<std::string>& as_of_date) {
  if (as_of_date && seven_characters(*as_of_date)) {
    if (auto v = read_unsigned(*as_of_date)) return *v;
  }
  namespace era_date = numerals::era_date;
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::uint64_t today = era_date::to_era_date_number(era_date::Moment::local(now));
  log::debug(kTarget, "naiyoGzYmd is not of seven characters: reading the text as of today",
             {log::uint("era_date", today)});
  return today;
}

std::vector<LinkParagraph> LinkEngine::split_paragraphs(std::string parse_text) {
  return law_links::split_text_paragraphs(std::move(parse_text));
}

// Gives one result per entry of document_indexes, not per document: {2, 0, 2} yields three
// results, the first and last both for document 2.
std::variant<std::vector<LinkedDocument>, std::string> LinkEngine::parse(
    std::vector<std::vector<LinkParagraph>> documents, const std::optional<std::string>& numbering_style,
    const std::optional<std::string>& law_code, const std::optional<std::string>& as_of_date,
    const std::vector<std::uint64_t>& document_indexes) const {
  struct Collect : ParseObserver {
    std::vector<LinkedDocument> out;
    // `result` is a place in document_indexes, and `out` is resized to that length before the run,
    // so the index is in range.
    bool take(std::size_t result, LinkParagraph&& paragraph) override {
      out[result].paragraphs.push_back(std::move(paragraph));
      return true;
    }
  } collect;
  collect.out.resize(document_indexes.size());
  if (auto refusal = parse_into(std::move(documents), numbering_style, law_code, as_of_date, document_indexes, collect))
    return std::move(*refusal);
  return std::move(collect.out);
}

// Uses up `documents`. nullopt means only that nothing was refused: it is also returned when the
// observer stops the run or the link limit is hit, with the paragraphs taken so far already
// delivered. An index that names no document throws std::out_of_range instead of giving a text.
std::optional<std::string> LinkEngine::parse_into(std::vector<std::vector<LinkParagraph>> documents,
                                                  const std::optional<std::string>& numbering_style,
                                                  const std::optional<std::string>& law_code,
                                                  const std::optional<std::string>& as_of_date,
                                                  const std::vector<std::uint64_t>& document_indexes,
                                                  ParseObserver& observer) const {
  // Has to come first, because the next line dereferences numbering_style without a test.
  if (auto refusal = check_parse_options(numbering_style, as_of_date)) return refusal;
  const law_links::NumberingStyle style = law_links::numbering_style_from_text(*numbering_style);
  const std::uint64_t era_date = era_date_of(as_of_date);

  // A text of a named law: every paragraph gets its position key.
  if (law_code && !law_code->empty()) {
    // The keys must be set before the paragraphs are moved into the first parser, since the target
    // checker is later filled from the keys found on them.
    auto paragraph_parser = law_links::parser::ParagraphParser::create(config_, style);
    if (!paragraph_parser) return "jtt_cd `" + config_.municipality_code + "` names no municipality of jititai_list";
    for (auto& doc : documents) paragraph_parser->assign_position_keys(doc);
  }

  // Document d covers [ends[d-1], ends[d]) of the joined list.
  std::vector<std::uint64_t> ends;
  // Documents of 2, 0 and 3 paragraphs give ends 2, 2 and 5, so the empty document 1 covers [2,
  // 2).
  ends.reserve(documents.size());
  std::uint64_t total = 0;
  for (const auto& doc : documents) ends.push_back(total += doc.size());
  // Every index names a document before any work.
  for (std::uint64_t d : document_indexes) (void)ends.at(d);

  // Reads all documents, including those document_indexes does not ask for, so their position keys
  // reach the checker as well.
  law_links::parser::LinkParser first(config_);
  first.set_options(law_code, era_date, style);
  for (auto& doc : documents) {
    for (auto& paragraph : doc) {
      // Stopping here ends the run before any paragraph has been handed to take.
      if (!observer.keep_going()) return std::nullopt;
      first.add_paragraph(std::move(paragraph));
    }
    doc = {};  // each document's text goes as soon as it is read
  }
  documents.clear();

  law_links::parser::TargetChecker checker;
  auto first_pass = first.take_first_pass();
  // Collects the position keys of the whole input. This has to happen before first_pass is moved
  // into the second parser; paragraphs without a key add nothing.
  for (const law_links::ParagraphInfo& info : first_pass.paragraphs) {
    const std::string& key = law_links::position_key_of(info.paragraph);
    if (!key.empty()) checker.add(numerals::position_key::PositionKey::from_text(key));
  }

  // Gets the same options as the first parser, because it carries on from that parser's findings.
  law_links::parser::LinkParser second(config_);
  second.set_options(law_code, era_date, style);
  second.adopt(std::move(first_pass), std::move(checker));

  // A document asked for again later keeps its paragraphs' texts until then.
  std::vector<std::size_t> asks_left(ends.size(), 0);
  // For indexes {2, 0, 2} this counts 2 for document 2 and 1 for document 0. The plain [d] relies
  // on the ends.at check above.
  for (std::uint64_t d : document_indexes) ++asks_left[d];
  for (std::size_t r = 0; r < document_indexes.size(); ++r) {
    const std::uint64_t d = document_indexes[r];
    // The count drops before the test, so only the last request releases: with {2, 0, 2}, document
    // 2 is kept at r = 0 and released at r = 2. Releasing it sooner would leave the later request
    // without its texts.
    const auto records = --asks_left[d] == 0 ? law_links::parser::LinkParser::Records::Release
                                             : law_links::parser::LinkParser::Records::Keep;
    const std::uint64_t end = ends[d];
    const std::uint64_t begin = d == 0 ? 0 : ends[d - 1];
    // Places in the joined list: with ends 2, 2 and 5, document 2 gets 2, 3 and 4, and document 1
    // gets none.
    std::vector<std::uint64_t> positions(end - begin);
    for (std::uint64_t k = 0; k < positions.size(); ++k) positions[k] = begin + k;
    bool stopped = false;
    try {
      second.link_each(
          positions,
          [&](LinkParagraph&& paragraph) {
            // Remembers the observer's refusal outside the callback, as returning false ends only
            // this document's linking; the outer loop needs `stopped` to end as well.
            stopped = !observer.take(r, std::move(paragraph));
            return !stopped;
          },
          [&] { return observer.link_budget(); }, records);
    } catch (const law_links::LinkLimitExceeded&) {
      // The limit ends the whole run, not just this document: later requests get no paragraphs,
      // and the observer learns of it through this call alone, as the return value stays nullopt.
      observer.too_many_links();
      stopped = true;
    }
    if (stopped) break;
  }
  return std::nullopt;
}

}  // namespace law_links::front
