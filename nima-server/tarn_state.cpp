/*
 * Loads the parser configuration, builds the linking engine from it and runs parses on that engine
 * one at a time. A failure at start-up comes back as text that names the step that failed:
 * reading, decoding or engine set-up. The configuration is looked for next to the running
 * executable.
 */
#include "nima-server/tarn_state.hpp"

#include <filesystem>

#include "nima-server/text_file.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"

namespace nima_server {

namespace log = platform::log;

namespace {
constexpr std::string_view kTarget = "nima_server::tarn_state";
constexpr std::string_view kConfigName = "trk_config.json";
}  // namespace

std::variant<std::shared_ptr<TarnState>, std::string> TarnState::create(const std::string& path) {
  log::info(kTarget, "initializing tarn parser...", {log::display("path", path)});
  auto file = read_text_file(path);
  if (file.index() == 1) return "Failed to read tarn config: " + std::get<1>(file);
  auto param = tarn_core::config::InitParam::from_json(std::get<0>(file));
  if (auto* e = std::get_if<platform::json::Error>(&param)) return "Failed to parse tarn config: " + e->text();
  // The decoded parameters are all that is needed from here on, so the raw text is given up before
  // the engine is built.
  std::get<0>(file).clear();
  std::get<0>(file).shrink_to_fit();
  const auto& init = std::get<tarn_core::config::InitParam>(param);
  // The constructor is private, which std::make_shared cannot reach.
  std::shared_ptr<TarnState> state(new TarnState());
  if (auto error = state->engine_.init(init.config, init.jititai_list))
    return "Failed to initialize tarn engine: " + *error;
  log::info(kTarget, "tarn parser initialized");
  return state;
}

std::variant<std::vector<tarn_multi::LinkedDocument>, std::string> run_tarn_parse(
    const TarnState& state, std::string parse_text, std::optional<std::string> jkg_style,
    std::optional<std::string> hou_cd, std::optional<std::string> naiyo_gz_ymd) {
  // The mutex is mutable, so a parse can lock it through the const state. It is held until the
  // result has been built.
  std::lock_guard lock(state.mutex_);
  std::vector<std::vector<tarn_core::LinkParagraph>> documents;
  documents.push_back(tarn_multi::LinkEngine::split_paragraphs(std::move(parse_text)));
  return state.engine_.parse(std::move(documents), jkg_style, hou_cd, naiyo_gz_ymd, {0});
}

std::string tarn_config_path() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The bare name is resolved against the working directory.
  if (ec || !exe.has_parent_path()) return std::string(kConfigName);
  const std::string joined = (exe.parent_path() / kConfigName).string();
  if (platform::text::is_valid_utf8(joined)) return joined;
  // Bytes that are not UTF-8 become U+FFFD.
  std::string text;
  for (std::size_t i = 0; i < joined.size();) {
    char32_t cp = 0;
    std::size_t len = 0;
    platform::text::append_utf8(text, platform::text::decode_utf8(joined, i, cp, len) ? cp : U'\uFFFD');
    // Progress depends on decode_utf8 setting len above 0 even for bytes it rejects; a len of 0
    // would loop forever.
    i += len;
  }
  return text;
}

}  // namespace nima_server
