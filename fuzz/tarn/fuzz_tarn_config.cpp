// Runs arbitrary bytes through the law-reference configuration readers: the
// record decoder (configuration, law tables, the file record) followed by the
// start-up index building, and the unpacker of packed values (strict base64,
// then the first ZIP entry; raw bytes also go straight to the ZIP reader).
// Checks that a decoded configuration's indexes point inside their lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "platform/text/base64.hpp"
#include "law-links/engine/config.hpp"
#include "law-links/engine/jsvalue_util.hpp"
#include "law-links/engine/zip_util.hpp"
#include "law-links/front/link_engine.hpp"

namespace {

namespace cfg = law_links::config;

void require(bool ok) {
  if (!ok) std::abort();
}

void config(std::string_view text) {
  auto decoded = cfg::Config::from_json(text);
  auto* c = std::get_if<cfg::Config>(&decoded);
  if (c == nullptr) return;
  for (cfg::Jititai& j : c->jititai_list) {
    law_links::front::prepare_jititai(j);
    const std::size_t laws = j.hourei_list ? j.hourei_list->size() : 0;
    for (const auto& [code, at] : j.hou_cd_hourei_map) require(at < laws);
    const std::size_t abbreviations = j.gaibu_ryaku_list ? j.gaibu_ryaku_list->size() : 0;
    for (const auto& [code, list] : j.hou_cd_gaibu_map)
      for (std::uint64_t at : list) require(at < abbreviations && !(*j.gaibu_ryaku_list)[at].ryaku_nm.empty());
  }
}

void unpack(std::string_view bytes) {
  std::string error;
  auto direct = law_links::utils::zip_util::read_first_entry(bytes, error, 1 << 20);
  if (direct) require(direct->bytes.size() <= (1u << 20));
  auto text = law_links::utils::jsvalue_util::unpack(bytes, error);
  if (!text) require(!error.empty());
  // Decoding is canonical: what decodes encodes back to the same text, but
  // for the optional padding.
  if (auto decoded = platform::text::decode_base64(bytes)) {
    auto strip = [](std::string_view s) {
      while (!s.empty() && s.back() == '=') s.remove_suffix(1);
      return s;
    };
    require(strip(platform::text::encode_base64(*decoded)) == strip(bytes));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      config(rest);
      break;
    case 1:
      (void)cfg::hourei_list_from_json(rest);
      break;
    case 2:
      (void)cfg::InitParam::from_json(rest);
      break;
    default:
      unpack(rest);
      break;
  }
  return 0;
}
