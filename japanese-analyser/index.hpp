// Builders of the derived lookup tables of a Dictionary: first-byte buckets,
// per-category unknown-word tables, the byte trie with its values and pruned
// path candidates, the shortcut tables and the dense transition table.
#pragma once

#include "japanese-analyser/dictionary.hpp"

namespace japanese_analyser {

std::array<std::vector<std::uint32_t>, 256> build_first_byte_buckets(const std::vector<LexiconEntry>& entries);

struct UnknownTables {
  std::vector<std::vector<UnknownValue>> by_category;
  std::vector<std::vector<UnknownValue>> candidates_by_category;
  std::vector<UnknownValue> fallback_by_category;  // empty when there is no unknown entry
};
// InvalidDictionary when an entry's category is not below category_count.
Result<UnknownTables> build_unknown_tables(std::size_t category_count, const std::vector<UnknownEntry>& unknown,
                                           std::uint64_t matrix_columns, const I16Table& matrix);

struct Trie {
  std::vector<TrieState> states;
  std::vector<TrieTransition> transitions;
  std::vector<TrieValue> values;
  std::vector<PathCandidate> candidates;
};
// InvalidDictionary at the packing limits of a state.
Result<Trie> build_trie(const std::vector<LexiconEntry>& entries, std::uint64_t matrix_columns, const I16Table& matrix);

// Trie state after one whole two- or three-byte UTF-8 character, by code point.
U32Table build_code_point_states(const std::vector<TrieState>& states, const std::vector<TrieTransition>& transitions);

// Trie state after the first two bytes, index b0 * 256 + b1.
U32Table build_two_byte_states(const std::vector<TrieState>& states, const std::vector<TrieTransition>& transitions);

struct DenseTables {
  U32Table base, check, next;
};
// Empty tables below 65,536 states.
DenseTables build_dense_transitions(const std::vector<TrieState>& states, const std::vector<TrieTransition>& transitions);

// The character trie of a validated trie-mode dictionary (see CharTrie);
// empty when a word ends inside a character or the transitions do not form a
// tree.
CharTrie build_char_trie(const Dictionary& d);

// Builds the word index (the trie, its shortcut tables for a large lexicon and
// its dense transitions) from the entries and the matrix.
Status build_word_index(Dictionary& d);

// Runs every builder in order on a dictionary whose read tables (entries,
// unknown entries, categories, ranges, matrix) are filled, then validates it.
Status complete_dictionary(Dictionary& d);

}  // namespace japanese_analyser
