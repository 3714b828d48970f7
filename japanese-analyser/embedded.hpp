// The IPA dictionary carried by the program: one zstd frame linked in at
// build time, unpacked once into a buffer reserved up front.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "platform/result/result.hpp"

namespace japanese_analyser {

// The embedded compressed frame.
std::span<const unsigned char> embedded_dictionary_frame();

// Capacity reserved for the unpacked image (96 MiB), so that reading never grows it.
inline constexpr std::size_t UNPACK_CAPACITY = 100663296;

struct UnpackedDictionary {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
  std::size_t capacity = 0;
  std::span<const unsigned char> view() const { return {bytes.get(), size}; }
};

struct UnpackError {
  // The message to stop the process with: "Failed to initialize zstd decoder
  // for MeCab dictionary" or "Failed to decompress embedded MeCab dictionary".
  std::string message;
  // zstd's own description of the failure, when it gave one.
  std::string detail;
};

// Unpacks the embedded frame (or any zstd frame given).
platform::Result<UnpackedDictionary, UnpackError> unpack_dictionary_frame(std::span<const unsigned char> frame);
platform::Result<UnpackedDictionary, UnpackError> unpack_embedded_dictionary();

}  // namespace japanese_analyser
