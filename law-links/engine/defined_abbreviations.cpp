/*
 * Works out which abbreviations defined in a text are in force at a given paragraph. The
 * constructor copies the mentions, resolves the wording of their scopes to position keys, groups
 * definitions with equal scopes and sorts the ones that begin at some paragraph by where they
 * begin. `advance` then moves to a paragraph, switching definitions on and off, and redoes the
 * choice among whole-law definitions when something affecting it has changed. `defines_at`
 * advances by itself, while `chosen` reads the state left by the last advance. Definitions are
 * referred to by their index in `define_list_` throughout, so that list must keep its order and
 * size after construction.
 */
#include "law-links/engine/defined_abbreviations.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "law-links/engine/parser_util.hpp"
#include "law-links/engine/word_bounds.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::parser {

namespace {

namespace text_util = numerals::text_util;
using numerals::position_key::PositionKey;

// A paragraph without a position key is a normal case and yields nothing; callers must allow for
// it.
std::optional<PositionKey> key_of(const ParagraphInfo& d) {
  const std::string& text = position_key_of(d.paragraph);
  if (text.empty()) return std::nullopt;
  return PositionKey::from_text(text);
}

// True for definitions tied to named places. These are judged again as paragraphs pass, while the
// others stay in force once started or compete as whole-law definitions.
bool scoped(ScopeType t) { return t == ScopeType::Single || t == ScopeType::Multiple; }

}  // namespace

namespace defined_abbreviations {

// Must run after both ends are set, since the levels are read from the keys. Detail kind "1" sets
// a heading level and "2" a provision level; an empty end or another kind leaves its levels as
// they were.
void set_range_levels(Scope& scope) {
  auto levels = [](const std::string& text, ProvisionLevel& provision_level, HeadingLevel& heading_level) {
    if (text.empty()) return;
    const PositionKey key = PositionKey::from_text(text);
    if (key.detail_kind == "1") heading_level = position::heading_level_of(key);
    if (key.detail_kind == "2") provision_level = position::provision_level_of(key);
  };
  levels(scope.pos_from, scope.provision_level_from, scope.heading_level_from);
  levels(scope.pos_to, scope.provision_level_to, scope.heading_level_to);
}

namespace {

bool covers(const Scope& s, const position::PositionContext& context, const std::optional<PositionKey>& current) {
  // Without a key for the current paragraph there is nothing to compare, so no scope covers it.
  if (!current) return false;
  const std::string& first = !s.pos.empty() ? s.pos : s.pos_from;
  // A scope whose wording was not resolved has no place and covers nothing; a range needs both
  // ends.
  if (first.empty() || (s.pos.empty() && s.pos_to.empty())) return false;
  const PositionKey key = PositionKey::from_text(first);
  // The supplementary provisions number their articles anew: a place of the
  // main provisions never covers one of theirs, nor the other way round.
  if (scope_coverage::is_whole_supplementary(key)) return parser_util::is_supplementary_key(*current);
  // For a range the first end alone decides whether main or supplementary provisions are meant.
  if (parser_util::is_supplementary_key(key) != parser_util::is_supplementary_key(*current)) return false;
  if (!s.pos.empty()) {
    if (!context.is_current(key, s.provision_level, s.heading_level)) return false;
    // この条各号, この項各号: the items of that place, not its own text.
    if (std::string_view(s.scope_text).ends_with("各号")) return scope_coverage::is_item_level(*current);
    return true;
  }
  return context.is_current_within(key, PositionKey::from_text(s.pos_to), s.provision_level_from, s.provision_level_to,
                                   s.heading_level_from, s.heading_level_to);
}

}  // namespace

bool scopes_cover(const std::vector<Scope>& scopes, const position::PositionContext& context) {
  // An empty list covers nothing, so a scope without exclusions excludes nothing.
  if (scopes.empty()) return false;
  const std::optional<PositionKey> current = context.key_at(context.index);
  for (const Scope& s : scopes)
    if (covers(s, context, current)) return true;
  return false;
}

}  // namespace defined_abbreviations

// `config` supplies the law codes, to which pointers are kept, and `paragraphs` is a view of the
// caller's records; both must stay in place while this object is used. The steps build on each
// other: scopes are resolved, then grouped, then turned into starting paragraphs, and only then
// are names numbered.
DefinedAbbreviations::DefinedAbbreviations(const config::Config& config, const std::vector<LawTitleMention>& mentions,
                                           std::span<const ParagraphInfo> paragraphs,
                                           std::span<const PositionKey> free_text_keys)
    : config_(config), paragraphs_(paragraphs), free_text_keys_(free_text_keys), define_list_(mentions) {
  // Later code relies on this return: `resolve_scope_text` subtracts 1 from the number of
  // paragraphs.
  if (paragraphs_.empty() || define_list_.empty()) return;
  // The definitions that can apply, and the scopes of those for named places.
  std::vector<const ParagraphInfo*> defining(define_list_.size(), nullptr);
  std::vector<bool> usable(define_list_.size(), false);
  for (std::size_t i = 0; i < define_list_.size(); ++i) {
    LawTitleMention& m = define_list_[i];
    // Mentions without an abbreviation, or whose scope was reported as faulty, keep their place in
    // the list but are never put in force.
    if (m.abbreviation.empty() || !m.scope_info.error_message.empty()) continue;
    const ParagraphInfo* d = m.paragraph_index < paragraphs_.size() ? &paragraphs_[m.paragraph_index] : nullptr;
    if (d != nullptr) {
      // A definition made within the supplementary provisions is left out.
      if (const auto key = key_of(*d); key && parser_util::is_supplementary_key(*key)) continue;
    }
    usable[i] = true;
    defining[i] = d;
    if (scoped(m.scope_info.scope_type) && !m.scope_info.scope_list.empty() && d != nullptr)
      for (Scope& s : m.scope_info.scope_list) resolve_scope(s, *d, 1);
  }
  // Has to follow the loop above, because the grouping compares resolved scopes, and precede the
  // next, which reads the groups' runs.
  make_scope_groups();
  for (std::size_t i = 0; i < define_list_.size(); ++i) {
    if (!usable[i]) continue;
    const LawTitleMention& m = define_list_[i];
    switch (m.scope_info.scope_type) {
      case ScopeType::All: all_list_.push_back(i); break;
      case ScopeType::From: from_list_.emplace_back(i, m.paragraph_index); break;
      default: {
        if (m.scope_info.scope_list.empty() || defining[i] == nullptr) break;
        // A scoped definition starts at the first covered paragraph not before its own. If no such
        // paragraph exists it enters neither list and is never in force.
        if (const auto j = first_covered(group_of_[i], m.paragraph_index)) from_list_.emplace_back(i, *j);
      }
    }
  }
  const std::size_t n = define_list_.size();
  name_chars_.reserve(n);
  for (const LawTitleMention& m : define_list_) name_chars_.push_back(text_util::char_count(m.abbreviation));

  // The names of the definitions that can apply, each once, in the trie.
  name_of_.assign(n, kNoName);
  law_of_.assign(n, nullptr);
  scoped_.assign(n, false);
  scoped_in_force_.assign(n, false);
  std::unordered_map<std::string_view, std::uint32_t> ids;
  // Gives equal abbreviations one id and stores each name byte by byte in the trie. "民法" takes six
  // nodes; "民訴" then shares the three of its first character and adds three. A new node's number
  // is the size of `trie_name_`, so both tables must grow together.
  auto add_name = [&](std::size_t i) {
    const std::string& name = define_list_[i].abbreviation;
    auto [it, added] = ids.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
    if (added) {
      names_.push_back(name);
      name_chars_of_id_.push_back(name_chars_[i]);
      std::uint32_t node = 0;
      for (const char c : name) {
        auto [child, fresh] =
            trie_children_.try_emplace(child_key(node, static_cast<unsigned char>(c)),
                                       static_cast<std::uint32_t>(trie_name_.size()));
        if (fresh) trie_name_.push_back(kNoName);
        node = child->second;
      }
      trie_name_[node] = it->second;
    }
    name_of_[i] = it->second;
    law_of_[i] = title_law_code(define_list_[i]);
    scoped_[i] = scoped(define_list_[i].scope_info.scope_type);
  };
  for (const auto& [index, first] : from_list_) add_name(index);
  for (const std::size_t index : all_list_) add_name(index);
  // The per-name tables are sized once all ids are given out, since `set_in_force` indexes them
  // without a check.
  in_force_by_name_.resize(names_.size());
  all_chosen_.assign(names_.size(), kNone);
  all_name_.assign(names_.size(), false);
  // Records which names and laws the whole-law definitions use, so that `set_in_force` can tell
  // whether a change touches their choice.
  for (const std::size_t index : all_list_) {
    all_name_[name_of_[index]] = true;
    if (law_of_[index] != nullptr) all_laws_.insert(*law_of_[index]);
  }
  all_dirty_ = !all_list_.empty();

  start_order_.resize(from_list_.size());
  for (std::size_t k = 0; k < from_list_.size(); ++k) start_order_[k] = k;
  // Sorted by starting paragraph, so `advance` can take the due entries from the front and stop at
  // the first later one.
  std::stable_sort(start_order_.begin(), start_order_.end(),
                   [this](std::size_t a, std::size_t b) { return from_list_[a].second < from_list_[b].second; });
}

// Call it only when the state of the definition really changes: the set of the name would absorb a
// repeat, but the counters would not.
void DefinedAbbreviations::set_in_force(std::size_t index, bool now) {
  std::set<std::size_t>& of_name = in_force_by_name_[name_of_[index]];
  if (now) of_name.insert(index);
  else of_name.erase(index);
  const std::string* law = law_of_[index];
  if (now) {
    ++in_force_count_;
    if (law != nullptr) ++in_force_laws_[*law];
  } else {
    --in_force_count_;
    if (law != nullptr) {
      // Counts per law, because two abbreviations may stand for one law: when one ends the law
      // stays listed, and the entry goes at zero so that `contains` means at least one is in
      // force.
      if (const auto it = in_force_laws_.find(*law); it != in_force_laws_.end() && --it->second == 0)
        in_force_laws_.erase(it);
    }
  }
  // Definitions for the whole law give way to a started one with their name
  // or their law.
  if (all_name_[name_of_[index]] || (law != nullptr && all_laws_.contains(*law))) all_dirty_ = true;
}

void DefinedAbbreviations::advance(std::uint64_t p) {
  if (advanced_to_ && *advanced_to_ == p) return;
  const bool back = advanced_to_ && p < *advanced_to_;
  advanced_to_ = p;
  // Start: the entries whose first paragraph is at or before p, appended in
  // descending order of their places in from_list.
  const std::size_t begin = started_;
  while (started_ < start_order_.size() && from_list_[start_order_[started_]].second <= p) ++started_;
  if (started_ != begin) {
    std::vector<std::size_t> now(start_order_.begin() + static_cast<std::ptrdiff_t>(begin),
                                 start_order_.begin() + static_cast<std::ptrdiff_t>(started_));
    std::sort(now.begin(), now.end(), std::greater<>());
    for (const std::size_t k : now) {
      const std::size_t index = from_list_[k].first;
      active_list_.push_back(index);
      if (scoped_[index]) {
        ScopeGroup& group = groups_[group_of_[index]];
        group.started.push_back(index);  // judged below
      } else {
        set_in_force(index, true);
      }
    }
  }
  // Scoped definitions: in force where a scope covers the paragraph and no
  // exclusion does. Judged per group, where the group may change: a group
  // started here, and a group one of whose runs begins or ends at a
  // paragraph since the last one.
  std::vector<std::size_t> judge;
  const auto add = [&](std::size_t g) {
    // A group can be reached both by a start and by several changes; the stamp keeps it from being
    // judged twice for one paragraph. Groups with nothing started are passed over without a stamp.
    if (groups_[g].judged_at == p || groups_[g].started.empty()) return;
    groups_[g].judged_at = p;
    judge.push_back(g);
  };
  for (std::size_t k = begin; k < started_; ++k) {
    const std::size_t index = from_list_[start_order_[k]].first;
    if (scoped_[index]) add(group_of_[index]);
  }
  const bool inside = p < paragraphs_.size();
  if (back) {
    // Asked again for an earlier paragraph: every group is judged there, and
    // the changes after it come again.
    changes_passed_ = static_cast<std::size_t>(
        std::upper_bound(changes_.begin(), changes_.end(), std::pair<std::size_t, std::size_t>(p, SIZE_MAX)) -
        changes_.begin());
  } else {
    // A jump may pass several changes. With a run over paragraphs 3 to 5, the changes lie at 3 and
    // 6; going from 2 to 8 passes both, yet the group is judged once, at 8.
    for (; changes_passed_ < changes_.size() && changes_[changes_passed_].first <= p; ++changes_passed_)
      add(changes_[changes_passed_].second);
  }
  if (back || !inside) {
    for (std::size_t g = 0; g < groups_.size(); ++g) add(g);
  }
  if (!judge.empty()) {
    // Index 0 is a filler for paragraphs beyond the records; the context is not consulted in that
    // case.
    const position::PositionContext context{paragraphs_, inside ? static_cast<std::size_t>(p) : 0};
    for (const std::size_t g : judge) {
      ScopeGroup& group = groups_[g];
      // A paragraph beyond the records: nothing to judge by.
      const bool now = inside ? group_covers(g, context) : true;
      // If the group flips, every started member has to follow; if not, only members added since
      // the last judgement need a look. With five started and three settled, that means entries 3
      // and 4.
      const std::size_t from = now != group.in_force ? 0 : group.settled;
      for (std::size_t k = from; k < group.started.size(); ++k) {
        const std::size_t index = group.started[k];
        if (now != scoped_in_force_[index]) {
          scoped_in_force_[index] = now;
          set_in_force(index, now);
        }
      }
      group.in_force = now;
      group.settled = group.started.size();
    }
  }
  // Left to the end so that the choice sees all starts and stops of this step and is made at most
  // once.
  if (all_dirty_) choose_whole_law_definitions();
}

namespace {

// The resolved scope fields that decide where a scope applies, as text.
void append_scope(std::string& out, const Scope& s) {
  out += s.pos;
  out += '|';
  out += s.pos_from;
  out += '|';
  out += s.pos_to;
  out += '|';
  for (const auto level : {static_cast<int>(s.provision_level), static_cast<int>(s.heading_level),
                           static_cast<int>(s.provision_level_from), static_cast<int>(s.provision_level_to),
                           static_cast<int>(s.heading_level_from), static_cast<int>(s.heading_level_to)}) {
    out += std::to_string(level);
    out += ',';
  }
  // The 各号 ending changes what `covers` accepts, so two scopes with the same place but differing
  // in it must not share a group.
  out += std::string_view(s.scope_text).ends_with("各号") ? "E" : "-";
}

}  // namespace

// Definitions with the same resolved scopes share one group, so coverage is worked out and judged
// once for all of them; the first one found represents the group. The 0 first assigned also stands
// for definitions without a group.
void DefinedAbbreviations::make_scope_groups() {
  group_of_.assign(define_list_.size(), 0);
  std::unordered_map<std::string, std::size_t> by_scopes;
  for (std::size_t i = 0; i < define_list_.size(); ++i) {
    const ScopeInfo& info = define_list_[i].scope_info;
    if (!scoped(info.scope_type) || info.scope_list.empty()) continue;
    std::string signature;
    for (const Scope& s : info.scope_list) {
      append_scope(signature, s);
      signature += '(';
      // One level of exclusions enters the signature, the same depth that `group_covers` reads.
      for (const Scope& e : s.exclude_list) {
        append_scope(signature, e);
        signature += ';';
      }
      signature += ')';
    }
    const auto [it, added] = by_scopes.try_emplace(std::move(signature), groups_.size());
    group_of_[i] = it->second;
    if (!added) continue;
    ScopeGroup group;
    group.representative = i;
    groups_.push_back(std::move(group));
  }
  if (groups_.empty()) return;
  // Each group covers the paragraphs some scope covers and no exclusion does.
  scope_coverage::Index coverage(paragraphs_);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    std::vector<scope_coverage::Run> covered;
    std::vector<scope_coverage::Run> excluded;
    for (const Scope& s : define_list_[groups_[g].representative].scope_info.scope_list) {
      coverage.add_runs(s, covered);
      for (const Scope& e : s.exclude_list) coverage.add_runs(e, excluded);
    }
    // Two sets of runs are kept: `scope_runs` ignores exclusions and gives the starting paragraph,
    // `runs` takes them out and gives the points of change. A definition may thus start at an
    // excluded paragraph and come into force later.
    groups_[g].scope_runs = scope_coverage::merged(std::move(covered));
    groups_[g].runs = scope_coverage::without(groups_[g].scope_runs, scope_coverage::merged(std::move(excluded)));
    for (const scope_coverage::Run& r : groups_[g].runs) {
      // These are the points at which moving forward judges a group again, so the runs must agree
      // with what `covers` decides; otherwise a group would keep a stale state. A run reaching the
      // last paragraph has no end to record.
      changes_.emplace_back(r.first, g);
      if (r.last + 1 < paragraphs_.size()) changes_.emplace_back(r.last + 1, g);
    }
  }
  std::sort(changes_.begin(), changes_.end());
}

bool DefinedAbbreviations::group_covers(std::size_t g, const position::PositionContext& context) const {
  const auto& scopes = define_list_[groups_[g].representative].scope_info.scope_list;
  bool now = defined_abbreviations::scopes_cover(scopes, context);
  // An exclusion works on the whole group: a paragraph named in one scope's exclusions is out even
  // if another scope of the list covers it.
  for (std::size_t k = 0; now && k < scopes.size(); ++k)
    if (defined_abbreviations::scopes_cover(scopes[k].exclude_list, context)) now = false;
  return now;
}

std::optional<std::size_t> DefinedAbbreviations::first_covered(std::size_t g, std::size_t from) const {
  const auto& runs = groups_[g].scope_runs;
  // Needs ascending runs. With runs 2 to 4 and 8 to 9, a start from 3 gives 3, from 6 gives 8, and
  // from 10 gives nothing.
  const auto at = std::lower_bound(runs.begin(), runs.end(), from,
                                   [](const scope_coverage::Run& r, std::size_t j) { return r.last < j; });
  if (at == runs.end()) return std::nullopt;
  return std::max(at->first, from);
}

// Walks the whole-law definitions in list order and takes the first for each name and each law. If
// "甲" and "乙" both stand for law H1, only "甲" is chosen, and neither is while a started definition
// for H1 is in force.
void DefinedAbbreviations::choose_whole_law_definitions() {
  all_dirty_ = false;
  // Resets just the names chosen last time, since the table has an entry for every name.
  for (const std::uint32_t name : all_chosen_names_) all_chosen_[name] = kNone;
  all_chosen_names_.clear();
  std::unordered_set<std::string_view> laws;
  for (const std::size_t index : all_list_) {
    const std::uint32_t name = name_of_[index];
    if (all_chosen_[name] != kNone) continue;
    if (!in_force_by_name_[name].empty()) continue;  // a started definition of the name is in force
    const std::string* law = law_of_[index];
    // A definition without a known law can be blocked by its name alone.
    if (law != nullptr && (in_force_laws_.contains(*law) || laws.contains(*law))) continue;
    all_chosen_[name] = index;
    all_chosen_names_.push_back(name);
    if (law != nullptr) laws.insert(*law);
  }
  all_chosen_count_ = all_chosen_names_.size();
}

const LawTitleMention* DefinedAbbreviations::chosen(std::uint32_t name) const {
  // The set is ordered by index, so its last element is the definition mentioned last; a started
  // one goes before a whole-law one.
  if (const auto& of_name = in_force_by_name_[name]; !of_name.empty()) return &define_list_[*of_name.rbegin()];
  const std::size_t all = all_chosen_[name];
  return all == kNone ? nullptr : &define_list_[all];
}

// Handles three wordings: a single place, an end alone, which makes a range from the defining
// paragraph, and a range with both ends. Wording that cannot be resolved leaves the scope's places
// as they were.
void DefinedAbbreviations::resolve_scope(Scope& scope, const ParagraphInfo& d, std::size_t depth) {
  if (!scope.scope_text.empty()) {
    if (auto k = resolve_scope_text(scope.scope_text, d)) {
      scope.pos = k->to_text();
      if (k->detail_kind == "1") scope.heading_level = position::heading_level_of(*k);
      if (k->detail_kind == "2") {
        scope.provision_level = position::provision_level_of(*k);
        if (std::string_view(scope.scope_text).ends_with("各号")) {
          Scope each;
          each.pos = scope.pos;
          each.provision_level = ProvisionLevel::Item;
          // The added entry has no wording, so the recursion below leaves its place untouched.
          scope.exclude_list.push_back(std::move(each));
        }
      }
    }
  } else if (scope.scope_text_from.empty()) {
    if (!scope.scope_text_to.empty()) {
      if (auto k = resolve_scope_text(scope.scope_text_to, d)) {
        scope.pos_from = position_key_of(d.paragraph);
        scope.pos_to = k->to_text();
        defined_abbreviations::set_range_levels(scope);
      }
    }
  } else {
    auto f = resolve_scope_text(scope.scope_text_from, d);
    auto t = resolve_scope_text(scope.scope_text_to, d);
    // Both ends or nothing: with one end resolved the range would be open, so neither is stored.
    if (f && t) {
      scope.pos_from = f->to_text();
      scope.pos_to = t->to_text();
      defined_abbreviations::set_range_levels(scope);
    }
  }
  // Bounds the recursion; exclusions nested deeper keep their wording unresolved.
  if (depth >= abbreviation_definitions::kMaxScopeDepth) return;
  for (Scope& e : scope.exclude_list) resolve_scope(e, d, depth + 1);
}

// Reads a place named in the text as seen from paragraph `d`. A leading この, 本 or 次 picks the base
// place `k`, `c` counts the characters used up, and what remains is parsed and completed from `k`.
// Without such a word the base is the paragraph's own place.
std::optional<PositionKey> DefinedAbbreviations::resolve_scope_text(std::string_view text, const ParagraphInfo& d) {
  if (text.empty()) return std::nullopt;
  const auto own = key_of(d);
  if (!own) return std::nullopt;
  // Clamped so that an index beyond the records still gives a usable context.
  const std::size_t at = std::min<std::size_t>(d.index, paragraphs_.size() - 1);
  const position::PositionContext context{paragraphs_, at};

  std::optional<PositionKey> k;
  std::size_t c = 0;  // characters consumed
  // この… and 本…: the current provision, or the current annexed table or form.
  if (const std::size_t chars = word_bounds::own_prefix_length(text); chars != 0) {
    const std::string_view rest = text_util::skip_chars(text, chars);
    const ProvisionLevel jl = provision_level_from_first_char(rest);
    const HeadingLevel hl = heading_level_from_first_char(rest);
    if (jl != ProvisionLevel::None) {
      k = context.key_of_kind(PositionKind::Provision);
      if (k && k->detail.provision() != nullptr) k = position::cut_provision_below(*k, jl);
      c = chars + 1;
    } else if (hl != HeadingLevel::None) {
      k = context.key_of_kind(PositionKind::Heading);
      if (k && k->detail.heading() != nullptr) k = position::cut_heading_below(*k, hl);
      c = chars + 1;
    } else if (own->detail_kind == "3" && own->part_letter.size() == 1 &&
               ((own->part_letter == "b" && rest.starts_with("別表")) ||
                (own->part_letter == "y" && rest.starts_with("様式")))) {
      k = own;
      k->set_part_letter(own->part_letter);
      // 別表 and 様式 are two characters each, unlike the single level character counted in the
      // branches above.
      c = chars + 2;
    }
  }
  // 次…: the next provision of that level.
  if (!k && text.starts_with("次")) {
    const std::string_view rest = text.substr(std::string_view("次").size());
    const ProvisionLevel jl = provision_level_from_first_char(rest);
    const HeadingLevel hl = heading_level_from_first_char(rest);
    if (jl != ProvisionLevel::None) {
      k = context.nth_next_position(PositionKind::Provision, jl, std::nullopt, 1);
      if (k) k = position::cut_provision_below(*k, jl);
      // One character for 次 and one for the level.
      c = 2;
    } else if (hl != HeadingLevel::None) {
      k = context.nth_next_position(PositionKind::Heading, std::nullopt, hl, 1);
      if (k) k = position::cut_heading_below(*k, hl);
      c = 2;
    }
  }
  if (!k) {
    k = own;
    // Also reached when a leading word was recognised but led to no place; the text is then read
    // whole from its start.
    c = 0;
  }
  std::string_view r = text_util::skip_chars(text, c);
  if (r.starts_with("附則") || r.starts_with("付則")) {
    r = text_util::skip_chars(r, 2);
    if (c == 0 && r.empty()) {
      // 附則 alone: the supplementary provisions as a whole.
      PositionKey whole;
      whole.set_prefix("h");
      whole.set_part_letter("s");
      whole.set_detail_kind("0");
      return whole;
    }
    // With more text to follow, as in 附則第2項, only the part is switched and the rest is parsed
    // below.
    k->set_part_letter("s");
  }
  // この条各号: the place itself; its items are told apart when it is applied.
  if (c != 0 && r == "各号") r = {};
  if (r.empty()) return k;

  // The parser keeps its result in its own members, which the lines below read; another parse in
  // between would overwrite it.
  if (pos_parser_.parse(r)) {
    PositionKey n;
    n.set_prefix("h");
    n.set_part_letter(k->part_letter);
    n.set_part_code("___");
    if (pos_parser_.is_provision) {
      n.set_detail_kind("2");
      n.set_detail(pos_parser_.detail);
      position::item_in_first_paragraph(n);
    } else {
      n.set_detail_kind("1");
      n.set_detail(pos_parser_.detail);
    }
    position::complete_from(n, *k);
    return n;
  }
  // An annex named by the longest shorter prefix of the rest.
  if (free_text_keys_.empty()) return std::nullopt;
  const std::size_t len = text_util::char_count(r);
  // `r` is not empty here, so `len - 1` cannot wrap. A rest of five characters is tried at lengths
  // 4, 3, 2 and 1, up to the limit; a single character leaves nothing to try.
  for (std::size_t n = std::min(len - 1, defined_abbreviations::kMaxAnnexLookup); n > 0; --n) {
    if (auto found = position::find_annex_key(free_text_keys_, text_util::substring(r, 0, n))) return found;
  }
  return std::nullopt;
}

// Follows the mention's reference into the configuration, testing each step, and gives null when
// the municipality, law or title does not exist. The result points into the configuration's tables
// and is not a copy.
const std::string* DefinedAbbreviations::title_law_code(const LawTitleMention& m) const {
  if (!m.law_ref) return nullptr;
  const config::Municipality* j = config_.municipality(m.municipality_code);
  if (j == nullptr || !j->law_list || m.law_ref->first >= j->law_list->size()) return nullptr;
  const config::Law& law = (*j->law_list)[m.law_ref->first];
  if (!law.title_list || m.law_ref->second >= law.title_list->size()) return nullptr;
  return &(*law.title_list)[m.law_ref->second].law_code;
}

// Returns pointers into `define_list_`, longest abbreviation first, so 民法施行法 comes before 民法.
std::vector<const LawTitleMention*> DefinedAbbreviations::defines_at(std::uint64_t p) {
  advance(p);
  std::vector<const LawTitleMention*> r;
  // Of the started definitions of one name, the one the text made last
  // comes first.
  std::vector<std::size_t> started;
  for (const std::size_t i : active_list_)
    if (in_force(i)) started.push_back(i);
  std::sort(started.begin(), started.end(), std::greater<>());
  for (const std::size_t i : started) r.push_back(&define_list_[i]);
  for (const std::size_t i : all_list_)
    if (all_chosen_[name_of_[i]] == i) r.push_back(&define_list_[i]);
  // Stability matters: equal names compare as equal, so they keep the order built above, the
  // definition with the highest index first.
  std::stable_sort(r.begin(), r.end(), [this](const LawTitleMention* a, const LawTitleMention* b) {
    const std::string& x = a->abbreviation;
    const std::string& y = b->abbreviation;
    if (x.empty() != y.empty()) return y.empty();
    // The pointer difference recovers the index into `name_chars_`, which works because every
    // pointer in `r` was taken from `define_list_`.
    const std::size_t cx = name_chars_[static_cast<std::size_t>(a - define_list_.data())];
    const std::size_t cy = name_chars_[static_cast<std::size_t>(b - define_list_.data())];
    if (cx != cy) return cx > cy;
    return x < y;
  });
  return r;
}

}  // namespace law_links::parser
