// Runs the clause-numbering operations over arbitrary bytes. The first byte
// chooses the input: a paragraph text for the finders and classifiers (all
// locales, both policies, with a context), or a request body of one of the
// three routes, read and, when it reads, answered and written. Checks that
// every range lies inside its text and every resolved index inside the
// paragraph list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "numbering-matcher/entry.hpp"
#include "numbering-matcher/json.hpp"
#include "numbering-matcher/offset.hpp"
#include "numbering-matcher/records.hpp"

namespace {

using namespace numbering_matcher;

void require(bool ok) {
  if (!ok) std::abort();
}

void paragraph(std::string_view text) {
  static const Numbering context = [] {
    Numbering n;
    n.article = NumberingBranch{{"第2条", 2}, std::nullopt, true};
    n.paragraph = NumberingBranch{{"第1項", 1}, std::nullopt, false};
    return n;
  }();
  const DocumentContext dc{{"本件契約", "master agreement"}};
  const std::size_t units = offset::byte_to_utf16_table(text).back();
  auto in_text = [&](const OffsetRange& r) { require(r.start <= r.end && r.end <= units); };
  for (Locale locale : {Locale::Japanese, Locale::English, Locale::Auto}) {
    for (const Numbering* ctx : {static_cast<const Numbering*>(nullptr), &context}) {
      for (bool strict : {false, true})
        for (const auto& hit : find_references(text, locale, ctx, strict, &dc)) in_text(hit.range);
      for (const auto& c : classify_references(text, locale, ctx, &dc)) {
        in_text(c.hit.range);
        in_text(c.classification.evidence_range);
      }
    }
    detect_paragraph_numbering(text, locale);
    parse_list_numbering(text, 1, 1, locale);
    parse_list_numbering(text, 2, 7, locale);
  }
}

void request(std::uint8_t which, std::string_view body) {
  std::string out;
  switch (which % 3) {
    case 0: {
      auto r = read_find_numberings_request("application/json", body);
      if (auto* req = r ? &r.value() : nullptr) {
        std::vector<ParagraphNumberings> results;
        for (auto& p : req->paragraphs) results.push_back(number_paragraph(std::move(p), *req));
        json::write_find_numberings_result(out, results);
      }
      break;
    }
    case 1: {
      auto r = read_resolve_references_request("application/json", body);
      if (auto* req = r ? &r.value() : nullptr) {
        const auto anchors = resolve_references(*req);
        require(anchors.size() == req->anchors.size());
        for (const auto& a : anchors) {
          if (!a.target_index) continue;
          require(*a.target_index < req->paragraphs.size());
          require(*a.popover_start_index < req->paragraphs.size());
          require(*a.popover_end_index <= req->paragraphs.size());
        }
        json::write_resolve_references_result(out, anchors);
      }
      break;
    }
    default: {
      auto r = read_plan_renumbering_request("application/json", body);
      if (auto* req = r ? &r.value() : nullptr)
        json::write_plan_renumbering_result(out, plan_renumbering(*req));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] < 128)
    paragraph(rest);
  else
    request(data[0], rest);
  return 0;
}
