// The binary dictionary image ("DLRDIC02", and the older "DLRDIC01" without
// an index block): decoding in copy or borrowed mode, and encoding.
#pragma once

#include <string>

#include "japanese-analyser/dictionary.hpp"

namespace japanese_analyser {

inline constexpr std::string_view MAGIC_V1 = "DLRDIC01";
inline constexpr std::string_view MAGIC_V2 = "DLRDIC02";

// Decodes one image. copy = true: everything kept is copied and the image may
// be dropped on return. copy = false: feature texts, the matrix and the u32
// tables point into the image, which must outlive the dictionary unchanged.
// The result is validated (every index against its table, ids against the
// matrix, category ids against the categories); InvalidDictionary otherwise.
Result<Dictionary> decode_binary_dictionary(const unsigned char* bytes, std::size_t length, bool copy);

// Serialises a full-form dictionary (as the source loaders leave it) into a
// version 2 image. OutOfMemory is its only failure.
Result<std::string> encode_binary_dictionary(const Dictionary& d);

}  // namespace japanese_analyser
