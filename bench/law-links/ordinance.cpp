/*
 * Builds a synthetic Japanese ordinance whose text depends only on the arguments. ordinance_lines
 * lays out title, contents, chapters and closing parts, and hands each article to one of two
 * writers chosen by the citing mode; they append to the same vector, so call order is document
 * order. Article numbers run on across chapters, and the contents work out the same ranges
 * separately, ten to a chapter. ordinance_text joins those lines, while reference_dense_paragraph
 * stands apart and repeats one sentence up to a size.
 */
#include "bench/law-links/ordinance.hpp"

#include <algorithm>

#include "law-links/numerals/number_format.hpp"

namespace law_links_bench {

std::string kanji(int n) {
  std::string out;
  numerals::number_format::format_number(out, n, numerals::number_format::NumberNotation::KanjiNumerals);
  return out;
}

namespace {

std::string full_width_number(int n) {
  std::string out;
  numerals::number_format::format_number(out, n,
                                         numerals::number_format::NumberNotation::FullWidthDigits);
  return out;
}

// The ten lines of article `n` of `last` that cite articles, paragraphs,
// items, annexes and laws.
void article_citing_articles(std::vector<std::string>& lines, int n, int last) {
  const std::string self = kanji(n);
  // The first article cites the last one as its neighbour, so the number cited exists.
  const std::string prev = kanji(n > 1 ? n - 1 : last);
  // The next article, wrapping at the end, and up to two after it: with `last` 300, article 5
  // cites 6 to 8, 299 cites 300 to 300, and 300 cites 1 to 3.
  const std::string from = kanji(n % last + 1);
  const std::string to = kanji(std::min(n % last + 3, last));
  lines.push_back("第" + self + "条　この条例は、地方自治法（昭和二十二年法律第六十七号。以下「法」という。）第二条第二項及び法第三条の規定に基づき、第" +
                  from + "条から第" + to + "条までに定める事項について必要な事項を定めるものとする。");
  lines.push_back("２　前項の規定は、前条第二項及び次条各号に掲げる場合には、地方自治法第二百五十二条及び同法第十条の規定にかかわらず、適用しない。");
  lines.push_back("一　第" + prev + "条第一項第一号イ又はロに該当する場合");
  lines.push_back("イ　別表第一に掲げる区分に該当する場合");
  lines.push_back("（１）　次項又は第" + prev + "条第三項の規定による届出をした場合");
  lines.push_back("ロ　前条第一項第二号及び同条第三項に規定する場合");
  lines.push_back("二　まちづくり条例第三条第一項及び緑化条例第五条の規定で定める場合");
  lines.push_back(full_width_number(3) + "　前二項に定めるもののほか、第一項各号に掲げる事項の細目は、規則で定める。");
  lines.push_back("ただし、前項ただし書の規定は、別表第二及び様式第一号による場合には、適用しない。");
}

// Either branch leaves nine lines, as article_citing_articles does, so with its caption an article
// takes ten lines in each mode.
void article_plain(std::vector<std::string>& lines, const std::string& n, bool cites_laws) {
  if (cites_laws) {
    lines.push_back("第" + n + "条　この条例は、地方自治法（昭和二十二年法律第六十七号。以下「法」という。）第二条の規定に基づき、第" +
                    n + "の事項について必要な事項を定めるものとする。");
    lines.push_back("２　前項の規定は、地方自治法及び緑化条例の規定により、旧地方自治法の例による場合には、適用しない。");
  } else {
    lines.push_back("第" + n + "条　この条例は、第" + n + "の事項について必要な事項を定めるものとする。");
    lines.push_back("２　前項の規定は、次に掲げる場合には、適用しない。");
  }
  lines.push_back("一　市長が特に必要と認める場合");
  lines.push_back("イ　公益上の理由がある場合");
  lines.push_back("（１）　緊急を要する場合");
  lines.push_back("ロ　その他の場合");
  lines.push_back(cites_laws ? "二　令和三年十二月二十四日条例第三十五号により、まちづくり条例第三条の規定で定める場合"
                             : "二　規則で定める場合");
  lines.push_back(full_width_number(3) + "　前二項に定めるもののほか、必要な事項は、規則で定める。");
  lines.push_back("ただし、この項の規定は、別に定める場合には適用しない。");
}

}  // namespace

std::vector<std::string> ordinance_lines(int chapters, Citing citing) {
  std::vector<std::string> lines{"○生成条例", "〔令和三年十二月二十四日条例第三十五号〕", "目次"};
  for (int c = 1; c <= chapters; ++c)
    lines.push_back("第" + kanji(c) + "章　第" + kanji(c) + "の事項（第" + kanji(c * 10 - 9) + "条―第" + kanji(c * 10) + "条）");
  lines.push_back("附則");
  int article = 0;
  const int last = chapters * 10;
  for (int c = 1; c <= chapters; ++c) {
    lines.push_back("第" + kanji(c) + "章　第" + kanji(c) + "の事項");
    for (int a = 0; a < 10; ++a) {
      const std::string n = kanji(++article);
      lines.push_back("（第" + n + "の目的）");
      if (citing == Citing::Articles)
        article_citing_articles(lines, article, last);
      else
        article_plain(lines, n, citing == Citing::Laws);
    }
  }
  lines.insert(lines.end(), {"附　則", "この条例は、公布の日から施行する。", "附　則（令和四年三月一日条例第二号）",
                             "１　この条例は、令和四年四月一日から施行する。", "２　この条例の施行の際現に存する申請は、なお従前の例による。",
                             "別表第一（第三条関係）", "区分　金額", "第一種　千円", "第二種　二千円"});
  // Articles in this mode cite 別表第二 and 様式第一号, so both are added; thirty chapters give 3,078 lines
  // with them, 3,073 without.
  if (citing == Citing::Articles)
    lines.insert(lines.end(), {"別表第二（第五条関係）", "区分　期間", "第一種　一年", "様式第一号（第十条関係）",
                               "届出書"});
  return lines;
}

std::string ordinance_text(int chapters, Citing citing) {
  std::string text;
  for (const std::string& line : ordinance_lines(chapters, citing)) text += line + "\n";
  return text;
}

std::string reference_dense_paragraph(std::size_t bytes) {
  static const std::string kSentence =
      "第三条第二項、第三条から第五条まで、前条、次項、同条各号、地方自治法（昭和二十二年法律第六十七号。以下「法」という。）"
      "第十条及び同法第十一条第一項第二号イ、法第三条、前二項、第四条第一項第一号又は第二号、別表第一及び様式第一号の規定による。";
  std::string text = "第二条　";
  // Whole sentences are appended, so no character is cut and the result overshoots by less than
  // one sentence, which the reserve covers. In UTF-8, 1 MiB takes 2,913 sentences of 360 bytes
  // after the 12-byte opening: 1,048,692 bytes.
  text.reserve(bytes + kSentence.size());
  while (text.size() < bytes) text += kSentence;
  return text;
}

}  // namespace law_links_bench
