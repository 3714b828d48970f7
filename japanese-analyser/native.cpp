/*
 * Implements the flat C interface for loading dictionaries, running texts through workers and
 * compiling dictionary images. Each loader decodes or parses its input into a dictionary held by a
 * heap-allocated tokenizer record; a worker is then built from that record, and the token
 * accessors read the token list the worker holds. Failures come back as null or -1, with the
 * reason in a thread-local buffer. Handles belong to the caller, who gives each one back through
 * its matching free function.
 */
#include "japanese-analyser/native.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "japanese-analyser/binary.hpp"
#include "japanese-analyser/sources.hpp"

namespace japanese_analyser {

namespace {

// Thread-local, so a failure on one thread cannot overwrite the message another thread is about to
// read. Zero-filled at first, so a thread without failures reads an empty string.
thread_local char last_error[256] = {};

constexpr std::string_view PREFIX_BYTES = "failed to load binary dictionary bytes: ";
constexpr std::string_view PREFIX_BORROWED = "failed to load borrowed binary dictionary bytes: ";
constexpr std::string_view PREFIX_FILE = "failed to load binary dictionary: ";
constexpr std::string_view PREFIX_TEXT = "failed to load dictionary: ";
constexpr std::string_view PREFIX_ENCODE = "failed to encode binary dictionary: ";
constexpr std::string_view PREFIX_WRITE = "failed to write binary dictionary: ";
constexpr std::string_view PREFIX_TOKENIZE = "tokenize failed: ";

// The nothrow form lets callers report a failed allocation themselves. The record starts with an
// empty max_group_length, and the loaders here leave it so.
NativeTokenizer* new_record() { return new (std::nothrow) NativeTokenizer(); }

// Takes ownership of t: on failure the record is deleted and the error is appended to prefix, on
// success the dictionary is moved in and t is handed back.
NativeTokenizer* finish(NativeTokenizer* t, Result<Dictionary> r, std::string_view prefix, bool best_path_only) {
  if (!r) {
    delete t;
    set_last_error(prefix, r.error());
    return nullptr;
  }
  t->dictionary = std::move(r).value();
  // Tables are dropped before the record is returned, so no worker can have been built on the full
  // dictionary yet.
  if (best_path_only) release_tokenization_tables(t->dictionary);
  return t;
}

NativeTokenizer* from_binary_file(const char* path, bool best_path_only) {
  NativeTokenizer* t = new_record();
  if (!t) {
    set_last_error("out of memory");
    return nullptr;
  }
  auto bytes = read_source_file(path);
  if (!bytes) {
    delete t;
    set_last_error(PREFIX_FILE, bytes.error());
    return nullptr;
  }
  // The last argument is true because the file's contents are discarded on the next line; only the
  // loader for borrowed bytes passes false.
  auto r = decode_binary_dictionary(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), true);
  // The raw image is no longer needed once decoded, so it is dropped before the record is
  // finished.
  bytes = std::string();
  return finish(t, std::move(r), PREFIX_FILE, best_path_only);
}

NativeTokenizer* from_raw_files(const char* lexicon, const char* matrix, const char* char_def, const char* unk_def,
                                bool best_path_only) {
  NativeTokenizer* t = new_record();
  if (!t) {
    set_last_error("out of memory");
    return nullptr;
  }
  auto r = load_mecab_sources(lexicon, matrix, char_def, unk_def);
  if (!r) {
    delete t;
    // Uses the same prefix as native_compile_dictionary, so a bad source file gives the same
    // message from either call.
    set_raw_load_error(r.error());
    return nullptr;
  }
  t->dictionary = std::move(r).value();
  if (best_path_only) release_tokenization_tables(t->dictionary);
  return t;
}

// Writes the whole image to a temporary file next to `output` and renames it
// into place, so a failure never leaves a partial dictionary under that name.
Status write_image_file(const char* output, std::string_view image) {
  if (output == nullptr) return platform::Failure(Error::BadPathName);
  struct stat st {};
  // A directory is refused before any temporary file exists. A failing stat is not an error here,
  // because the output need not exist yet; a missing parent directory shows up at mkstemp.
  if (::stat(output, &st) == 0 && S_ISDIR(st.st_mode)) return platform::Failure(Error::IsDir);
  // Staying in the same directory keeps both names on one file system, which rename requires.
  // mkstemp overwrites the six X characters in place, so the string must be mutable.
  std::string tmp = std::string(output) + ".tmp-XXXXXX";
  // mkstemp creates the file for its owner alone; the fchmod after it lets other users read the
  // dictionary too.
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return platform::Failure(error_from_errno(errno));
  ::fchmod(fd, 0644);
  std::size_t done = 0;
  // write may accept fewer bytes than asked. If 60 of 100 bytes are taken, the next round starts
  // at offset 60 and asks for the remaining 40.
  while (done < image.size()) {
    const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0) {
      // A signal arrived before anything was written, so the same range is tried again.
      if (errno == EINTR) continue;
      // The error is captured first, since close and unlink may overwrite errno.
      const Error e = error_from_errno(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return platform::Failure(e);
    }
    done += static_cast<std::size_t>(n);
  }
  // close can still report a delayed write error, so the rename waits until it has succeeded.
  if (::close(fd) != 0) {
    const Error e = error_from_errno(errno);
    ::unlink(tmp.c_str());
    return platform::Failure(e);
  }
  // Replaces an existing output in one step: a reader opening that name gets either the old image
  // or the new one.
  if (::rename(tmp.c_str(), output) != 0) {
    const Error e = error_from_errno(errno);
    ::unlink(tmp.c_str());
    return platform::Failure(e);
  }
  return {};
}

// The token accessors answer an index at or beyond the count like a null worker.
const WorkerToken* token_at(const NativeWorker* worker, std::uint64_t index) {
  return worker && index < worker->tokens().size() ? &worker->tokens()[index] : nullptr;
}

// Keeps std::bad_alloc from crossing the C boundary by turning it into a null result. It suits
// only callables returning a pointer. Setting the message needs no heap memory, so it works even
// here.
template <class F>
auto guard_null(F f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    set_last_error("out of memory");
    return nullptr;
  }
}

}  // namespace

void set_last_error(std::string_view prefix, std::optional<Error> e) {
  std::size_t at = 0;
  auto put = [&](std::string_view s) {
    // Clips to the room left and holds back one byte for the terminator, so at most 255 characters
    // are stored. "tokenize failed: " and "InvalidDictionary" take 17 each, 34 in all.
    const std::size_t n = std::min(s.size(), sizeof(last_error) - 1 - at);
    std::memcpy(last_error + at, s.data(), n);
    at += n;
  };
  put(prefix);
  if (e) put(error_name(*e));
  // Clearing the rest of the buffer both terminates the text and wipes the tail of a longer
  // earlier message.
  std::memset(last_error + at, 0, sizeof(last_error) - at);
}

void set_raw_load_error(Error e) { set_last_error("failed to load raw dictionary: ", e); }

void release_tokenization_tables(Dictionary& d) {
  // Without two-byte states the dictionary is not in trie mode and still needs its lexicon, so it
  // is left whole.
  if (d.two_byte_states.empty()) return;
  d.entries = {};
  d.feature_spans = {};
  d.feature_text = {};
  // Cleared together with the text it describes, so the flag never claims ownership of a dropped
  // text.
  d.owns_feature_text = false;
  d.trie_values = {};
  d.unknown_entries = {};
  d.unknown_feature_text = {};
  d.owns_unknown_feature_text = false;
  d.text_blocks.clear();
  // clear alone may keep the storage; this asks for it to be given back.
  d.text_blocks.shrink_to_fit();
}

}  // namespace japanese_analyser

using namespace japanese_analyser;

extern "C" {

// Returns the buffer itself, not a copy: the next failure on this thread changes the text behind
// the pointer, while a successful call leaves it alone.
const char* native_last_error() { return last_error; }

NativeTokenizer* native_tokenizer_new_from_bytes(const unsigned char* bytes, std::uint64_t length) {
  return guard_null([&]() -> NativeTokenizer* {
    NativeTokenizer* t = new_record();
    if (!t) {
      set_last_error("out of memory");
      return nullptr;
    }
    return finish(t, decode_binary_dictionary(bytes, length, true), PREFIX_BYTES, false);
  });
}

// Passes false to the decoder, so the dictionary may go on referring to the caller's bytes. Keep
// them alive and unchanged until the tokenizer is freed.
NativeTokenizer* native_tokenizer_new_from_borrowed_bytes(const unsigned char* bytes, std::uint64_t length) {
  return guard_null([&]() -> NativeTokenizer* {
    NativeTokenizer* t = new_record();
    if (!t) {
      set_last_error("out of memory");
      return nullptr;
    }
    return finish(t, decode_binary_dictionary(bytes, length, false), PREFIX_BORROWED, false);
  });
}

NativeTokenizer* native_tokenizer_new_from_binary_file(const char* path) {
  return guard_null([&] { return from_binary_file(path, false); });
}

// In trie mode the resulting tokenizer lacks the tables that full tokenization reads, so its
// workers should be used for the best-path calls only.
NativeTokenizer* native_tokenizer_new_from_binary_file_best_path_only(const char* path) {
  return guard_null([&] { return from_binary_file(path, true); });
}

NativeTokenizer* native_tokenizer_new_from_raw_files(const char* lexicon, const char* matrix, const char* char_def,
                                                     const char* unk_def) {
  return guard_null([&] { return from_raw_files(lexicon, matrix, char_def, unk_def, false); });
}

NativeTokenizer* native_tokenizer_new_from_raw_files_best_path_only(const char* lexicon, const char* matrix,
                                                                    const char* char_def, const char* unk_def) {
  return guard_null([&] { return from_raw_files(lexicon, matrix, char_def, unk_def, true); });
}

NativeTokenizer* native_tokenizer_new_from_text_file(const char* path) {
  return guard_null([&]() -> NativeTokenizer* {
    NativeTokenizer* t = new_record();
    if (!t) {
      set_last_error("out of memory");
      return nullptr;
    }
    return finish(t, load_text_dictionary(path), PREFIX_TEXT, false);
  });
}

void native_tokenizer_free(NativeTokenizer* tokenizer) { delete tokenizer; }

NativeWorker* native_worker_new(const NativeTokenizer* tokenizer) {
  if (!tokenizer) {
    set_last_error("tokenizer is null");
    return nullptr;
  }
  NativeWorker* w = new (std::nothrow) NativeWorker(tokenizer->dictionary, tokenizer->max_group_length);
  if (!w) set_last_error("out of memory");
  return w;
}

void native_worker_free(NativeWorker* worker) { delete worker; }

std::int32_t native_worker_tokenize(NativeWorker* worker, const char* text, std::uint64_t length) {
  if (!worker) {
    set_last_error("worker is null");
    return -1;
  }
  // The length must fit in 32 bits: 4294967295 is accepted, 4294967296 is refused before the
  // worker sees the text.
  if (length >= (std::uint64_t{1} << 32)) {
    set_last_error(PREFIX_TOKENIZE, Error::InputTooLarge);
    return -1;
  }
  if (Status s = worker->tokenize(text, static_cast<std::size_t>(length)); !s) {
    set_last_error(PREFIX_TOKENIZE, s.error());
    return -1;
  }
  return 0;
}

// text must be non-null and zero-terminated, because strlen reads it before the worker is checked.
// An embedded zero byte ends the text early.
std::int32_t native_worker_tokenize_cstring(NativeWorker* worker, const char* text) {
  return native_worker_tokenize(worker, text, std::strlen(text));
}

// The worker must not be null. A text of 2^32 bytes or more counts as 0 tokens and sets no
// message.
std::int64_t native_worker_best_path_unchecked(NativeWorker* worker, const char* text, std::uint64_t length) {
  if (length >= (std::uint64_t{1} << 32)) return 0;
  return static_cast<std::int64_t>(worker->best_path_token_count(text, static_cast<std::size_t>(length)));
}

std::int64_t native_worker_best_path(NativeWorker* worker, const char* text, std::uint64_t length) {
  if (!worker) {
    set_last_error("worker is null");
    return -1;
  }
  return native_worker_best_path_unchecked(worker, text, length);
}

// texts and lengths are parallel arrays of count entries; with a count of 0 neither is read. Token
// counts are added up, so texts of 2, 1 and 0 tokens give 3.
std::int64_t native_worker_best_path_batch_unchecked(NativeWorker* worker, const char* const* texts,
                                                     const std::uint64_t* lengths, std::uint64_t count) {
  std::int64_t sum = 0;
  for (std::uint64_t i = 0; i < count; ++i) sum += native_worker_best_path_unchecked(worker, texts[i], lengths[i]);
  return sum;
}

// A single null check covers the whole batch, so the loop runs without repeating it.
std::int64_t native_worker_best_path_batch(NativeWorker* worker, const char* const* texts, const std::uint64_t* lengths,
                                           std::uint64_t count) {
  if (!worker) {
    set_last_error("worker is null");
    return -1;
  }
  return native_worker_best_path_batch_unchecked(worker, texts, lengths, count);
}

std::uint64_t native_worker_token_count(const NativeWorker* worker) { return worker ? worker->tokens().size() : 0; }

std::uint64_t native_worker_token_start(const NativeWorker* worker, std::uint64_t index) {
  const WorkerToken* t = token_at(worker, index);
  return t ? t->start : 0;
}

std::uint64_t native_worker_token_end(const NativeWorker* worker, std::uint64_t index) {
  const WorkerToken* t = token_at(worker, index);
  return t ? t->end : 0;
}

// NONE marks a missing token because 0 is a valid word id.
std::uint32_t native_worker_token_word_id(const NativeWorker* worker, std::uint64_t index) {
  const WorkerToken* t = token_at(worker, index);
  return t ? t->word_id : NONE;
}

// Read the text together with native_worker_token_feature_len, whose fallback of 3 matches this
// "UNK".
const char* native_worker_token_feature(const NativeWorker* worker, std::uint64_t index) {
  const WorkerToken* t = token_at(worker, index);
  return t ? t->feature : "UNK";
}

std::uint64_t native_worker_token_feature_len(const NativeWorker* worker, std::uint64_t index) {
  const WorkerToken* t = token_at(worker, index);
  return t ? t->feature_len : 3;
}

std::int64_t native_worker_token_spans(const NativeWorker* worker, std::uint64_t* starts, std::uint64_t* ends,
                                       std::uint32_t* word_ids, std::uint64_t capacity) {
  if (!worker) {
    set_last_error("worker is null");
    return -1;
  }
  const auto& tokens = worker->tokens();
  // Returns before the output arrays are touched, so they may be null when there are no tokens.
  if (tokens.empty()) return 0;
  // Checked before the first write, so the result is all or nothing: two tokens with a capacity of
  // 1 leave the arrays as they were.
  if (capacity < tokens.size()) {
    set_last_error("token span output capacity is too small");
    return -1;
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    starts[i] = tokens[i].start;
    ends[i] = tokens[i].end;
    word_ids[i] = tokens[i].word_id;
  }
  return static_cast<std::int64_t>(tokens.size());
}

std::int32_t native_compile_dictionary(const char* lexicon, const char* matrix, const char* char_def,
                                       const char* unk_def, const char* output) {
  auto d = load_mecab_sources(lexicon, matrix, char_def, unk_def);
  if (!d) {
    set_raw_load_error(d.error());
    return -1;
  }
  // The image is built fully in memory first, so a load or encode failure never touches an
  // existing output file.
  auto image = encode_binary_dictionary(d.value());
  if (!image) {
    set_last_error(PREFIX_ENCODE, image.error());
    return -1;
  }
  d = platform::Failure(Error::Unexpected);  // release the dictionary before writing
  if (Status s = write_image_file(output, image.value()); !s) {
    set_last_error(PREFIX_WRITE, s.error());
    return -1;
  }
  return 0;
}

}  // extern "C"
