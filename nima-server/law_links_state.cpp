/*
 * Loads the link engine from a configuration file and runs parses whose JSON reply is built while
 * paragraphs arrive. The engine hands each linked paragraph to a writer, which appends it and
 * answers whether to go on. The writer records why it stopped, and its final step turns that into
 * an outcome, with a reply only on success. The file's default path lies beside the running
 * executable.
 */
#include "nima-server/law_links_state.hpp"

#include <filesystem>

#include "nima-server/records/law_links.hpp"
#include "nima-server/text_file.hpp"
#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace nima_server {

namespace log = platform::log;

namespace {
constexpr std::string_view kTarget = "nima_server::tarn_state";
constexpr std::string_view kConfigName = "trk_config.json";
}  // namespace

platform::Result<std::shared_ptr<LawLinksState>, std::string> LawLinksState::create(const std::string& path) {
  log::info(kTarget, "initializing tarn parser...", {log::display("path", path)});
  auto file = read_text_file(path);
  if (!file) return platform::Failure("Failed to read tarn config: " + file.error());
  auto param = law_links::config::StartupParameters::from_json(file.value());
  if (!param) return platform::Failure("Failed to parse tarn config: " + param.error().text());
  // The raw text is no longer needed once parsed, so its memory is released before the engine is
  // built, which keeps the two from adding up.
  file.value().clear();
  file.value().shrink_to_fit();
  const auto& init = param.value();
  std::shared_ptr<LawLinksState> state(new LawLinksState());
  if (auto error = state->engine_.init(init.config, init.municipality_list))
    return platform::Failure("Failed to initialize tarn engine: " + *error);
  log::info(kTarget, "tarn parser initialized");
  return state;
}

namespace {

// Writes each linked paragraph into the reply as it comes, and stops the
// parse when the client is gone or the reply would grow past its limit.
class ReplyWriter : public law_links::front::ParseObserver {
 public:
  ReplyWriter(const CancelFlag& cancel, std::size_t limit) : cancel_(cancel), limit_(limit) {
    // The success envelope around the one document's paragraphs.
    reply_ = R"({"status":"success","result":[{"paragraphs":[)";
  }
  bool keep_going() override {
    // Cancellation is checked afresh on each call and replaces an earlier TooLarge, so a client
    // that has gone is reported as Cancelled.
    if (cancel_.is_cancelled()) stop_ = LawLinksParseOutcome::Kind::Cancelled;
    return !stop_;
  }
  bool take(std::size_t, law_links::LinkParagraph&& paragraph) override {
    if (!keep_going()) return false;
    ++linked_;
    if (!first_) reply_ += ',';
    first_ = false;
    records::write_link_paragraph(reply_, paragraph);
    // The four closing bytes are counted in advance, so a finished reply never exceeds the limit:
    // with a limit of 100, 96 bytes written pass and 97 stop the parse. The paragraph is already
    // appended by then, but a stopped reply is discarded whole.
    if (reply_.size() + kClosing.size() > limit_) stop_ = LawLinksParseOutcome::Kind::TooLarge;
    return !stop_;
  }
  // Every link the reply keeps costs at least the bytes of an empty one,
  // and each of its tokens those of an empty token.
  law_links::LinkBudget link_budget() const override {
    // The least costs are measured once, by writing an empty link with and without one empty
    // token, so they follow the record format when it changes.
    static const std::pair<std::size_t, std::size_t> least = [] {
      std::string empty_link;
      records::write_link(empty_link, law_links::Link{});
      law_links::Link one;
      one.component_tokens.emplace_back();
      std::string with_token;
      records::write_link(with_token, one);
      return std::pair{empty_link.size(), with_token.size() - empty_link.size()};
    }();
    const std::size_t used = reply_.size() + kClosing.size();
    // The sizes are unsigned, so a reply already at or past the limit must yield 0 here;
    // subtracting would wrap to a huge budget.
    return {used >= limit_ ? 0 : limit_ - used, least.first, least.second};
  }
  void too_many_links() override { stop_ = LawLinksParseOutcome::Kind::TooLarge; }
  std::size_t linked() const { return linked_; }
  LawLinksParseOutcome finish() {
    if (stop_) {
      reply_ = {};
      return {*stop_, {}};
    }
    // Closes, in order, the paragraphs array, the document object, the result array and the
    // envelope that the constructor opened; the two literals must change together.
    reply_ += kClosing;
    return {LawLinksParseOutcome::Kind::Success, std::move(reply_)};
  }

 private:
  static constexpr std::string_view kClosing = "]}]}";
  const CancelFlag& cancel_;
  std::size_t limit_;
  std::string reply_;
  bool first_ = true;
  std::size_t linked_ = 0;
  std::optional<LawLinksParseOutcome::Kind> stop_;
};

}  // namespace

LawLinksParseOutcome run_law_links_parse(const LawLinksState& state, std::string parse_text,
                                         std::optional<std::string> numbering_style, std::optional<std::string> law_code,
                                         std::optional<std::string> as_of_date, const CancelFlag& cancel,
                                         std::size_t reply_limit) {
  std::vector<std::vector<law_links::LinkParagraph>> documents;
  documents.push_back(law_links::front::LinkEngine::split_paragraphs(std::move(parse_text)));
  // Counted now because the documents are moved into the engine below, and the log line for a
  // cancelled parse still needs the number.
  const std::size_t paragraphs = documents.front().size();
  ReplyWriter writer(cancel, reply_limit);
  // A refusal returns its own message and drops whatever the writer has gathered; otherwise the
  // writer decides between success, cancelled and too large.
  if (auto refusal = state.engine().parse_into(std::move(documents), numbering_style, law_code, as_of_date, {0}, writer))
    return {LawLinksParseOutcome::Kind::Refused, std::move(*refusal)};
  LawLinksParseOutcome outcome = writer.finish();
  if (outcome.kind == LawLinksParseOutcome::Kind::Cancelled)
    log::info(kTarget, "tarn/parse stopped: its client went away",
              {log::uint("linked", writer.linked()), log::uint("paragraphs", paragraphs)});
  return outcome;
}

std::string law_links_config_path() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a readable link to the executable, the bare file name is returned, which resolves
  // against the working directory.
  if (ec || !exe.has_parent_path()) return std::string(kConfigName);
  // Bytes that are not UTF-8 become U+FFFD, one each.
  return platform::text::lossy_utf8_per_byte((exe.parent_path() / kConfigName).string());
}

}  // namespace nima_server
