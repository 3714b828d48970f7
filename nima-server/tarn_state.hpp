// The law-reference state: the linking engine built once at start-up from
// trk_config.json, behind one lock that each parse holds throughout.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tarn-plus/tarn-multi/link_engine.hpp"

namespace nima_server {

class TarnState {
 public:
  // Reads the configuration file at `path` and builds the engine; the failure
  // text when the file cannot be read or decoded or the engine cannot use it.
  static std::variant<std::shared_ptr<TarnState>, std::string> create(const std::string& path);

 private:
  friend std::variant<std::vector<tarn_multi::LinkedDocument>, std::string> run_tarn_parse(
      const TarnState&, std::string, std::optional<std::string>, std::optional<std::string>,
      std::optional<std::string>);
  TarnState() = default;
  mutable std::mutex mutex_;
  tarn_multi::LinkEngine engine_;
};

// One /tarn/parse under the engine's lock: the text split into paragraphs as
// the only document, parsed and returned. A refusal of the options comes back
// as its text (index 1).
std::variant<std::vector<tarn_multi::LinkedDocument>, std::string> run_tarn_parse(
    const TarnState& state, std::string parse_text, std::optional<std::string> jkg_style,
    std::optional<std::string> hou_cd, std::optional<std::string> naiyo_gz_ymd);

// "trk_config.json" in the directory of the running program, or the bare name
// when that directory is unknown.
std::string tarn_config_path();

}  // namespace nima_server
