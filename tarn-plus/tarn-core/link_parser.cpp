#include "tarn-plus/tarn-core/link_parser.hpp"

#include <stdexcept>

#include "platform/log/log.hpp"
#include "tarn-plus/tarn-core/parser_util.hpp"

namespace tarn_core::parser {

namespace log = platform::log;
using mirel::pavo::poskey::PavoPosKey;

namespace {

constexpr std::string_view kTarget = "tarn_core::parser";

void debug_info(const ParagraphInfo& info) {
  if (!log::enabled(log::Level::Debug, kTarget)) return;
  log::debug(kTarget, "\tp_info = " + debug_text(info));
}

}  // namespace

LinkParser::LinkParser(const config::Config& config) : config_(config) {
  for (const config::Jititai& j : config.jititai_list) {
    auto& kinds = law_kinds_[j.jtt_cd];
    kinds.clear();  // a later municipality of one code replaces the earlier map
    for (const config::HouSbt& s : j.hou_sbt_list) kinds.insert_or_assign(s.sbt_code, s.sbt_string);
  }
}

void LinkParser::set_options(std::optional<std::string> hou_cd, std::uint64_t era_date, JkgStyle style) {
  first_.paragraphs.clear();
  first_.sento_keys.clear();
  hou_cd_ = std::move(hou_cd);
  era_date_ = era_date;
  style_ = style;
}

void LinkParser::add_paragraph(LinkParagraph paragraph) {
  const std::uint64_t index = first_.paragraphs.size();
  ParagraphInfo info;
  info.index = index;
  info.paragraph = std::move(paragraph);

  std::optional<PavoPosKey> key;
  if (const std::string& text = poskey_of(info.paragraph); !text.empty()) {
    key = PavoPosKey::from_text(text);
    checker_.add(*key);
  }

  if (const auto* t = std::get_if<TextParagraph>(&info.paragraph)) {
    info.deleted_shell = parser_util::is_deleted_shell(t->text);
  }

  if (key) {
    if (key->detail_kind == "1") {
      if (last_heading_) {
        first_.paragraphs.at(*last_heading_).next_hss_index = index;
        info.prev_hss_index = last_heading_;
      }
      last_heading_ = index;
    } else {
      info.hss_index = last_heading_;
    }
  }
  if (parser_util::is_sento_paragraph(info.paragraph, key ? &*key : nullptr)) first_.sento_keys.push_back(*key);
  first_.paragraphs.push_back(std::move(info));
}

std::vector<LinkParagraph> LinkParser::link_paragraph(const std::vector<std::uint64_t>& indexes) const {
  std::vector<LinkParagraph> result;
  result.reserve(indexes.size());
  std::optional<Link> carried;
  for (std::uint64_t at : indexes) {
    ParagraphInfo info = first_.paragraphs.at(at);
    debug_info(info);
    if (carried && std::holds_alternative<CellGroup>(info.paragraph)) info.hyo_keisyo_link = carried;
    debug_info(info);

    std::optional<PavoPosKey> key;
    if (const std::string& text = poskey_of(info.paragraph); !text.empty()) key = PavoPosKey::from_text(text);

    parser_util::drop_other_word_links(info.paragraph);
    debug_info(info);
    debug_info(info);
    parser_util::filter_links(info.paragraph, key ? &*key : nullptr, hou_cd_, config_.jtt_cd);

    if (std::holds_alternative<TextParagraph>(info.paragraph)) {
      const Link* inherited = parser_util::first_hyo_keisyo_link(info.paragraph);
      carried = inherited ? std::optional<Link>(*inherited) : std::nullopt;
    }

    for_each_link_list(info.paragraph, [&](std::vector<Link>& links) {
      for (Link& link : links) {
        const config::Jititai* j = config_.jititai(link.jtt_cd);
        if (j != nullptr && j->inyou_sys_kbn) link.inyou_sys_kbn = *j->inyou_sys_kbn;
      }
    });
    result.push_back(std::move(info.paragraph));
  }
  return result;
}

FirstPass LinkParser::take_first_pass() {
  FirstPass out = std::move(first_);
  first_ = {};
  return out;
}

void LinkParser::adopt(FirstPass first_pass, PosKeyAtesakiChecker checker) {
  first_ = std::move(first_pass);
  checker_ = std::move(checker);
}

}  // namespace tarn_core::parser
