/*
 * Finds the zstd frame linked into the program and decompresses it, piece by piece, into one heap
 * buffer that passes to the caller. The buffer starts at a fixed capacity and doubles when it is
 * full, so the size of the output need not be known beforehand. A failure comes back as a fixed
 * message with a detail beside it.
 */
#include "japanese-analyser/embedded.hpp"

#include <zstd.h>

#include "japanese-analyser/dictionary.hpp"

#include <cstring>
#include <new>

// The frame's length is the distance between these two symbols, so they must bound one contiguous
// block.
extern "C" const unsigned char nima_ipadic_frame_begin[];
extern "C" const unsigned char nima_ipadic_frame_end[];

namespace japanese_analyser {

std::span<const unsigned char> embedded_dictionary_frame() {
  return {nima_ipadic_frame_begin, static_cast<std::size_t>(nima_ipadic_frame_end - nima_ipadic_frame_begin)};
}

namespace {
constexpr const char* INIT_FAILED = "Failed to initialize zstd decoder for MeCab dictionary";
constexpr const char* READ_FAILED = "Failed to decompress embedded MeCab dictionary";
}  // namespace

platform::Result<UnpackedDictionary, UnpackError> unpack_dictionary_frame(std::span<const unsigned char> frame) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!ctx) return platform::Failure(UnpackError{INIT_FAILED, "cannot create a decompression context"});
  UnpackedDictionary out;
  out.capacity = UNPACK_CAPACITY;
  // Plain new leaves the bytes unset, so the decoder is the first to touch the pages, after the
  // advice below.
  out.bytes.reset(new (std::nothrow) unsigned char[out.capacity]);
  if (!out.bytes) return platform::Failure(UnpackError{READ_FAILED, "out of memory"});
  // The matrix and lookup tables are read in place from this buffer.
  advise_huge_pages(out.bytes.get(), out.capacity);
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  std::size_t last = 1;
  for (;;) {
    if (out.size == out.capacity) {
      // Larger than any dictionary we carry; grow rather than fail.
      const std::size_t cap = out.capacity * 2;
      std::unique_ptr<unsigned char[]> bigger(new (std::nothrow) unsigned char[cap]);
      if (!bigger) return platform::Failure(UnpackError{READ_FAILED, "out of memory"});
      std::memcpy(bigger.get(), out.bytes.get(), out.size);
      out.bytes = std::move(bigger);
      out.capacity = cap;
    }
    ZSTD_outBuffer ob{out.bytes.get(), out.capacity, out.size};
    last = ZSTD_decompressStream(ctx.get(), &ob, &in);
    out.size = ob.pos;
    if (ZSTD_isError(last)) return platform::Failure(UnpackError{READ_FAILED, ZSTD_getErrorName(last)});
    // 0 marks the end of a frame. Input left over then starts another frame, whose output is
    // appended.
    if (last == 0 && in.pos == in.size) break;
    // Free output space is part of the test: with a full buffer the decoder may still hold bytes
    // to flush, so the loop grows the buffer and calls again.
    if (in.pos == in.size && ob.pos < ob.size) {
      // Input exhausted before the frame ended.
      return platform::Failure(UnpackError{READ_FAILED, "truncated frame"});
    }
  }
  return out;
}

platform::Result<UnpackedDictionary, UnpackError> unpack_embedded_dictionary() {
  return unpack_dictionary_frame(embedded_dictionary_frame());
}

}  // namespace japanese_analyser
