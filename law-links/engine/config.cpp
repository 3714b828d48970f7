#include "law-links/engine/config.hpp"

namespace law_links::config {

namespace json = platform::json;

const Jititai* Config::jititai(std::string_view code) const {
  for (const Jititai& j : jititai_list)
    if (j.jtt_cd == code) return &j;
  return nullptr;
}

std::variant<Config, json::Error> Config::from_json(std::string_view bytes) {
  return json::from_text<Config>(bytes, json::Reader::Mode::Config);
}

std::variant<std::vector<Hourei>, json::Error> hourei_list_from_json(std::string_view bytes) {
  return json::from_text<std::vector<Hourei>>(bytes, json::Reader::Mode::Config);
}

std::variant<InitParam, json::Error> InitParam::from_json(std::string_view text) {
  return json::from_text<InitParam>(text, json::Reader::Mode::Config);
}

}  // namespace law_links::config
