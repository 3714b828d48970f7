// A generated contract as a Word document: the parts of a Flat OPC package
// (numbering, styles, tables, fields, hyperlinks and tracked changes), about
// 40 paragraphs a page.
#pragma once

#include <cstdio>
#include <string>

namespace ooxml_bench {

inline constexpr const char* kNs =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

inline std::string para_id(unsigned n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", n);
  return buf;
}

inline std::string run(const std::string& t) {
  return "<w:r><w:rPr><w:rFonts w:hint=\"eastAsia\"/><w:sz w:val=\"21\"/></w:rPr><w:t xml:space=\"preserve\">" +
         t + "</w:t></w:r>";
}

inline std::string list_para(unsigned id, int num, int level, const std::string& text) {
  return "<w:p w14:paraId=\"" + para_id(id) + "\"><w:pPr><w:pStyle w:val=\"Body\"/><w:numPr><w:ilvl w:val=\"" +
         std::to_string(level) + "\"/><w:numId w:val=\"" + std::to_string(num) +
         "\"/></w:numPr><w:ind w:left=\"420\" w:hanging=\"420\"/></w:pPr>" + run(text) + "</w:p>";
}

struct Parts {
  std::string document, numbering, styles, relationships;
};

// About 40 paragraphs make one page.
inline Parts contract_parts(int pages) {
  const std::string clause =
      "甲及び乙は、本契約に定める条件に従い、誠実に協議の上、業務を遂行するものとする。"
      "The Parties shall perform their obligations in good faith under this Agreement.";
  std::string body;
  unsigned id = 1;
  for (int page = 0; page < pages; ++page) {
    body += "<w:p w14:paraId=\"" + para_id(id++) + "\"><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" +
            run("第" + std::to_string(page + 1) + "条（目的）") + "</w:p>";
    for (int k = 0; k < 12; ++k) body += list_para(id++, 1, k % 3 == 0 ? 0 : 1, clause);
    for (int k = 0; k < 8; ++k) {
      // The paragraph and its two revision marks each take an id of their own, in this order.
      const unsigned paragraph = id++;
      const unsigned deletion = id++;
      const unsigned insertion = id++;
      body += "<w:p w14:paraId=\"" + para_id(paragraph) + "\">" + run("（" + std::to_string(k + 1) + "）" + clause) +
              "<w:del w:id=\"" + std::to_string(deletion) +
              "\" w:author=\"a\"><w:r><w:delText>削除</w:delText></w:r></w:del>"
              "<w:ins w:id=\"" + std::to_string(insertion) + "\" w:author=\"a\">" + run("追加") + "</w:ins></w:p>";
    }
    body += "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE "
            "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run(std::to_string(page + 1)) +
            "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:hyperlink r:id=\"rId1\">" + run("https://example.com") +
            "</w:hyperlink></w:p>";
    body += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>";
    for (int row = 0; row < 6; ++row) {
      body += "<w:tr w14:paraId=\"" + para_id(id++) + "\">";
      for (int cell = 0; cell < 3; ++cell) {
        body += "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr><w:p w14:paraId=\"" + para_id(id++) +
                "\">" + run("項目" + std::to_string(cell)) + "</w:p></w:tc>";
      }
      body += "</w:tr>";
    }
    body += "</w:tbl>";
  }
  std::string document = "<w:document" + std::string(kNs) + "><w:body>" + body + "</w:body></w:document>";
  std::string numbering =
      "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"%1.\"/><w:pPr><w:ind w:left=\"420\" w:hanging=\"420\"/></w:pPr></w:lvl>"
      "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"aiueoFullWidth\"/><w:lvlText w:val=\"(%2)\"/>"
      "</w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
  std::string styles =
      "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:style w:type=\"paragraph\" w:styleId=\"Body\"><w:pPr><w:ind w:firstLineChars=\"100\"/></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:basedOn w:val=\"Body\"/></w:style></w:styles>";
  std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Target=\"https://example.com\"/></Relationships>";
  return Parts{std::move(document), std::move(numbering), std::move(styles), std::move(rels)};
}

// The parts as one Flat OPC package.
inline std::string flat_opc(const Parts& p) {
  auto part = [](const char* name, const std::string& xml) {
    return std::string("<pkg:part pkg:name=\"") + name + "\"><pkg:xmlData>" + xml + "</pkg:xmlData></pkg:part>";
  };
  return "<?xml version=\"1.0\"?><pkg:package xmlns:pkg=\"http://schemas.microsoft.com/office/2006/xmlPackage\">" +
         part("/word/document.xml", p.document) + part("/word/numbering.xml", p.numbering) +
         part("/word/styles.xml", p.styles) + part("/word/_rels/document.xml.rels", p.relationships) +
         "</pkg:package>";
}

inline std::string contract(int pages) { return flat_opc(contract_parts(pages)); }

}  // namespace ooxml_bench
