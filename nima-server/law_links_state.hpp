// The law-reference state: the linking engine built once at start-up from
// trk_config.json and only read afterwards, so that parses of different
// requests run at the same time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "law-links/front/link_engine.hpp"
#include "nima-server/cancel.hpp"
#include "platform/result/result.hpp"

namespace nima_server {

// The largest /tarn/parse reply: a text whose links would need more is
// answered with an error instead.
inline constexpr std::size_t kMaxLawLinksReplyBytes = std::size_t{64} << 20;

class LawLinksState {
 public:
  // Reads the configuration file at `path` and builds the engine; the failure
  // text when the file cannot be read or decoded or the engine cannot use it.
  static platform::Result<std::shared_ptr<LawLinksState>, std::string> create(const std::string& path);

  const law_links::front::LinkEngine& engine() const { return engine_; }

 private:
  LawLinksState() = default;
  law_links::front::LinkEngine engine_;
};

// What became of one /tarn/parse.
struct LawLinksParseOutcome {
  enum class Kind {
    Success,    // `text` is the whole reply, envelope and all
    Refused,    // `text` says why the options were refused
    Cancelled,  // the client went away: the parse stopped
    TooLarge,   // the reply would exceed the limit: the parse stopped
  };
  Kind kind = Kind::Success;
  std::string text;
};

// One /tarn/parse: the text split into paragraphs as the only document,
// parsed and written out paragraph by paragraph into the reply, which may
// hold at most `reply_limit` bytes. A set `cancel` flag stops the parse at
// the next paragraph.
LawLinksParseOutcome run_law_links_parse(const LawLinksState& state, std::string parse_text,
                                         std::optional<std::string> numbering_style, std::optional<std::string> law_code,
                                         std::optional<std::string> as_of_date, const CancelFlag& cancel,
                                         std::size_t reply_limit = kMaxLawLinksReplyBytes);

// "trk_config.json" in the directory of the running program, or the bare name
// when that directory is unknown.
std::string law_links_config_path();

}  // namespace nima_server
