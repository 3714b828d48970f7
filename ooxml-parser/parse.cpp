/*
 * Finds the document, numbering, styles and relationships texts in a Flat OPC package and passes
 * them on, either to build a whole document or to open a reader. A plain text scan is tried first,
 * then a lookup in a parsed tree, and if neither yields a document part the whole input is read as
 * one. The part texts are views into the caller's input, which must stay alive while they are in
 * use. Both entry points share one wrapper that turns memory exhaustion into an error result.
 */
#include "ooxml-parser/parse.hpp"

#include <string.h>

#include <array>
#include <new>
#include <stdexcept>

#include "ooxml-parser/dom.hpp"
#include "ooxml-parser/reader.hpp"
#include "platform/text/ascii.hpp"

namespace ooxml_parser {

namespace {

// The order is fixed: the index here is the index in Parts, and with_parts passes the four entries
// on by position, with the document first.
constexpr std::array<std::string_view, 4> kPartNames = {
    "/word/document.xml", "/word/numbering.xml", "/word/styles.xml",
    "/word/_rels/document.xml.rels"};

using Parts = std::array<std::optional<std::string_view>, 4>;

// The first `needle` in `text` at or after `from`, or npos. memmem skips ahead
// far faster than string_view::find, which stops at every first byte.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from) {
  // Without this check the unsigned subtraction below would wrap around to a huge length. A `from`
  // equal to the size is fine and searches an empty rest.
  if (from > text.size()) return std::string_view::npos;
  const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

// Cuts the parts out of the package text without building a tree.
Parts scan_parts(std::string_view text) {
  Parts parts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = find_from(text, "<pkg:part", pos);
    // An unfinished part ends the scan, and the parts cut out before it are kept.
    if (open == std::string_view::npos) break;
    std::size_t gt = text.find('>', open);
    if (gt == std::string_view::npos) break;
    std::size_t close = find_from(text, "</pkg:part>", gt + 1);
    if (close == std::string_view::npos) break;
    std::string_view tag = text.substr(open, gt + 1 - open);
    std::string_view content = text.substr(gt + 1, close - gt - 1);

    std::optional<std::string_view> data;
    // A self-closing w:xmlData has no end tag to find, so the part stays without data.
    if (std::size_t d = find_from(content, "<pkg:xmlData", 0); d != std::string_view::npos) {
      if (std::size_t dg = content.find('>', d); dg != std::string_view::npos) {
        if (std::size_t de = find_from(content, "</pkg:xmlData>", dg + 1); de != std::string_view::npos) {
          std::string_view v =
              platform::text::trim_ascii_white_space_except_vertical_tab(content.substr(dg + 1, de - dg - 1));
          // Data of white space alone counts as missing, which lets part_texts go on to the tree
          // lookup when this is the document part.
          if (!v.empty()) data = v;
        }
      }
    }

    std::optional<std::string_view> name;
    if (std::size_t np = tag.find("pkg:name="); np != std::string_view::npos) {
      // Nine is the length of "pkg:name=". The value must close with the same quotation mark that
      // opened it.
      std::size_t q = np + 9;
      if (q < tag.size() && (tag[q] == '"' || tag[q] == '\'')) {
        std::size_t qe = tag.find(tag[q], q + 1);
        if (qe != std::string_view::npos) name = tag.substr(q + 1, qe - q - 1);
      }
    }

    if (name && data) {
      for (std::size_t k = 0; k < kPartNames.size(); ++k) {
        // A later part of the same name replaces an earlier one, but only if it has data. The tree
        // lookup in part_texts takes the first instead.
        if (*name == kPartNames[k]) parts[k] = data;
      }
    }
    // Eleven is the length of "</pkg:part>".
    pos = close + 11;
  }
  return parts;
}

// The part texts to read: the main document part first. A text that is
// not a package, or a package without a document part, is read whole as the
// document part.
platform::Result<Parts, OoxmlError> part_texts(std::string_view xml) {
  const Parts whole = {xml, std::nullopt, std::nullopt, std::nullopt};
  // A text that doesn't contain these words anywhere skips both the scan and the tree.
  if (find_from(xml, "pkg:package", 0) == std::string_view::npos) return whole;
  if (find_from(xml, "<pkg:package", 0) != std::string_view::npos) {
    Parts parts = scan_parts(xml);
    if (parts[0]) return parts;
  }
  // This point is reached when the package uses another prefix or the scan found no document data.
  // A text that isn't well-formed fails here and isn't retried as a bare document.
  auto doc = dom::Document::parse(xml);
  if (!doc) return platform::Failure(OoxmlError(std::move(doc).error()));
  std::uint32_t root = dom::kNone;
  // Comments and the like may stand before the root, so the first child that is an element is
  // taken.
  for (std::uint32_t c = doc->first_child(0); c != dom::kNone; c = doc->next_sibling(c)) {
    if (doc->is_element(c)) {
      root = c;
      break;
    }
  }
  if (root != dom::kNone && doc->is(root, dom::Tag::Pkg_package)) {
    auto lookup = [&](std::string_view name) -> std::optional<std::string_view> {
      for (std::uint32_t c = doc->first_child(root); c != dom::kNone; c = doc->next_sibling(c)) {
        // Tags are matched by namespace, so a package that binds another prefix is found as well.
        if (!doc->is(c, dom::Tag::Pkg_part)) continue;
        auto n = doc->attr(c, dom::Ns::Pkg, "name");
        if (!n || *n != name) continue;
        std::uint32_t data = doc->first_child_tag(c, dom::Tag::Pkg_xmlData);
        // The first part with the right name decides: if it is empty, later parts of that name
        // aren't consulted.
        if (data == dom::kNone) return std::nullopt;
        for (std::uint32_t e = doc->first_child(data); e != dom::kNone; e = doc->next_sibling(e)) {
          if (doc->is_element(e)) {
            // The tree only locates the element; the result is a slice of the input and so
            // outlives `doc`.
            return xml.substr(doc->src_begin(e), doc->src_end(e) - doc->src_begin(e));
          }
        }
        return std::nullopt;
      }
      return std::nullopt;
    };
    Parts parts;
    for (std::size_t k = 0; k < kPartNames.size(); ++k) parts[k] = lookup(kPartNames[k]);
    if (parts[0]) return parts;
  }
  return whole;
}

// Reads the package's parts and hands them to `build`; running out of memory
// on the way is this document's failure, not the process's.
template <class Result, class Build>
Result with_parts(std::string_view xml, Build build) {
  try {
    auto parts = part_texts(xml);
    if (!parts) return platform::Failure(std::move(parts).error());
    const Parts& p = parts.value();
    // part_texts returns either parts whose first entry is set or the whole input as that entry,
    // so dereferencing p[0] is valid.
    return build(*p[0], p[1], p[2], p[3]);
  } catch (const std::bad_alloc&) {
    return platform::Failure(OoxmlError("out of memory"));
  } catch (const std::length_error&) {
    return platform::Failure(OoxmlError("out of memory"));
  }
}

}  // namespace

ParseResult parse(std::string_view xml) { return with_parts<ParseResult>(xml, assemble); }

platform::Result<DocumentReader, OoxmlError> DocumentReader::open(std::string_view xml) {
  return with_parts<platform::Result<DocumentReader, OoxmlError>>(xml, open_parts);
}

}  // namespace ooxml_parser
