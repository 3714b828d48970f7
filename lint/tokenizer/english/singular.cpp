#include "lint/tokenizer/english/singular.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tokenizer_english::singular {

namespace {

struct Pair {
  std::string_view plural;
  std::string_view singular;
};

// Plurals whose singular no suffix rule gives. Matched against the whole word.
constexpr Pair kIrregular[] = {
    // Vowel changes and old plurals.
    {"people", "person"}, {"men", "man"}, {"women", "woman"}, {"children", "child"},
    {"feet", "foot"}, {"teeth", "tooth"}, {"geese", "goose"}, {"mice", "mouse"},
    {"lice", "louse"}, {"dice", "die"}, {"oxen", "ox"},
    // Latin and Greek plurals.
    {"criteria", "criterion"}, {"phenomena", "phenomenon"}, {"automata", "automaton"},
    {"memoranda", "memorandum"}, {"addenda", "addendum"}, {"corrigenda", "corrigendum"},
    {"errata", "erratum"}, {"curricula", "curriculum"}, {"strata", "stratum"},
    {"bacteria", "bacterium"}, {"quanta", "quantum"}, {"maxima", "maximum"},
    {"minima", "minimum"}, {"optima", "optimum"}, {"spectra", "spectrum"},
    {"dicta", "dictum"}, {"symposia", "symposium"}, {"moratoria", "moratorium"},
    {"consortia", "consortium"}, {"honoraria", "honorarium"}, {"referenda", "referendum"},
    {"millennia", "millennium"}, {"emporia", "emporium"}, {"crania", "cranium"},
    {"ova", "ovum"}, {"schemata", "schema"}, {"stigmata", "stigma"}, {"lemmata", "lemma"},
    {"alumni", "alumnus"}, {"cacti", "cactus"}, {"fungi", "fungus"}, {"nuclei", "nucleus"},
    {"radii", "radius"}, {"stimuli", "stimulus"}, {"syllabi", "syllabus"}, {"foci", "focus"},
    {"loci", "locus"}, {"termini", "terminus"}, {"bacilli", "bacillus"}, {"octopi", "octopus"},
    {"formulae", "formula"}, {"antennae", "antenna"}, {"vertebrae", "vertebra"},
    {"larvae", "larva"}, {"algae", "alga"}, {"alumnae", "alumna"}, {"nebulae", "nebula"},
    {"personae", "persona"},
    {"indices", "index"}, {"appendices", "appendix"}, {"matrices", "matrix"},
    {"vertices", "vertex"}, {"vortices", "vortex"}, {"apices", "apex"}, {"codices", "codex"},
    {"cortices", "cortex"}, {"helices", "helix"},
    {"crises", "crisis"}, {"synopses", "synopsis"}, {"oases", "oasis"},
    {"emphases", "emphasis"}, {"ellipses", "ellipsis"}, {"neuroses", "neurosis"},
    {"psychoses", "psychosis"}, {"metamorphoses", "metamorphosis"},
    {"symbioses", "symbiosis"}, {"axes", "axis"},
    // Words in -us, -s and -z that add -es.
    {"buses", "bus"}, {"bonuses", "bonus"}, {"statuses", "status"}, {"viruses", "virus"},
    {"campuses", "campus"}, {"censuses", "census"}, {"consensuses", "consensus"},
    {"corpuses", "corpus"}, {"geniuses", "genius"}, {"prospectuses", "prospectus"},
    {"syllabuses", "syllabus"}, {"surpluses", "surplus"}, {"pluses", "plus"},
    {"minuses", "minus"}, {"apparatuses", "apparatus"}, {"nexuses", "nexus"},
    {"octopuses", "octopus"}, {"focuses", "focus"}, {"radiuses", "radius"},
    {"sinuses", "sinus"}, {"circuses", "circus"}, {"choruses", "chorus"},
    {"walruses", "walrus"}, {"cactuses", "cactus"}, {"fetuses", "fetus"},
    {"foetuses", "foetus"}, {"abacuses", "abacus"}, {"hiatuses", "hiatus"},
    {"impetuses", "impetus"}, {"onuses", "onus"}, {"thesauruses", "thesaurus"},
    {"uteruses", "uterus"}, {"isthmuses", "isthmus"}, {"platypuses", "platypus"},
    {"lotuses", "lotus"}, {"crocuses", "crocus"}, {"calluses", "callus"}, {"rebuses", "rebus"},
    {"gases", "gas"}, {"lenses", "lens"}, {"summonses", "summons"}, {"aliases", "alias"}, {"biases", "bias"},
    {"atlases", "atlas"}, {"canvases", "canvas"}, {"irises", "iris"},
    {"quizzes", "quiz"}, {"whizzes", "whiz"}, {"fezzes", "fez"},
    // Words in -o that add -es.
    {"heroes", "hero"}, {"potatoes", "potato"}, {"tomatoes", "tomato"}, {"echoes", "echo"},
    {"vetoes", "veto"}, {"torpedoes", "torpedo"}, {"embargoes", "embargo"},
    {"dominoes", "domino"}, {"volcanoes", "volcano"}, {"mosquitoes", "mosquito"},
    {"cargoes", "cargo"}, {"mottoes", "motto"}, {"buffaloes", "buffalo"},
    {"tornadoes", "tornado"}, {"noes", "no"}, {"goes", "go"},
    // Words in -f and -fe that take -ves.
    {"leaves", "leaf"}, {"thieves", "thief"}, {"loaves", "loaf"}, {"halves", "half"},
    {"calves", "calf"}, {"wolves", "wolf"}, {"shelves", "shelf"}, {"selves", "self"},
    {"elves", "elf"}, {"knives", "knife"}, {"wives", "wife"}, {"lives", "life"},
    {"scarves", "scarf"}, {"dwarves", "dwarf"}, {"hooves", "hoof"}, {"wharves", "wharf"},
    {"sheaves", "sheaf"}, {"olives", "olive"},
    // Words in -ie, which the -ies rule would turn into -y.
    {"ties", "tie"}, {"pies", "pie"}, {"lies", "lie"}, {"dies", "die"}, {"vies", "vie"},
    {"movies", "movie"}, {"cookies", "cookie"}, {"calories", "calorie"},
    {"zombies", "zombie"}, {"prairies", "prairie"}, {"brownies", "brownie"},
    {"rookies", "rookie"}, {"hippies", "hippie"}, {"genies", "genie"}, {"goalies", "goalie"},
    {"smoothies", "smoothie"}, {"aunties", "auntie"}, {"selfies", "selfie"},
    {"freebies", "freebie"}, {"oldies", "oldie"}, {"newbies", "newbie"}, {"hoodies", "hoodie"},
    {"birdies", "birdie"}, {"budgies", "budgie"},
    // Words in -che, which the -ches rule would turn into -ch.
    {"aches", "ache"}, {"headaches", "headache"}, {"toothaches", "toothache"},
    {"backaches", "backache"}, {"stomachaches", "stomachache"}, {"heartaches", "heartache"},
    {"earaches", "earache"}, {"caches", "cache"}, {"niches", "niche"},
    {"moustaches", "moustache"}, {"mustaches", "mustache"}, {"avalanches", "avalanche"},
    {"cliches", "cliche"}, {"clich\xc3\xa9s", "clich\xc3\xa9"}, {"psyches", "psyche"},
    {"microfiches", "microfiche"}, {"quiches", "quiche"}, {"creches", "creche"},
    // Words in -u and -i, which the -us and -is rules would keep.
    {"menus", "menu"}, {"gurus", "guru"}, {"emus", "emu"}, {"tutus", "tutu"},
    {"haikus", "haiku"}, {"bayous", "bayou"}, {"caribous", "caribou"}, {"sudokus", "sudoku"},
    {"taxis", "taxi"}, {"skis", "ski"}, {"alibis", "alibi"}, {"kiwis", "kiwi"},
    {"safaris", "safari"}, {"rabbis", "rabbi"}, {"wikis", "wiki"}, {"emojis", "emoji"},
    {"semis", "semi"}, {"martinis", "martini"}, {"bikinis", "bikini"}, {"yetis", "yeti"},
    {"delis", "deli"}, {"chilis", "chili"}, {"khakis", "khaki"},
    // Other plurals of money.
    {"monies", "money"}, {"moneys", "money"},
    // Lower-cased acronym plurals that the -is and -us rules would keep.
    {"apis", "api"}, {"kpis", "kpi"}, {"rfis", "rfi"}, {"rois", "roi"}, {"mous", "mou"},
    {"ious", "iou"}, {"cpus", "cpu"}, {"gpus", "gpu"}, {"skus", "sku"}, {"pocs", "poc"},
};

// Singular nouns ending in "e" whose plural the -ches, -tzes or -ies rule
// would cut back too far: their plural is the word followed by "s".
constexpr std::string_view kSingularsInE[] = {
    // -che
    "tranche", "subtranche", "douche", "brioche", "pastiche", "gouache", "fiche",
    "cloche", "creche", "cr\xc3\xa8" "che",
    // -ie
    "veggie", "sortie", "reverie", "coterie", "menagerie", "rotisserie", "brasserie",
    "patisserie", "boogie", "bogie", "coolie", "techie", "foodie", "groupie", "yuppie", "indie",
    "nightie", "talkie", "walkie", "junkie", "bookie", "sweetie", "beanie", "collie", "lassie",
    "magpie", "necktie", "pinkie", "quickie", "roadie", "kiddie", "laddie", "cutie",
};

// Nouns that have no separate plural, and words that only look plural.
constexpr std::string_view kUnchanged[] = {
    // Uncountable nouns and nouns whose plural is the same word.
    "advice", "aircraft", "bison", "cattle", "chassis", "corps", "data", "deer", "debris",
    "equipment", "evidence", "feedback", "fish", "furniture", "headquarters", "homework",
    "information", "knowledge", "livestock", "luggage", "machinery", "media", "merchandise",
    "money", "moose", "offspring", "personnel", "police", "premises", "proceeds", "progress",
    "research", "rice", "salmon", "series", "sheep", "shrimp", "software", "hardware",
    "spacecraft", "species", "staff", "swine", "traffic", "trout", "wheat", "news", "means",
    "whereabouts", "crossroads", "barracks", "gallows", "innings", "mews", "customs",
    "earnings", "savings", "belongings", "surroundings", "outskirts", "thanks", "odds",
    "mathematics", "physics", "economics", "ethics", "politics", "athletics", "gymnastics",
    "linguistics", "electronics", "aerobics", "measles", "diabetes", "rabies", "herpes",
    "mumps", "billiards", "scissors", "trousers", "pants", "jeans", "pliers", "tongs",
    "goods", "clothes", "arrears", "amends",
    // Words in -men that are not plurals of -man.
    "specimen", "abdomen", "omen", "amen", "semen", "regimen", "stamen", "hymen", "acumen",
    "lumen", "bitumen", "albumen", "rumen", "cerumen", "ramen", "foramen", "dolmen", "yemen",
    // Words that end in -s without being plurals.
    "as", "has", "was", "its", "yes", "does", "whereas", "always", "perhaps", "hers", "ours",
    "yours", "theirs", "besides", "sometimes", "afterwards", "towards", "downwards",
    "upwards", "backwards", "nowadays", "overseas", "alas", "ourselves", "yourselves",
    "themselves", "chaos", "ethos", "pathos", "cosmos", "kudos", "rhinoceros", "pancreas",
    "asbestos", "thermos", "christmas", "texas", "kansas", "arkansas", "mythos", "bathos",
    // Singular nouns in -s that no suffix rule can tell from a plural.
    "gas", "biogas", "lens", "bias", "alias", "atlas", "canvas", "fracas", "summons", "laches",
    "biceps", "triceps", "forceps", "caries", "scabies", "feces", "faeces", "congeries",
    "vis", "res", "mens", "fides", "vires", "pendens", "habeas", "molasses", "madras",
    // Titles and abbreviations that end in -s.
    "mrs", "messrs", "https", "sms", "gps", "dns", "aws", "ios", "macos", "bps", "kbps", "mbps",
    "gbps", "fps", "saas", "paas", "iaas",
};

struct SuffixRule {
  std::string_view suffix;
  std::string_view replacement;
  // The word must be at least this many bytes long for the rule to apply.
  std::size_t min_length;
};

// Tried in order; the first rule whose suffix ends the word decides. A rule
// whose replacement equals its suffix keeps the word as it is.
constexpr SuffixRule kSuffixRules[] = {
    {"ss", "ss", 0},  // class, business, witness
    {"eaus", "eau", 0},  // bureaus, plateaus
    {"us", "us", 0},  // status, bonus, various
    {"is", "is", 0},  // basis, analysis, this
    {"people", "person", 0},    // salespeople
    {"children", "child", 0},   // grandchildren
    {"men", "man", 0},          // chairmen, businesswomen
    {"eaux", "eau", 0},         // bureaux, plateaux
    {"wives", "wife", 0},       // housewives, midwives
    {"knives", "knife", 0},     // penknives
    {"yses", "ysis", 0},        // analyses, paralyses
    {"theses", "thesis", 0},    // hypotheses, parentheses
    {"gnoses", "gnosis", 0},    // diagnoses, prognoses
    {"sses", "ss", 0},          // addresses, processes
    {"shes", "sh", 0},          // wishes
    {"ches", "ch", 0},          // branches, breaches
    {"xes", "x", 0},            // boxes, taxes, annexes
    {"zzes", "zz", 0},          // buzzes
    {"tzes", "tz", 0},          // waltzes, blitzes
    {"ies", "y", 0},            // companies, liabilities
    {"s", "", 3},               // agreements, fees, shoes, archives
};

struct Tables {
  std::unordered_map<std::string_view, std::string_view> irregular;
  std::unordered_set<std::string_view> unchanged;
  std::unordered_set<std::string_view> singulars_in_e;
};

const Tables& tables() {
  static const Tables t = [] {
    Tables built;
    built.irregular.reserve(std::size(kIrregular));
    for (const Pair& p : kIrregular) built.irregular.emplace(p.plural, p.singular);
    built.unchanged.reserve(std::size(kUnchanged));
    for (std::string_view w : kUnchanged) built.unchanged.insert(w);
    built.singulars_in_e.reserve(std::size(kSingularsInE));
    for (std::string_view w : kSingularsInE) built.singulars_in_e.insert(w);
    return built;
  }();
  return t;
}

// Unicode White_Space code points that can separate the words of a phrase.
bool is_space_at(std::string_view s, std::size_t i, std::size_t* len) {
  auto b = static_cast<unsigned char>(s[i]);
  *len = 1;
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return true;
  if (b < 0x80) return false;
  auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  if (b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) {
    *len = 2;
    return true;
  }
  if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) {  // U+1680
    *len = 3;
    return true;
  }
  if (b == 0xE2 && at(1) == 0x80) {  // U+2000..200A, 2028, 2029, 202F
    unsigned c = at(2);
    if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) {
      *len = 3;
      return true;
    }
  }
  if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) {  // U+205F
    *len = 3;
    return true;
  }
  if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) {  // U+3000
    *len = 3;
    return true;
  }
  return false;
}

// Byte range [start, end) of the last word of `text` (empty when the text is
// all white space).
std::pair<std::size_t, std::size_t> last_word(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    if (is_space_at(text, i, &len)) {
      in_word = false;
    } else {
      if (!in_word) start = i;
      in_word = true;
      end = i + len;
    }
    i += len;
  }
  return {start, end};
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c + ('a' - 'A')) : c; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - ('a' - 'A')) : c; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A plural of an acronym: two or more capitals and digits (at least one
// capital) followed by a small "s", as in APIs or B2Bs.
bool is_acronym_plural(std::string_view word) {
  if (word.size() < 3 || word.back() != 's') return false;
  bool any_upper = false;
  for (char c : word.substr(0, word.size() - 1)) {
    if (is_upper(c)) {
      any_upper = true;
    } else if (!is_digit(c)) {
      return false;
    }
  }
  return any_upper;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Appends `replacement` (lower case) in the case of `word`: all capitals when
// the word has letters and no small letter, a leading capital when it starts
// the word and the word does.
void append_in_case(std::string& out, std::string_view replacement, std::string_view word, bool at_start) {
  bool any_letter = false;
  bool any_lower = false;
  for (char c : word) {
    if (is_lower(c)) any_lower = true;
    if (is_lower(c) || is_upper(c)) any_letter = true;
  }
  const std::size_t from = out.size();
  out.append(replacement);
  if (any_letter && !any_lower) {
    for (std::size_t i = from; i < out.size(); ++i) out[i] = to_upper(out[i]);
  } else if (at_start && !word.empty() && is_upper(word[0]) && from < out.size()) {
    out[from] = to_upper(out[from]);
  }
}

}  // namespace

std::string singular_form(std::string_view text) {
  const auto [start, end] = last_word(text);
  const std::string_view word = text.substr(start, end - start);
  const std::string_view rest = text.substr(end);

  if (is_acronym_plural(word)) {
    std::string out(text);
    out.erase(end - 1, 1);
    return out;
  }

  std::string lower;
  lower.reserve(word.size());
  for (char c : word) lower.push_back(to_lower(c));

  const Tables& t = tables();
  std::string out;
  out.reserve(text.size() + 4);
  out.append(text.substr(0, start));

  if (auto it = t.irregular.find(lower); it != t.irregular.end()) {
    append_in_case(out, it->second, word, true);
    out.append(rest);
    return out;
  }
  if (t.unchanged.contains(lower)) {
    out.append(text.substr(start));
    return out;
  }
  if (lower.size() > 1 && lower.back() == 's' &&
      t.singulars_in_e.contains(std::string_view(lower).substr(0, lower.size() - 1))) {
    out.append(word.substr(0, word.size() - 1));
    out.append(rest);
    return out;
  }
  for (const SuffixRule& rule : kSuffixRules) {
    if (lower.size() < rule.min_length || !ends_with(lower, rule.suffix)) continue;
    if (rule.suffix == rule.replacement) break;
    const std::size_t keep = word.size() - rule.suffix.size();
    out.append(word.substr(0, keep));
    append_in_case(out, rule.replacement, word, keep == 0);
    out.append(rest);
    return out;
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace tokenizer_english::singular
