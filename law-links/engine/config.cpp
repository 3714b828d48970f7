/*
 * Reads the configuration, the law list and the startup parameters from JSON, all in the reader's
 * Config mode with failures returned in the Result, and finds municipalities by code.
 */
#include "law-links/engine/config.hpp"

namespace law_links::config {

namespace json = platform::json;

// Scans in list order, so the first of duplicate codes wins; the pointer refers into this Config's
// list and must not outlive it.
const Municipality* Config::municipality(std::string_view code) const {
  for (const Municipality& j : municipality_list)
    if (j.municipality_code == code) return &j;
  return nullptr;
}

platform::Result<Config, json::Error> Config::from_json(std::string_view bytes) {
  return json::from_text<Config>(bytes, json::Reader::Mode::Config);
}

platform::Result<std::vector<Law>, json::Error> law_list_from_json(std::string_view bytes) {
  return json::from_text<std::vector<Law>>(bytes, json::Reader::Mode::Config);
}

platform::Result<StartupParameters, json::Error> StartupParameters::from_json(std::string_view text) {
  return json::from_text<StartupParameters>(text, json::Reader::Mode::Config);
}

}  // namespace law_links::config
