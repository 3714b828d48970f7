/*
 * Builds synthetic Japanese contract text: either an agreement laid out in articles, paragraphs
 * and items, or numbered lines of looser prose up to a byte size. Each call seeds one Random from
 * the caller's number and passes it by reference through the helpers, which join phrases drawn
 * from fixed tables. Every draw moves the shared state, so adding, dropping or reordering one
 * changes the text that follows.
 */
#include "contract.hpp"

#include <array>
#include <string_view>

namespace bench_lint {

namespace {

class Random {
 public:
  // The multiplier is odd, so modulo 2^64 no two seeds start from the same state.
  explicit Random(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  // Steps a linear congruential generator that wraps modulo 2^64 and uses its top 31 bits, because
  // the low bits repeat with short periods. Returns 0 to n - 1; n must not be 0.
  std::size_t below(std::size_t n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state_ >> 33) % n);
  }
  template <class A>
  std::string_view pick(const A& items) {
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_;
};

// The length of a table sets the range of its draws, so a new entry changes the text that existing
// seeds give.
constexpr std::array<std::string_view, 12> kTitles = {
    "目的", "定義", "業務の委託", "委託料及び支払方法", "秘密保持", "個人情報の取扱い",
    "再委託の禁止", "知的財産権", "損害賠償", "契約の解除", "反社会的勢力の排除", "協議事項",
};
constexpr std::array<std::string_view, 8> kSubjects = {
    "甲", "乙", "甲及び乙", "委託者", "受託者", "当事者の一方", "本契約の当事者", "乙の従業員",
};
constexpr std::array<std::string_view, 10> kClauses = {
    "本契約に定める業務を誠実に遂行し",
    "相手方の事前の書面による承諾を得ることなく",
    "本契約の履行に関して知り得た相手方の技術上又は営業上の情報を",
    "別紙に定める仕様に従い、",
    "委託料として金1,000,000円（消費税別）を",
    "第三者に開示し、又は漏えいしてはならず、",
    "善良なる管理者の注意をもって",
    "本契約の有効期間中及び終了後3年間、",
    "法令又は本契約に違反したことにより相手方に損害を与えたときは、",
    "速やかに書面により相手方に通知し、",
};
constexpr std::array<std::string_view, 8> kEndings = {
    "ものとする。", "しなければならない。", "ことができる。", "責任を負う。",
    "支払うものとする。", "協議の上、これを定める。", "この限りでない。", "効力を失うものとする。",
};

std::string sentence(Random& r) {
  std::string s(r.pick(kSubjects));
  s += "は、";
  const std::size_t clauses = 1 + r.below(3);
  for (std::size_t i = 0; i < clauses; ++i) s += r.pick(kClauses);
  s += r.pick(kEndings);
  return s;
}

// Writes hundreds, tens and units in turn, leaving out 一 before 百 and 十: 215 gives 二百, 十, 五, and
// 110 gives 百十.
std::string kanji_number(int n) {
  static constexpr std::array<std::string_view, 10> kDigits = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  std::string out;
  if (n >= 100) {
    if (n / 100 > 1) out += kDigits[n / 100];
    out += "百";
    n %= 100;
  }
  if (n >= 10) {
    if (n / 10 > 1) out += kDigits[n / 10];
    out += "十";
    n %= 10;
  }
  out += kDigits[n];
  return out;
}

}  // namespace

// The tag marks the title, the article headings and the closing line; paragraphs and items vary
// only through the seed. With articles at 0, just the title, the parties and the closing line
// remain.
std::vector<std::string> generate_contract(int articles, std::uint32_t variant) {
  static constexpr std::array<std::string_view, 5> kCircled = {"①", "②", "③", "④", "⑤"};
  Random r(variant + 1);
  std::vector<std::string> texts;
  const std::string tag = "（版" + std::to_string(variant) + "）";
  texts.push_back("業務委託契約書" + tag);
  texts.push_back("株式会社アルファ（以下「甲」という。）と株式会社ベータ（以下「乙」という。）は、"
                  "次のとおり業務委託契約（以下「本契約」という。）を締結する。");
  for (int a = 1; a <= articles; ++a) {
    texts.push_back("第" + kanji_number(a) + "条（" + std::string(r.pick(kTitles)) + "）" + tag);
    const std::size_t paragraphs = 1 + r.below(4);
    for (std::size_t p = 1; p <= paragraphs; ++p) {
      std::string text = std::to_string(p) + "\u3000" + sentence(r) + sentence(r);
      if (r.below(3) == 0) text += "\n" + sentence(r);
      texts.push_back(std::move(text));
      if (r.below(3) == 0) {
        // Gives 2 to 5 items, so i stays within the five entries of kCircled; a wider range needs
        // more marks there.
        const std::size_t items = 2 + r.below(4);
        for (std::size_t i = 0; i < items; ++i) {
          texts.push_back("（" + std::to_string(i + 1) + "）" + sentence(r));
          if (r.below(4) == 0) texts.push_back(std::string(kCircled[i]) + "\u3000" + sentence(r));
        }
      }
    }
  }
  texts.push_back("本契約の成立を証するため、本書2通を作成し、甲乙記名押印の上、各1通を保有する。" + tag);
  return texts;
}

namespace {

constexpr std::array<std::string_view, 40> kKanji = {
    "契", "約", "業", "務", "委", "託", "料", "支", "払", "期", "限", "損", "害", "賠", "償", "責", "任", "解", "除", "通",
    "知", "書", "面", "承", "諾", "秘", "密", "保", "持", "情", "報", "管", "理", "権", "利", "義", "履", "行", "検", "収",
};
constexpr std::array<std::string_view, 24> kKana = {
    "ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "サ", "シ", "ス", "タ",
    "テ", "ト", "ナ", "ニ", "ネ", "ハ", "ヒ", "マ", "ミ", "ラ", "リ", "ロ",
};
constexpr std::array<std::string_view, 16> kNouns = {
    "成果物", "納入物", "検収", "仕様書", "報酬", "遅延損害金", "知的財産権", "個人情報",
    "再委託先", "従業員", "事業所", "記録媒体", "契約期間", "不可抗力", "準拠法", "管轄裁判所",
};
constexpr std::array<std::string_view, 16> kVerbs = {
    "提出する", "返還する", "保管する", "通知する", "請求する", "承認する", "変更する", "解約する",
    "確認する", "報告する", "協議する", "支払う", "負担する", "消去する", "開示する", "維持する",
};
constexpr std::array<std::string_view, 12> kConditions = {
    "ただし、", "なお、", "この場合において、", "前項の規定にかかわらず、", "次の各号に掲げる場合には、", "必要に応じて",
    "遅滞なく", "直ちに", "あらかじめ", "合理的な範囲で", "相手方の請求により", "書面をもって",
};

std::string company(Random& r) {
  std::string name = r.below(2) == 0 ? "株式会社" : "";
  const std::size_t n = 2 + r.below(4);
  for (std::size_t i = 0; i < n; ++i) name += r.pick(kKana);
  // Searching from position 0 tests only the start of the name, so the company form goes in front
  // or at the end, not both.
  if (name.rfind("株式会社", 0) != 0) name += "株式会社";
  return name;
}

std::string compound(Random& r) {
  std::string out;
  const std::size_t n = 2 + r.below(3);
  for (std::size_t i = 0; i < n; ++i) out += r.pick(kKanji);
  return out;
}

std::string prose_sentence(Random& r) {
  std::string s;
  switch (r.below(5)) {
    case 0: s += company(r) + "は、"; break;
    case 1: s += std::string(r.pick(kSubjects)) + "は、"; break;
    case 2: s += std::string(r.pick(kConditions)); break;
    case 3: s += "第" + std::to_string(1 + r.below(60)) + "条第" + std::to_string(1 + r.below(5)) + "項に定める"; break;
    // Days stop at 28 so that the date exists in every month.
    default: s += std::to_string(2020 + r.below(10)) + "年" + std::to_string(1 + r.below(12)) + "月" +
                  std::to_string(1 + r.below(28)) + "日までに"; break;
  }
  s += compound(r) + "に関する" + std::string(r.pick(kNouns)) + "を";
  // The second group starts at 100, so it has three digits without padding: 12 and 345 give
  // 金12,345円で.
  if (r.below(3) == 0) s += "金" + std::to_string(1 + r.below(9999)) + "," + std::to_string(100 + r.below(900)) + "円で";
  if (r.below(2) == 0) s += std::string(r.pick(kClauses));
  s += std::string(r.pick(kVerbs)) + std::string(r.pick(kEndings));
  return s;
}

}  // namespace

// Stops at the first line that brings the total to bytes, so the result may run over by part of a
// line, and 0 gives no lines.
std::vector<std::string> generate_prose(std::size_t bytes, std::uint32_t seed) {
  Random r(seed + 7919);
  std::vector<std::string> lines;
  std::size_t total = 0;
  for (std::uint64_t n = 1; total < bytes; ++n) {
    // The running number keeps lines distinct even when the drawn sentences repeat.
    std::string line = std::to_string(n) + "\u3000";
    const std::size_t sentences = 1 + r.below(3);
    for (std::size_t i = 0; i < sentences; ++i) line += prose_sentence(r);
    // Counts one extra byte for a line break that is not stored; the size must be read before line
    // is moved from.
    total += line.size() + 1;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace bench_lint
