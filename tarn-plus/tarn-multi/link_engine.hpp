// The linking engine behind /tarn/parse: one configuration holding every
// municipality with its prepared law indexes, filled once at start-up from
// the packed values of trk_config.json and only read afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarn-plus/tarn-core/config.hpp"

namespace tarn_multi {

using tarn_core::config::Config;
using tarn_core::config::InitParamJtt;

class LinkEngine {
 public:
  // An empty engine: no municipality code, no municipalities.
  LinkEngine() = default;

  // Unpacks `config_text` as the configuration and the law tables of
  // `jititai_list` into its municipalities, and builds their indexes. On
  // failure (a packed value that does not unpack or decode, a configuration
  // whose own code names no municipality) the engine keeps what it held and
  // the error is returned.
  std::optional<std::string> init(std::string_view config_text, const std::vector<InitParamJtt>& jititai_list);

  const Config& config() const { return config_; }

 private:
  Config config_;
};

// Drops the configuration entries that could make a scan stand still or read
// past an entry (empty words, too-short word-context rules, positions outside
// their lists), each with a WARN naming list and entry; then fills
// `hou_cd_hourei_map`, `hou_nm_tree` and `hou_cd_gaibu_map`.
void prepare_jititai(tarn_core::config::Jititai& jititai);

}  // namespace tarn_multi
