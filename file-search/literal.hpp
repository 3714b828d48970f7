// Finds a literal text in which any number of line breaks ("\n" or "\r\n")
// may stand between two characters, in time linear in the searched text
// whatever the two texts hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file-search/byte_scan.hpp"

namespace file_search {

class BrokenLiteral {
 public:
  // `needle` is well-formed UTF-8 without carriage returns or line feeds.
  explicit BrokenLiteral(std::string needle);

  // Byte offsets [begin, end) of the leftmost occurrence in `text` (well-formed
  // UTF-8). `cancelled` is asked after each MiB searched; once it answers
  // true the search stops and gives nothing.
  std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view text,
                                                          const std::function<bool()>* cancelled) const;

 private:
  // Leftmost occurrence holding no line break; `first_line_feed` gets the
  // first line feed that may stand inside a broken one, if it comes before.
  std::optional<std::size_t> find_unbroken(std::string_view text, const std::function<bool()>* cancelled,
                                           bool& stopped, std::size_t& first_line_feed) const;
  std::size_t begin_of(std::string_view text, std::size_t end) const;

  std::string needle_;
  std::vector<std::size_t> border_;  // border_[i]: longest proper border of needle_[0, i]
  // Bit a * 256 + b: the needle holds byte a followed by byte b. A line break
  // inside an occurrence stands between such a pair.
  std::vector<std::uint64_t> pairs_;
  LiteralScan scan_;
};

}  // namespace file_search
