// Office and text extraction on arbitrary file bytes. The first byte picks
// the file kind; the rest is the file, written to a folder of its own that
// is removed again before the next input (a run leaves nothing behind).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/utf8_check.hpp"

#include "file-search/search.hpp"

using namespace file_search;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fuzz-file-search-" + std::to_string(::getpid()));
  struct RemoveAfter {
    ~RemoveAfter() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } remove_after;
  std::filesystem::create_directories(dir);
  static const char* const kNames[] = {"f.docx", "f.xlsx", "f.pptx", "f.txt"};
  const std::filesystem::path file = dir / kNames[data[0] % 4];
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  const ExtractLimits limits{1u << 20, 1u << 20};
  auto extracted = extract_text(file, limits);
  if (extracted) {
    if (!platform::text::is_valid_utf8(*extracted) || extracted->size() > limits.max_text_bytes) std::abort();
  }
  return 0;
}
