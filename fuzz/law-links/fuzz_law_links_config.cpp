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

#include "law-links/engine/config.hpp"
#include "law-links/engine/packed_value.hpp"
#include "law-links/engine/zip_util.hpp"
#include "law-links/front/link_engine.hpp"
#include "platform/text/base64.hpp"

namespace {

namespace cfg = law_links::config;

void require(bool ok) {
  if (!ok) std::abort();
}

void config(std::string_view text) {
  auto decoded = cfg::Config::from_json(text);
  if (!decoded) return;
  cfg::Config* c = &decoded.value();
  for (cfg::Municipality& j : c->municipality_list) {
    law_links::front::prepare_municipality(j);
    const std::size_t laws = j.law_list ? j.law_list->size() : 0;
    for (const auto& [code, at] : j.law_index_by_code) require(at < laws);
    const std::size_t abbreviations = j.outside_abbreviation_list ? j.outside_abbreviation_list->size() : 0;
    for (const auto& [code, list] : j.outside_abbreviations_by_code)
      for (std::uint64_t at : list) require(at < abbreviations && !(*j.outside_abbreviation_list)[at].abbreviation.empty());
  }
}

void unpack(std::string_view bytes) {
  std::string error;
  auto direct = law_links::utils::zip_util::read_first_entry(bytes, error, 1 << 20);
  if (direct) require(direct->bytes.size() <= (1u << 20));
  auto text = law_links::utils::packed_value::unpack(bytes, error);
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
      (void)cfg::law_list_from_json(rest);
      break;
    case 2:
      (void)cfg::StartupParameters::from_json(rest);
      break;
    default:
      unpack(rest);
      break;
  }
  return 0;
}
