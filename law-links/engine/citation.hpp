// Which instrument the references of a text belong to, token by token: the
// citation in force. The name of an instrument that is not the text itself
// (a law's title, an abbreviation, 同法, the name, kind or number of an
// instrument the configuration does not know: unknown_law_names) starts a
// citation, and every item of its list
// belongs to it: the items joined by 、 及び 並びに 又は 若しくは and their
// kana forms (listed as conjunctions or not), the range words (ないし
// among them) and the parts of an article (ただし書, 本文, 前段 …) between
// items, one or more notes in brackets, and の between the name and its
// first article (地方自治法の第二条). Any other word ends the citation (a suffix such as
// の規定, に規定する, にかかわらず, によるほか, の例により, the end of the
// sentence), and so does a reference of the text's own (この条例, 本条, 前条);
// while the text itself is in force no reference takes its instrument from
// another instrument's reference. A name
// joined to the next item before any article of it is an item of a list of
// instruments (同法及び第三条): the citation ends there. Inside a note the
// citation the note opened in holds until something in the note names
// another. An amending sentence (水道条例の一部を次のように改正する。) keeps
// the amended instrument in force to the end of the paragraph, and over the
// lines that go on the same paragraph of the text (its instructions, one a
// line): the articles the instructions name are the amended instrument's,
// and a citation of another instrument within them (「水道法」を…に改める)
// returns to the amended one when it ends.
//
// Every step that decides a reference's instrument asks this: the link
// builder makes a reference that starts afresh, or that refers back to
// nothing, in the instrument in force (never in the text's own law when
// another is cited), and the walk reads item labels with the other-law
// series while another instrument is cited.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/engine/records.hpp"

namespace law_links::citation {

// What a citation names.
enum class Instrument : std::uint8_t {
  Text,     // the text itself (or its own law named by its title)
  Law,      // a law the configuration knows
  Unknown,  // an instrument the configuration does not know: its references are never shown
};

// What the link of a token names, for a text of law `law_code` (none: a
// text of no law). A link of a name or same-law word without a law code,
// marked for deletion, and a link that names an unknown law (the name
// finder's, or a title followed by another instrument's law number) name an
// instrument the configuration does not know.
Instrument instrument_of(const Link& link, TokenKind token, const std::optional<std::string>& law_code);

// The text between two items of one list holds nothing but joiners
// (、 及び 並びに 又は 若しくは かつ ・, their kana forms, and blanks).
bool joins_items(std::string_view text);

// The text between two references holds nothing but words that continue
// or narrow a reference: joiners (、 及び 並びに 又は 若しくは かつ ・ and
// their kana forms), range words (から まで 乃至 ないし and their other
// forms), the parts of an article a drafter names (ただし書 本文 前段 後段
// 柱書 各号列記以外の部分 …), and blanks. Such words are part of the
// citation whether the configuration lists them or not: the reference after
// them is of the same citation, and refers back to the one before them.
bool continues_reference(std::string_view text);

// The bytes of the part of an article a drafter names (ただし書, 本文, 前段,
// 後段, 柱書, 各号列記以外の部分 …) that the text begins with, 0 for none:
// one word, which no reference's span ends inside.
std::size_t part_of_article_at(std::string_view text);

// The text after an instrument's name makes the rest of the paragraph an
// amendment of it (の一部を次のように改正する, and の全部を次のように改正する,
// whose new text is the whole instrument).
bool amends(std::string_view text);

// A line of an amendment ends in words that give the amended instrument new
// text on the lines after it (第五条を次のように改める。, 第三条の次に次の一条を
// 加える。, …の全部を次のように改正する。). An instruction that replaces or
// strikes out words (第三条中「甲」を「乙」に改める。), and the amending
// sentence of a partial amendment (…の一部を次のように改正する。), give none.
bool gives_new_text(std::string_view line);

// How many annexes (別表, 様式, 別記 …: each one heading and its rows) the
// new text an instruction line gives holds, when the text it gives is
// annexes: one for an annex given anew or added (別表を次のように改める。,
// 別表第二を次のように改める。, 様式第一号を次のように改める。, 別表第一の次に次の
// 一表を加える。, 附則に次の別表を加える。), as many as it names or lists for
// several (次の二表を加える。, 別表第一及び別表第二を次のように改める。). None for
// a line that gives no new text, or new text that is no annex (第五条を次のよう
// に改める。, 次の一条を加える。): what it gives ends at the next instruction,
// article, paragraph or heading only.
std::optional<std::size_t> annexes_given(std::string_view line);

// The line is an instruction of an amendment: its last sentence ends in an
// amending verb (改める, 削る, 加える, 改正する, 繰り下げる, 繰り上げる, or
// とする after a renumbered provision: 第十四条を第十三条とする。) and
// no blank stands outside the words it quotes (a provision's line has its
// label and a blank: 第五条　…, ２　…, 備考　…). An instruction ends the new
// text the one before it gave.
bool is_instruction(std::string_view line);

// The citation in force after a token.
struct InForce {
  Instrument instrument = Instrument::Text;
  // The last reference of the citation (or its name): a copy of its link
  // without its tokens, the base of the next item; none for the text.
  std::shared_ptr<const Link> base;
  std::int64_t token = -1;  // the token that reference holds, -1 for none
  bool amended = false;  // in force to the end of the paragraph
  bool at_name = false;  // the citation has reached no article yet: its last item is the name
  const std::optional<std::string>* text_law = nullptr;  // the law of the text, when one is known

  // The link is of another instrument than the text (a law the
  // configuration knows or one it does not): while the text itself is in
  // force, no reference takes its instrument from it.
  bool of_another(const Link& link) const;
};

// Follows the citation in force over the tokens of one walk, in order.
class Tracker {
 public:
  explicit Tracker(const std::optional<std::string>& law_code) : law_code_(law_code), current_(text()) {}

  // Token `t` has been placed and its links built: `holder` is the link
  // holding it (none when it made none; only read for the tokens of
  // reads_holder), `text` its characters. A token read again is told again.
  void after(const ArticleTextToken& t, const Link* holder, std::string_view text);
  // The tokens whose link `after` reads: names, same-law words and
  // references.
  static bool reads_holder(TokenKind t);

  const InForce& in_force() const { return current_; }
  // The amendment in force, if any: what the next line of the same
  // paragraph goes on in.
  const std::optional<InForce>& amendment() const { return amendment_; }
  // The walk goes on the lines of a paragraph whose earlier line left
  // `amendment` in force (its reference's token is the earlier walk's: this
  // walk has none of its own to refer back to).
  void resume(const InForce& amendment) {
    amendment_ = amendment;
    amendment_->token = -1;
    current_ = *amendment_;
  }
  // The citation in force names another instrument than the text.
  bool cites_another() const { return current_.instrument != Instrument::Text; }

 private:
  // The citation goes on at the reference or name of token `t`, held by
  // `holder`, in `instrument` (none: the one its link names).
  void name(const ArticleTextToken& t, const Link& holder, std::optional<Instrument> instrument = std::nullopt);
  // The citation the text returns to when a citation ends: the one an open
  // note opened in, else the amendment in force, else the text itself.
  InForce ended() const {
    if (!at_open_.empty()) return at_open_.back().in_force;
    return amendment_ ? *amendment_ : text();
  }
  // The text itself in force.
  InForce text() const {
    InForce t;
    t.text_law = &law_code_;
    return t;
  }

  const std::optional<std::string>& law_code_;
  InForce current_;
  // The instrument an amending sentence of the paragraph amends, in force
  // to its end.
  std::optional<InForce> amendment_;
  // The citation each open note opened in, innermost last, each with the
  // number of notes in a row that opened in it: a run of brackets opened in
  // one citation (（（（…) costs one entry.
  struct Opened {
    InForce in_force;
    std::size_t notes = 0;
  };
  std::vector<Opened> at_open_;
};

}  // namespace law_links::citation
