// The native analyser's flat exported interface: free functions over two
// opaque handles and plain values. A failing export returns null or -1 and
// leaves its message in the calling thread's last-error text.
#pragma once

#include <cstdint>
#include <optional>

#include "japanese-analyser/dictionary.hpp"
#include "japanese-analyser/lattice.hpp"

namespace japanese_analyser {

// A loaded dictionary; read-only from construction until it is freed.
struct NativeTokenizer {
  Dictionary dictionary;
  std::optional<std::uint64_t> max_group_length;
};

// Drops what only full tokenization reads (lexicon texts, trie values,
// unknown entries); acts only in trie mode.
void release_tokenization_tables(Dictionary& d);

// Sets the calling thread's last-error text to prefix + the error's name.
void set_last_error(std::string_view prefix, std::optional<Error> e = std::nullopt);

// Sets "failed to load raw dictionary: " + the error's name.
void set_raw_load_error(Error e);

}  // namespace japanese_analyser

extern "C" {

using japanese_analyser::NativeTokenizer;
using japanese_analyser::NativeWorker;

const char* native_last_error();

NativeTokenizer* native_tokenizer_new_from_bytes(const unsigned char* bytes, std::uint64_t length);
NativeTokenizer* native_tokenizer_new_from_borrowed_bytes(const unsigned char* bytes, std::uint64_t length);
NativeTokenizer* native_tokenizer_new_from_binary_file(const char* path);
NativeTokenizer* native_tokenizer_new_from_binary_file_best_path_only(const char* path);
NativeTokenizer* native_tokenizer_new_from_raw_files(const char* lexicon, const char* matrix, const char* char_def,
                                                     const char* unk_def);
NativeTokenizer* native_tokenizer_new_from_raw_files_best_path_only(const char* lexicon, const char* matrix,
                                                                    const char* char_def, const char* unk_def);
NativeTokenizer* native_tokenizer_new_from_text_file(const char* path);
void native_tokenizer_free(NativeTokenizer* tokenizer);

NativeWorker* native_worker_new(const NativeTokenizer* tokenizer);
void native_worker_free(NativeWorker* worker);

std::int32_t native_worker_tokenize(NativeWorker* worker, const char* text, std::uint64_t length);
std::int32_t native_worker_tokenize_cstring(NativeWorker* worker, const char* text);
std::int64_t native_worker_best_path(NativeWorker* worker, const char* text, std::uint64_t length);
std::int64_t native_worker_best_path_batch(NativeWorker* worker, const char* const* texts, const std::uint64_t* lengths,
                                           std::uint64_t count);
std::int64_t native_worker_best_path_unchecked(NativeWorker* worker, const char* text, std::uint64_t length);
std::int64_t native_worker_best_path_batch_unchecked(NativeWorker* worker, const char* const* texts,
                                                     const std::uint64_t* lengths, std::uint64_t count);

std::uint64_t native_worker_token_count(const NativeWorker* worker);
std::uint64_t native_worker_token_start(const NativeWorker* worker, std::uint64_t index);
std::uint64_t native_worker_token_end(const NativeWorker* worker, std::uint64_t index);
std::uint32_t native_worker_token_word_id(const NativeWorker* worker, std::uint64_t index);
const char* native_worker_token_feature(const NativeWorker* worker, std::uint64_t index);
std::uint64_t native_worker_token_feature_len(const NativeWorker* worker, std::uint64_t index);
std::int64_t native_worker_token_spans(const NativeWorker* worker, std::uint64_t* starts, std::uint64_t* ends,
                                       std::uint32_t* word_ids, std::uint64_t capacity);

std::int32_t native_compile_dictionary(const char* lexicon, const char* matrix, const char* char_def,
                                       const char* unk_def, const char* output);

}  // extern "C"
