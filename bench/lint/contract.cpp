#include "contract.hpp"

#include <array>
#include <string_view>

namespace bench_lint {

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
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

}  // namespace bench_lint
