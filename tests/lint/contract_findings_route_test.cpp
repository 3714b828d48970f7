// /lint/check on real contract text, through the real server with the
// embedded dictionary: wording that correct contracts use is not reported
// (defined terms, placeholder marks, missed corrections, bilingual
// paragraphs), while the slips the rules exist for still are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"
#include "tests/harness/shared_server.hpp"
#include "tests/lint/success_result.hpp"

namespace {

using nima_test::ServerProcess;
using nlohmann::json;

// The tests reach the server through server_, inherited from the base, and check() turns a list of
// texts into the result. The free helpers below then reduce that result to plain values (spans,
// words, group keys or lines) which are compared with literal expectations.
class ContractFindingsRouteTest : public nima_test::SharedServerTest<ContractFindingsRouteTest> {
 protected:

  // The "result" of a successful /lint/check.
  static json check(const json& texts) {
    // A vector of strings becomes a JSON array here, and a call such as check({c.text}) makes an
    // array of one. Block numbers in the answer are indexes into this array, so its order must be
    // that of the texts the caller compares with.
    return lint_route_test::success_result(*server_, "/lint/check", {{"lintId", "contracts"}, {"texts", texts}});
  }

};

// Offsets count characters, not UTF-8 bytes, and end is exclusive: in 「本契約」 the opening bracket is
// 0, so the term is 1 to 4 although each of its characters takes three bytes.
json span(int block, int start, int end) { return {{"block", block}, {"start", start}, {"end", end}}; }
// Has the shape of a referrer in the answer, so that whole records can be compared with ==; a
// further field in the answer would make the comparison fail.
json text_span(const char* text, int block, int start, int end) {
  return {{"text", text}, {"span", span(block, start, end)}};
}

// The referrers of a reference_resolver record, with their spans.
json referrers(const json& resolver) {
  // Starts as an empty array rather than null, because an absent record has to compare equal to
  // the json::array() that the cases expect when nothing is defined.
  json out = json::array();
  if (!resolver.is_object()) return out;
  for (const json& d : resolver["definitions"]) out.push_back(d["referrer"]);
  return out;
}
// Gives an empty array for an absent record as well, so a text without findings and a record with
// an empty list look the same to the tests.
json undefined(const json& resolver) {
  return resolver.is_object() ? resolver["undefined_referrers"] : json::array();
}

// Both lists are compared in full for each case, so a term that is wrongly reported fails a case
// just as a missing one does.
TEST_F(ContractFindingsRouteTest, JapaneseDefinedTerms) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    json referrers;  // referrer text and span of every definition
    json undefined;  // the undefined referrers
  };
  // Offsets run through the whole text, line breaks included. In the first case the opening
  // sentence has 40 characters, the break is 40, （ア） and the wide space take 41 to 44, and 本製品 is
  // therefore 45 to 48. In the last case 本件業務 is 0 to 4, は is 4, and 本契約 follows at 5 to 8.
  const Case cases[] = {
      {"a term of a definition list is defined at its own place",
       {"この契約において、次に掲げる用語は、それぞれ次に定義する意味を有するものとする。\n（ア）　本製品\n　別紙に記載する製品をいいます。"},
       json::array({text_span("本製品", 0, 45, 48)}),
       json::array()},
      {"the meaning of a definition is no undefined term",
       {"「本契約」とは、本売買契約をいう。"},
       json::array({text_span("本契約", 0, 1, 4)}),
       json::array()},
      {"the meaning written out again later is no undefined term either",
       {"「本契約」とは、本売買契約をいう。", "本売買契約は書面により締結する。"},
       json::array({text_span("本契約", 0, 1, 4)}),
       json::array()},
      {"a space ends a term: the one-line definition item defines 本製品",
       {"(1) 本製品 別紙記載の製品をいいます。"},
       json::array({text_span("本製品", 0, 4, 7)}),
       json::array()},
      {"an undefined term before a space is reported with its own text",
       {"本製品 別紙記載の製品を納入する。"},
       json::array(),
       json::array({text_span("本製品", 0, 0, 3)})},
      {"words naming a part of the text itself are no terms",
       {"本条、本項、本号、本章、本別紙、本別表及び本附則の規定は、本書の一部をなす。"},
       json::array(),
       json::array()},
      {"a term-like word ends after the document it names",
       {"本覚書締結の日から効力を生じる。"},
       json::array(),
       json::array({text_span("本覚書", 0, 0, 3)})},
      {"a defined term run on into the next noun is a use of it",
       {"「本製品」とは、別紙に記載する製品をいう。", "本製品引渡しの日を定める。"},
       json::array({text_span("本製品", 0, 1, 4)}),
       json::array()},
      {"the party letter right after は is found",
       {"甲は乙に対し、代金を支払う。"},
       json::array(),
       json::array({text_span("甲", 0, 0, 1), text_span("乙", 0, 2, 3)})},
      {"the party letters with a comma after は, as before",
       {"甲は、乙に対し、代金を支払う。"},
       json::array(),
       json::array({text_span("甲", 0, 0, 1), text_span("乙", 0, 3, 4)})},
      {"本件 and 本契約-style words without a definition stay reported",
       {"本件業務は本契約に従う。"},
       json::array(),
       json::array({text_span("本件業務", 0, 0, 4), text_span("本契約", 0, 5, 8)})},
  };
  for (const Case& c : cases) {
    // Puts the case's description into the message of a failed check; the checks below do not stop
    // the loop, so several cases can fail in one run.
    SCOPED_TRACE(c.what);
    // Without definitions and undefined terms the record is absent.
    json out = check(c.texts)["reference_resolver"];
    // JSON arrays compare element by element, so the order of the definitions counts too, not just
    // which ones are there.
    EXPECT_EQ(referrers(out), c.referrers) << out.dump();
    EXPECT_EQ(undefined(out), c.undefined) << out.dump();
  }
}

// These cases differ in which terms get defined; an undefined referrer is expected in none of
// them, so that list is checked against an empty array after the loop's other checks.
TEST_F(ContractFindingsRouteTest, EnglishDefinedTerms) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    json referrers;
    // An empty json::array() is not null: it would be compared, and would demand that the
    // definition has no occurrence. Write nullptr to leave the occurrences out.
    json first_uses;  // referrer_occurrence of the first definition (null: not compared)
  };
  // The occurrences leave out the quoted term itself. For Provider the first line fills 0 to 43
  // and its break is 44, so the use after "The " is 49 to 57. For Molasses the lower-case word at
  // 22 to 30 counts as a use, "molass" at 36 does not, and the last use is 62 to 70.
  const Case cases[] = {
      {"an ordinary sentence with include is no second definition",
       {"\"Provider\" means Blue Harbor Consulting LLC.\nThe Provider shall include a summary of the work."},
       json::array({text_span("Provider", 0, 1, 9)}),
       json::array({span(0, 49, 57)})},
      {"a capitalised word before include is no term",
       {"Fees include all taxes."},
       json::array(),
       nullptr},
      {"a quoted term before include still is",
       {"\"Fees\" include all taxes."},
       json::array({text_span("Fees", 0, 1, 5)}),
       nullptr},
      {"shall be deemed to include still defines",
       {"Licensed Product shall be deemed to include spare parts."},
       json::array({text_span("Licensed Product", 0, 0, 16)}),
       nullptr},
      {"possessive apostrophes are no quote marks",
       {"Either party may terminate upon thirty (30) days' notice to the other party's representative (as set out "
        "in Exhibit A)."},
       json::array(),
       nullptr},
      {"a term quoted after a possessive is found whole",
       {"ABC Corp. (the Seller's \"Goods\") are sold."},
       json::array({text_span("Goods", 0, 25, 30)}),
       nullptr},
      {"singular words in -s keep their form: molass is not a use of Molasses",
       {"\"Molasses\" means cane molasses.\nThe molass was delivered. The Molasses were delivered."},
       json::array({text_span("Molasses", 0, 1, 9)}),
       json::array({span(0, 22, 30), span(0, 62, 70)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json out = check(c.texts)["reference_resolver"];
    EXPECT_EQ(referrers(out), c.referrers) << out.dump();
    if (!c.first_uses.is_null()) {
      // Must come before the index [0] below, which needs a first definition. Being an ASSERT, it
      // ends the whole test, so the cases after a failing one are not run.
      ASSERT_FALSE(referrers(out).empty());
      EXPECT_EQ(out["definitions"][0]["referrer_occurrence"], c.first_uses) << out.dump();
    }
    EXPECT_EQ(undefined(out), json::array());
  }
}

// The words of the placeholder findings, one per distinct span (a text may be
// checked by both stores).
std::vector<std::string> placeholder_words(const json& result) {
  // The key is block and start, which removes the double report of one mark and also sorts the
  // words into text order. The end is not part of the key: of two findings with the same start,
  // the later one replaces the earlier.
  std::map<std::pair<int, int>, std::string> by_span;
  // The result is const here, and operator[] on a const json does not add a missing key. The key
  // must therefore be present, with a value that is not an object when there is nothing to list.
  if (result["ng_word"].is_object()) {
    for (const json& lint : result["ng_word"]["lints"]) {
      by_span[{lint["span"]["block"].get<int>(), lint["span"]["start"].get<int>()}] = lint["word"];
    }
  }
  std::vector<std::string> words;
  // Equal words at different places stay separate entries: 令和〇年〇月〇日 has its marks at 2, 4 and 6
  // and gives 〇 three times.
  for (auto& [at, word] : by_span) words.push_back(word);
  return words;
}

TEST_F(ContractFindingsRouteTest, PlaceholderMarks) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // The same mark stands on both sides of the line: 〇 is a digit in 二〇二五年 but a blank in 令和〇年, △
  // before digits belongs to an amount but alone before 円 it is a blank, and a double underscore
  // is accepted inside a URL but reported in file__name. A change to one group should be checked
  // against the other.
  const Case cases[] = {
      // Ordinary notation.
      {"本契約は二〇二五年四月一日に締結する。", {}},
      {"手数料は金一〇〇円とする。", {}},
      {"調整額は△５０，０００円とする。", {}},
      {"調整額 ▲120,000円", {}},
      {"仕様書 report_final_v2.docx を送付する。", {}},
      {"資料は https://example.co.jp/share/_drafts/spec__v2.html に置く。", {}},
      {"Attach the file minutes_2025_04.pdf to the notice.", {}},
      // Blanks left to fill in.
      {"○○株式会社", {"○○"}},
      {"甲は金○○円を支払う。", {"○○"}},
      {"令和〇年〇月〇日", {"〇", "〇", "〇"}},
      {"By: ______", {"______"}},
      {"氏名＿＿＿＿＿", {"＿＿＿＿＿"}},
      {"金△△円", {"△△"}},
      {"△ 円", {"△"}},
      {"file__name", {"__"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placeholder_words(check({c.text})), c.words) << c.text;
  }
}

// The keys of the missed-correction groups of a result.
std::set<std::string> missed_correction_keys(const json& result) {
  // A set, so groups that share a key count once and their order in the answer does not matter.
  std::set<std::string> keys;
  if (result["oversight"].is_object()) {
    for (const json& group : result["oversight"]["inconsisitencies"]) keys.insert(group["key"]);
  }
  return keys;
}

TEST_F(ContractFindingsRouteTest, MissedCorrections) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    // An empty set demands that there is no group at all; a filled one names groups that must be
    // present and tolerates others.
    std::set<std::string> keys;
  };
  // Keys join the competing forms with a slash, and the expected text must match exactly. The
  // ASCII comma of the last case is expected under the key with the full-width comma, 、/，, while
  // the brackets appear with their ASCII form, as in (/（.
  const Case cases[] = {
      {"the verb 取り扱い beside the noun 取扱い",
       {"乙は、個人情報を日本国外において取り扱い、又は第三者に提供してはならない。", "個人情報の取扱いに関する責任者を定める。"},
       {}},
      {"the verb 引き渡し beside the noun 引渡し",
       {"乙は、成果物を甲に引き渡し、甲はこれを検査する。", "成果物の引渡しは検査の合格をもって完了する。"},
       {}},
      {"the verb 届け出 beside the noun 届出",
       {"乙は、変更を甲に届け出た。", "前項の届出を怠ったときは、この限りでない。"},
       {}},
      {"the verb 申し出 beside the noun 申出",
       {"甲は、更新しない旨を申し出た。", "書面による申出がないときは、更新される。"},
       {}},
      {"the verb 取り消し beside the noun 取消し",
       {"甲は、注文を取り消し、代金を返還する。", "注文の取消しは書面で行う。"},
       {}},
      {"two noun forms are still a slip",
       {"個人情報の取扱いに関する責任者を定める。", "個人情報の取り扱いについて報告する。"},
       {"取扱い/取り扱い"}},
      {"a period between the numbers of a clause reference",
       {"第３．（１）に定める期間とする。", "甲は乙に通知する。"},
       {}},
      {"a full-width period ending a sentence beside 。 is still a slip",
       {"甲は乙に通知する．", "甲は乙に通知する。"},
       {"。/．"}},
      {"an English translation in the paragraph of its Japanese original",
       {"第5条（秘密保持）甲及び乙は、相手方の秘密情報を第三者に開示してはならない。\nArticle 5 (Confidentiality) Each "
        "Party shall not disclose, directly or indirectly, any Confidential Information of the other Party."},
       {}},
      {"ASCII punctuation in Japanese text is still judged",
       {"甲は, 乙に対し(1)の通知をする。", "甲は、乙に対し（2）の通知をする。"},
       {"、/，", "(/（", ")/）"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json out = check(c.texts);
    std::set<std::string> keys = missed_correction_keys(out);
    // The groups asked about; the last case may have more.
    if (c.keys.empty()) {
      // Compared as whole sets, so an unexpected group fails the case and is printed by its key.
      EXPECT_EQ(keys, c.keys) << out["oversight"].dump();
    } else {
      for (const std::string& key : c.keys) EXPECT_TRUE(keys.count(key)) << key << " " << out["oversight"].dump();
    }
    // Checked for each case, the ones with a slip included: the slips must show up under oversight
    // and leave this second family empty. A null value counts as empty.
    const bool no_notation_groups = out["unamiously"].is_null() || out["unamiously"]["inconsisitencies"].empty();
    EXPECT_TRUE(no_notation_groups) << out["unamiously"].dump();
  }
}

// ---------------------------------------------------------------------------
// The contract corpus: correct contracts, and the same with slips planted.

const std::filesystem::path kCorpus = std::filesystem::path(CONTRACT_CORPUS_DIR);

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are in the file. paragraphs() looks for lines that are
  // completely empty, so a carriage return left on a blank line would join two paragraphs into one
  // text.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Paragraphs are separated by blank lines; the lines of one paragraph form one text.
std::vector<std::string> paragraphs(const std::string& text) {
  // Example: "a", "b", two blank lines and "c" give the two texts "a\nb" and "c". A blank line
  // closes a paragraph only if one is open, so runs of blank lines and blank lines at the start
  // add no empty text.
  std::vector<std::string> out;
  std::string current;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      if (!current.empty()) out.push_back(std::move(current));
      // Needed after the move above, which leaves the string with an unspecified value; the next
      // paragraph has to start from an empty one.
      current.clear();
      continue;
    }
    if (!current.empty()) current += '\n';
    current += line;
  }
  // The last paragraph has no blank line after it when the file simply ends, so it is added here.
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::size_t line_count(const std::vector<std::string>& texts) {
  std::size_t lines = 0;
  // A text has one line more than it has line breaks, so "a\nb" and "c" make 3. The blank lines
  // between paragraphs are not counted, which keeps them from diluting the findings per line.
  for (const std::string& t : texts) lines += 1 + std::count(t.begin(), t.end(), '\n');
  return lines;
}

// Every finding of a /lint/check result as one line "family: text":
// placeholder marks, missed-correction and notation groups, undefined terms.
std::multiset<std::string> findings(const json& result, const std::vector<std::string>& texts) {
  // A multiset, because the same finding can rightly occur several times in a contract and each
  // occurrence counts. Positions are left out of the lines, so results can be compared even when
  // the same wording was split into texts differently.
  std::multiset<std::string> out;
  std::set<std::pair<int, int>> marks;
  if (result["ng_word"].is_object()) {
    for (const json& lint : result["ng_word"]["lints"]) {
      // A text checked by both stores reports a mark twice.
      if (!marks.insert({lint["span"]["block"].get<int>(), lint["span"]["start"].get<int>()}).second) continue;
      out.insert("ng_word: " + lint["word"].get<std::string>());
    }
  }
  // Both families list their groups in the same form, so one loop reads them, and the family name
  // in front keeps equal keys apart.
  for (const char* family : {"oversight", "unamiously"}) {
    if (!result[family].is_object()) continue;
    for (const json& group : result[family]["inconsisitencies"]) {
      out.insert(std::string(family) + ": " + group["key"].get<std::string>());
    }
  }
  if (result["reference_resolver"].is_object()) {
    for (const json& word : result["reference_resolver"]["undefined_referrers"]) {
      const json& s = word["span"];
      // The texts must be the ones that were sent, in the same order; at() throws if a block
      // number lies outside them.
      const std::string& text = texts.at(s["block"].get<std::size_t>());
      // Cuts the reported range out of the text sent and compares it with the reported word, so
      // wrong offsets fail in whichever test calls this helper, even if the word itself is right.
      EXPECT_EQ(nima_test::char_range(text, s["start"], s["end"]), word["text"].get<std::string>()) << "span and text differ";
      out.insert("undefined: " + word["text"].get<std::string>());
    }
  }
  return out;
}

// One entry stands for one occurrence: a finding expected twice in a file is listed twice, since
// the comparison is between multisets. The finding is written as findings() formats it; why is for
// the reader and is not used by the checks.
struct Remaining {
  const char* file;
  const char* finding;
  const char* why;
};

// The findings that the correct corpus still gets, each with why it is right.
const std::vector<Remaining> kRemaining = {
    {"11_construction_contract.txt", "undefined: 本契約",
     "the preamble concludes a 請負契約 without naming it （以下「本契約」という。）, so 本契約 in 第8条 is undefined"},
    {"11_construction_contract.txt", "undefined: 本契約",
     "the same undefined 本契約 again, in the closing sentence before the signatures"},
};

std::vector<std::filesystem::path> corpus_files(const char* language) {
  std::vector<std::filesystem::path> files;
  // Takes each entry of the language's directory, whatever its extension, so anything put there is
  // read and checked as a contract. A missing directory throws and fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus / language)) files.push_back(entry.path());
  // The order of a directory_iterator is unspecified; sorting makes the runs and their messages
  // come in the same order everywhere.
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(ContractFindingsRouteTest, CorrectContractsGetAtMostOneFindingPerHundredLines) {
  for (const char* language : {"ja", "en"}) {
    std::size_t lines = 0;
    std::size_t found = 0;
    for (const auto& path : corpus_files(language)) {
      const std::vector<std::string> texts = paragraphs(read_file(path));
      lines += line_count(texts);
      json texts_json = texts;
      const std::multiset<std::string> got = findings(check(texts_json), texts);
      std::multiset<std::string> expected;
      for (const Remaining& r : kRemaining) {
        // Only the file name is compared, without the language directory, so a name used in both
        // directories would expect the finding in both.
        if (path.filename() == r.file) expected.insert(r.finding);
      }
      std::string list;
      for (const std::string& f : got) list += "\n  " + f;
      // Stricter than the limit below: a file must give exactly its expected findings, so one that
      // disappears fails as well and its entry in the list has to go.
      EXPECT_EQ(got, expected) << path.filename() << list;
      found += got.size();
    }
    // Without a minimum size, an empty or much reduced corpus would meet the limit below with no
    // findings at all.
    EXPECT_GE(lines, 1000u) << language;
    // Multiplying avoids the rounding of an integer division: 2 findings need at least 200 lines,
    // and a corpus of exactly 1000 lines may have 10.
    EXPECT_LE(found * 100, lines) << language << ": " << found << " findings in " << lines << " lines";
  }
}

struct Slip {
  const char* file;
  // Searched in the raw file before it is split, so it may run across a blank line, as the date
  // before BLUE HARBOR does. The first match is replaced; the text must be long enough to make
  // that the intended place.
  const char* correct;  // a text of the file, replaced once
  const char* slip;
  const char* finding;  // what the slip must bring
};

// Slips for one file are applied in the order listed, each to the text the earlier ones left, so a
// later correct text must survive them. The two entries for the software license expect the same
// finding, and a single group satisfies both.
const Slip kSlips[] = {
    // Japanese: a missed conversion of 及び, a full-width comma among 、, an
    // undefined 本件業務, a blank amount, a noun written with the verb's okurigana.
    {"01_service_agreement.txt", "関係する法令及び甲が別に定める規程", "関係する法令および甲が別に定める規程",
     "oversight: 及び/および"},
    {"03_nda_bilingual.txt", "受領者は、秘密情報を本検討の目的以外に", "受領者は，秘密情報を本検討の目的以外に",
     "oversight: 、/，"},
    {"02_sales_agreement.txt", "本契約は、売主と買主との間の本製品の売買に関する", "本契約は、本件業務及び本製品の売買に関する",
     "undefined: 本件業務"},
    {"05_lease_agreement.txt", "賃料は月額金450,000円", "賃料は月額金○○円", "ng_word: ○○"},
    {"10_personal_data_memorandum.txt", "乙における個人情報の取扱いの状況", "乙における個人情報の取り扱いの状況",
     "oversight: 取扱い/取り扱い"},
    // English: a date left to fill in, a blank signature line, two spellings
    // of one word.
    {"01_services_agreement.txt", "Date: April 1, 2025\n\nBLUE HARBOR", "Date: [DATE]\n\nBLUE HARBOR",
     "ng_word: [DATE]"},
    {"02_supply_agreement.txt", "Signature: /s/ Oliver Bennett", "Signature: ______", "ng_word: ______"},
    {"03_software_license.txt", "8.1 The Licensor shall defend the Licensee", "8.1 The Licensor shall conduct the defense of the Licensee",
     "oversight: defence"},
    {"03_software_license.txt", "allow the Licensor to control its defense", "allow the Licensor to control its defence",
     "oversight: defence"},
};

// Slips beside correct wording that looks like them (議事録 beside こと, the
// demonstrative 当該, a name written without a space), sent as one text per
// line and as one text of lines: the same findings either way, and the same
// answer, byte for byte, when a request comes twice.
TEST_F(ContractFindingsRouteTest, SlipsFoundAlikeHoweverTheLinesAreSent) {
  // The slips need their counterparts in the list: および stands against 及び in the next line, ，
  // against the 、 of its own line, and 取り扱い against 取扱い one line further. Removing a correct line
  // can therefore make a slip vanish.
  const std::vector<std::string> lines = {
      "関係する法令および甲が別に定める規程に従う。",
      "甲は、関係する法令及び規程に従う。",
      "受領者は，秘密情報を、本検討の目的以外に使用しない。",
      "乙は、本件業務を誠実に遂行する。",
      "賃料は月額金○○円とする。",
      "乙における個人情報の取り扱いの状況を報告する。",
      "個人情報の取扱いに関する責任者を定める。",
      "甲は、取締役会議事録の写しを交付する。",
      "乙は、これを通知することができる。",
      "甲は、当該月に受領した代金を支払う。",
      "代表取締役　髙橋一郎",
  };
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  const std::multiset<std::string> per_line = findings(check(lines), lines);
  // The texts passed to findings() are again those sent, here a single one; block 0 then covers
  // all the lines and the offsets run across the breaks.
  const std::multiset<std::string> whole = findings(check({joined}), {joined});
  EXPECT_EQ(per_line, whole);
  // Exactly one of each is required, so a slip that is reported twice fails as well as one that is
  // missed.
  for (const char* slip : {"oversight: 及び/および", "oversight: 、/，", "oversight: 取扱い/取り扱い", "undefined: 本件業務",
                           "ng_word: ○○"})
    EXPECT_EQ(per_line.count(slip), 1u) << slip;
  for (const char* correct : {"oversight: 事/こと", "undefined: 当該月"}) EXPECT_EQ(per_line.count(correct), 0u) << correct;

  // Serialised once, so that both posts carry identical bytes and a difference can only come from
  // the answers.
  const std::string request = json{{"lintId", "contracts"}, {"texts", lines}}.dump();
  const auto first = nima_test::post_json(*server_, "/lint/check", request);
  const auto second = nima_test::post_json(*server_, "/lint/check", request);
  ASSERT_EQ(first.status, 200) << first.error;
  // Compares the raw bodies, not parsed JSON, so a different order of fields or list entries fails
  // too.
  EXPECT_EQ(first.body, second.body);
}

TEST_F(ContractFindingsRouteTest, SlipsPlantedInTheContractsAreFound) {
  std::map<std::string, std::string> changed;  // path -> text with its slips
  std::map<std::string, std::vector<const Slip*>> slips_of;
  for (const char* language : {"ja", "en"}) {
    for (const auto& path : corpus_files(language)) {
      for (const Slip& slip : kSlips) {
        if (path.filename() != slip.file) continue;
        // The file's text is stored for its first slip; for later ones try_emplace keeps the
        // stored text, and the copy just read is dropped. That way several slips accumulate in one
        // text.
        std::string& text = changed.try_emplace(path.string(), read_file(path)).first->second;
        const std::size_t at = text.find(slip.correct);
        // Stops the test when a contract was edited and no longer holds the text; going on would
        // call replace() with npos.
        ASSERT_NE(at, std::string::npos) << slip.file << ": " << slip.correct;
        // Position and length are bytes here, unlike the character offsets of the spans; both come
        // from the same UTF-8 text, so whole characters are replaced.
        text.replace(at, std::string_view(slip.correct).size(), slip.slip);
        slips_of[path.string()].push_back(&slip);
      }
    }
  }
  for (const auto& [path, text] : changed) {
    const std::vector<std::string> texts = paragraphs(text);
    json texts_json = texts;
    const std::multiset<std::string> got = findings(check(texts_json), texts);
    // Asks only that the planted finding is there; others may accompany it, since one slip can
    // bring more than one finding.
    for (const Slip* slip : slips_of[path]) EXPECT_TRUE(got.count(slip->finding)) << path << ": " << slip->finding;
  }
}

}  // namespace
