// The three numbering operations in the order a client uses them: find the
// numbers and references of a document, resolve the references, renumber
// the clauses and apply the planned reference texts.
#include <gtest/gtest.h>

#include <map>

#include "numbering-matcher/entry.hpp"
#include "numbering-matcher/json.hpp"

namespace numbering_matcher {
namespace {

// Both vectors run parallel to the input texts: index i is the same paragraph in each. The later
// steps index them together and rely on equal lengths.
struct Found {
  std::vector<ParagraphNumberings> results;
  std::vector<Numbering> numbering;  // each paragraph's clause (own number or the enclosing one)
};

// Works in two passes. The first carries the current clause forward through the texts, the second
// searches for references with that clause as context. By the second pass the numbering vector has
// its final size, so the addresses handed out as context stay valid.
Found find_all(const std::vector<std::string>& texts, Locale locale) {
  Found f;
  Numbering current;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Own numbers first, so each paragraph knows the clause it lies in.
    if (auto own = detect_paragraph_numbering(texts[i], locale)) {
      // An article number starts from an empty numbering, so a paragraph number of the previous
      // article does not leak into the next. Another number replaces just the paragraph part and
      // keeps the article: "2 乙は…" below 第3条 lies in article 3, paragraph 2.
      if (own->is_article) {
        current = Numbering{};
        current.article = *own;
      } else {
        current.paragraph = *own;
      }
    }
    // Pushed for unnumbered paragraphs too; they inherit the clause above them, or an empty
    // numbering if no number has come yet.
    f.numbering.push_back(current);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string id = "p" + std::to_string(i);
    ParagraphInput in;
    in.id = id;
    in.text = texts[i];
    in.context = &f.numbering[i];
    in.parse_branch = true;
    // The flags ask for strict resolution and for classifications, and the null pointer means no
    // document context. The classified_hits check of the Japanese test needs the second flag.
    f.results.push_back(number_paragraph(in, locale, true, true, nullptr));
  }
  return f;
}

std::pair<std::size_t, std::size_t> byte_range(std::string_view text, OffsetRange r) {
  // Test texts keep references in the BMP, so code points equal units.
  std::size_t unit = 0, i = 0, start = std::string::npos, end = std::string::npos;
  // The range is tested before the end of the text, so a reference that closes the text still gets
  // its end. A range that lies beyond the text leaves npos in the result.
  while (true) {
    if (unit == r.start && start == std::string::npos) start = i;
    if (unit == r.end) {
      end = i;
      break;
    }
    if (i >= text.size()) break;
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the character: 第 starts with 0xE7 and advances three bytes
    // but one unit. In "第1条" the units 0 to 3 thus become the bytes 0 to 7.
    i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    ++unit;
  }
  return {start, end};
}

// A reference tied to its place in the old document: paragraph is an index into the old texts, and
// byte_start an offset into that paragraph's UTF-8 text.
struct Anchor {
  std::size_t paragraph;
  ReferenceHit hit;
  std::string text;
  std::size_t byte_start;
};

// The references of the document, less the article number a heading
// starts with (which the finder also reports).
std::vector<Anchor> anchors_of(const std::vector<std::string>& texts, const Found& f) {
  std::vector<Anchor> out;
  for (std::size_t i = 0; i < f.results.size(); ++i) {
    // Only article headings qualify. A paragraph without a branch, or with one that is no article,
    // keeps a hit at position 0.
    const bool heading = f.results[i].branch && f.results[i].branch->is_article;
    for (const auto& hit : f.results[i].hits)
      if (!(heading && hit.range.start == 0)) {
        // Hit ranges count UTF-16 units while std::string works in bytes, so they are converted
        // before the text is cut out.
        const auto [start, end] = byte_range(texts[i], hit.range);
        out.push_back({i, hit, texts[i].substr(start, end - start), start});
      }
  }
  return out;
}

// Fingerprints as a client keeps them: stable across renumbering.
std::string fingerprint(std::size_t old_index) { return "para " + std::to_string(old_index); }

// Renumbers by inserting a clause, plans and applies the new texts.
std::vector<std::string> renumber_and_apply(const std::vector<std::string>& texts, const Found& before,
                                            const std::vector<std::string>& new_texts, const Found& after,
                                            const std::map<std::size_t, std::size_t>& old_to_new) {
  // Paragraphs new to the document keep this placeholder, which equals no "para N" fingerprint.
  std::vector<std::string> new_fingerprints(new_texts.size(), "inserted");
  // The padding makes these strings differ from the bare fingerprints in the requests below, so an
  // exact comparison would not pair them.
  for (const auto& [o, n] : old_to_new) new_fingerprints[n] = " " + fingerprint(o) + "\n";
  std::vector<ReferenceRenumberParagraph> paragraphs;
  for (std::size_t i = 0; i < new_texts.size(); ++i)
    paragraphs.push_back({"n" + std::to_string(i), static_cast<std::int32_t>(1000 + i), 0, 0, new_fingerprints[i],
                          after.numbering[i]});
  const auto anchors = anchors_of(texts, before);
  std::vector<ReferenceRenumberAnchor> requests;
  // The index k goes into the request id and is read back from the plan id when the text is
  // applied. Unresolved anchors leave gaps in the requests, so a position in that vector could not
  // serve instead.
  for (std::size_t k = 0; k < anchors.size(); ++k) {
    const Anchor& a = anchors[k];
    // Resolves against the old numbering. Old paragraph i covers the offsets i*100 to i*100+99,
    // and the anchor names the start of its own paragraph, so one in paragraph 3 passes 300.
    const auto resolved = resolve_references(
        [&] {
          std::vector<ResolverParagraph> ps;
          for (std::size_t i = 0; i < texts.size(); ++i)
            ps.push_back({"p" + std::to_string(i), static_cast<std::int32_t>(i * 100),
                          static_cast<std::int32_t>(i * 100 + 99), before.numbering[i]});
          return ps;
        }(),
        std::vector<ReferenceAnchor>{{"a", static_cast<std::int32_t>(a.paragraph * 100), a.hit.numbering, {}}});
    if (!resolved[0].target_index) continue;
    const std::size_t old_target = *resolved[0].target_index;
    // The map must hold each old index used here, since at() throws for a missing one.
    const std::size_t new_target = old_to_new.at(old_target);
    // Current and previously detected text are the same, as for a reference nobody has edited. The
    // target paragraph id is left out, so the target is given by its number and fingerprint:
    // "Section 4" in the English test resolves to old index 7, new index 8, number 1008.
    requests.push_back({"a" + std::to_string(k), a.text, a.text, a.hit.numbering, a.hit.info, std::nullopt,
                        static_cast<std::int32_t>(1000 + new_target), fingerprint(old_target)});
  }
  const auto plans = plan_renumbering(paragraphs, requests);
  // Referencing paragraphs keep their text, so the old byte ranges hold;
  // replace from the end of each paragraph towards its start.
  std::vector<std::string> result = new_texts;
  // The reverse walk reaches later references first if the plans keep the order of the requests,
  // which follow the document.
  for (auto it = plans.rbegin(); it != plans.rend(); ++it) {
    const Anchor& a = anchors[std::stoul(it->id.substr(1))];
    std::string& text = result[old_to_new.at(a.paragraph)];
    // Confirms that the old offset still points at the old reference text; a shifted offset would
    // show here before the replacement spoils the paragraph.
    EXPECT_EQ(text.substr(a.byte_start, a.text.size()), a.text);
    text.replace(a.byte_start, a.text.size(), it->replacement_text);
  }
  return result;
}

TEST(NumberingPipelineTest, EnglishContract) {
  const std::vector<std::string> texts = {
      "Section 1 Definitions",
      "Terms used in Section 3.2 and Section 4 have their defined meanings.",
      "Section 2 Term",
      "This Agreement continues until terminated under Section 4.",
      "Section 3 Services",
      "Section 3.1 The Supplier shall perform the Services.",
      "Section 3.2 The Supplier shall report monthly.",
      "Section 4 Termination",
      "Either party may terminate under this Section on notice.",
  };
  const Found f = find_all(texts, Locale::Auto);
  ASSERT_EQ(f.results.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(f.results[i].id, "p" + std::to_string(i));
  EXPECT_EQ(f.results[0].branch->number.text, "Section 1");
  EXPECT_EQ(f.results[6].branch->number.text, "Section 3.2");
  EXPECT_EQ(f.results[1].hits.size(), 2u);
  ASSERT_EQ(f.results[8].hits.size(), 1u);
  EXPECT_EQ(f.results[8].hits[0].numbering.article->number.text, "Section 4");  // "this Section" in Section 4

  // Resolution: Section 3.2 → its sub-clause paragraph, Section 4 → its heading.
  std::vector<ResolverParagraph> ps;
  // Every end offset is 0 here, and the expected targets hold without it.
  for (std::size_t i = 0; i < texts.size(); ++i)
    ps.push_back({"p" + std::to_string(i), static_cast<std::int32_t>(i * 100), 0, f.numbering[i]});
  // The second value is the start of the paragraph holding the reference: 100 for paragraph 1, 300
  // for paragraph 3.
  const std::vector<ReferenceAnchor> anchors = {{"r1", 100, f.results[1].hits[0].numbering, {}},
                                                {"r2", 100, f.results[1].hits[1].numbering, {}},
                                                {"r3", 300, f.results[3].hits[0].numbering, {}}};
  const auto resolved = resolve_references(ps, anchors);
  ASSERT_EQ(resolved.size(), 3u);
  EXPECT_EQ(resolved[0].target_paragraph_id, "p6");
  // The end index is exclusive. Section 4 begins at paragraph 7, so the popover for Section 3.2
  // stops there, while the one for Section 4 takes in its unnumbered last paragraph and ends at 9,
  // the paragraph count.
  EXPECT_EQ(resolved[0].popover_end_index, 7u);
  EXPECT_EQ(resolved[1].target_paragraph_id, "p7");
  EXPECT_EQ(resolved[1].popover_end_index, 9u);
  EXPECT_EQ(resolved[2].target_paragraph_id, "p7");

  // A new Section 2 is inserted: 2 → 3, 3 → 4, 4 → 5.
  const std::vector<std::string> new_texts = {
      "Section 1 Definitions",
      "Terms used in Section 3.2 and Section 4 have their defined meanings.",
      "Section 2 Scope",
      "Section 3 Term",
      "This Agreement continues until terminated under Section 4.",
      "Section 4 Services",
      "Section 4.1 The Supplier shall perform the Services.",
      "Section 4.2 The Supplier shall report monthly.",
      "Section 5 Termination",
      "Either party may terminate under this Section on notice.",
  };
  const Found after = find_all(new_texts, Locale::Auto);
  // Old indices 0 and 1 stay, and the rest move up by one because the new clause takes index 2,
  // which therefore has no entry as a target.
  const std::map<std::size_t, std::size_t> old_to_new = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5},
                                                         {5, 6}, {6, 7}, {7, 8}, {8, 9}};
  const auto applied = renumber_and_apply(texts, f, new_texts, after, old_to_new);
  EXPECT_EQ(applied[1], "Terms used in Section 4.2 and Section 5 have their defined meanings.");
  EXPECT_EQ(applied[4], "This Agreement continues until terminated under Section 5.");
  // The phrase resolves to its own clause, whose number changed from 4 to 5, yet the wording names
  // no number and stays.
  EXPECT_EQ(applied[9], "Either party may terminate under this Section on notice.");
}

TEST(NumberingPipelineTest, JapaneseContract) {
  const std::vector<std::string> texts = {
      "第1条（目的）",
      "本契約は、第3条第2項に定める業務の委託について定める。",
      "第2条（定義）",
      "前条及び第３条に定める用語の意義は、別紙第1条による。",
      "第3条（業務）",
      "1 乙は、業務を誠実に遂行する。",
      "2 乙は、毎月、業務の結果を報告する。",
  };
  const Found f = find_all(texts, Locale::Auto);
  ASSERT_EQ(f.results[1].hits.size(), 1u);
  ASSERT_EQ(f.results[3].hits.size(), 2u);  // 前条 and 第３条; 別紙第1条 is dropped
  // The paragraph lies in article 2, so the relative 前条 resolves to article 1.
  EXPECT_EQ(f.results[3].hits[0].numbering.article->number.text, "第1条");
  ASSERT_TRUE(f.results[3].classified_hits);
  // The classified list also counts the reference to the annex that the plain hits leave out: 2 +
  // 1 = 3.
  EXPECT_EQ(f.results[3].classified_hits->size(), 3u);

  std::vector<ResolverParagraph> ps;
  for (std::size_t i = 0; i < texts.size(); ++i)
    ps.push_back({"p" + std::to_string(i), static_cast<std::int32_t>(i * 10), 0, f.numbering[i]});
  const auto resolved = resolve_references(ps, std::vector<ReferenceAnchor>{{"r", 10, f.results[1].hits[0].numbering, {}}});
  EXPECT_EQ(resolved[0].target_paragraph_id, "p6");
  // The target is the numbered paragraph p6, but the popover opens at the heading of its article,
  // p4, and runs to the end of that article.
  EXPECT_EQ(resolved[0].popover_start_index, 4u);
  EXPECT_EQ(resolved[0].popover_end_index, 7u);

  // A new article 2 is inserted.
  const std::vector<std::string> new_texts = {
      "第1条（目的）",
      "本契約は、第3条第2項に定める業務の委託について定める。",
      "第2条（適用範囲）",
      "第3条（定義）",
      "前条及び第３条に定める用語の意義は、別紙第1条による。",
      "第4条（業務）",
      "1 乙は、業務を誠実に遂行する。",
      "2 乙は、毎月、業務の結果を報告する。",
  };
  const Found after = find_all(new_texts, Locale::Auto);
  const std::map<std::size_t, std::size_t> old_to_new = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}};
  const auto applied = renumber_and_apply(texts, f, new_texts, after, old_to_new);
  // Only the article part moves; the paragraph number 2 within the article is unchanged.
  EXPECT_EQ(applied[1], "本契約は、第4条第2項に定める業務の委託について定める。");
  // 前条 keeps its keyword (it is relative); the full-width number is rewritten in kind.
  EXPECT_EQ(applied[4], "前条及び第４条に定める用語の意義は、別紙第1条による。");

  std::string json;
  json::write_find_numberings_result(json, f.results);
  // A heading's own article number is reported as a reference too.
  EXPECT_EQ(json.rfind(R"({"paragraphs":[{"id":"p0","hits":[{"numbering":{"jou":{"number":{"text":"第1条","num":1},)", 0),
            0u);
}

}  // namespace
}  // namespace numbering_matcher
