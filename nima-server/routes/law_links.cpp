// POST /tarn/parse.
#include "nima-server/app.hpp"
#include "nima-server/cancel.hpp"
#include "nima-server/envelope.hpp"
#include "nima-server/law_links_state.hpp"
#include "nima-server/records/requests.hpp"
#include "nima-server/records/law_links.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/route_span.hpp"
#include "nima-server/routes/routes.hpp"
#include "nima-server/trace_layer.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/blocking_pool.hpp"

namespace nima_server::routes {

namespace http = platform::http;
namespace log = platform::log;

namespace {

constexpr std::string_view kTarget = "nima_server::routes::tarn";

// Serves both a body that could not be read and options that were refused. The callers pass only
// the error text, so a refusal's own status, such as 415 or 413, is not used: the client gets an
// error envelope instead. The request span is entered first so that the error event is logged
// inside it.
http::Response invalid_request(http::Request& req, const std::string& error) {
  auto entered = trace_layer::enter_request_span(req);
  log::error_event(kTarget, "tarn/parse: invalid request", {log::error(error)});
  return http::Response::json(envelope_error("invalid request: " + error));
}

}  // namespace

boost::asio::awaitable<http::Response> law_links_parse(http::Request& req, std::shared_ptr<const AppState> state) {
  auto extracted = co_await extract_json<records::LawLinksParseRequest>(req);
  if (!extracted) co_return invalid_request(req, extracted.error().body);
  auto request = std::move(extracted).value();
  // The options are checked before any work is queued, so a bad numbering style or date is
  // answered without taking a place on the blocking pool.
  if (auto refusal = law_links::front::check_parse_options(request.numbering_style, request.as_of_date))
    co_return invalid_request(req, *refusal);

  // Taken now because the text is moved into the task below, while the later log events still need
  // its length.
  const std::uint64_t text_len = request.parse_text.size();
  log_started_in_request_span(req, kTarget, "tarn/parse started", {log::uint("text_len", text_len)});
  // Dropped before the parse has ended, the handler's client has gone: the
  // parse stops at its next paragraph.
  struct CancelOnDrop {
    // The task holds a copy of this flag, which is how a cancel made by the destructor reaches a
    // parse that is already running.
    CancelFlag flag = CancelFlag::make();
    bool completed = false;
    // Acts when the coroutine is destroyed while it waits for the parse, since completed is still
    // false then. After a normal return from the wait it does nothing.
    ~CancelOnDrop() {
      if (completed) return;
      flag.cancel();
      log::warn(kTarget, "tarn/parse cancelled (client likely disconnected)");
    }
  } guard;
  // The task owns the request's strings and its own flag, so it uses nothing from the coroutine's
  // frame, which may be gone before the parse ends. The lambda is mutable so that the strings can
  // be moved on into the parse.
  auto work = [law_links = state->law_links, request = std::move(request), flag = guard.flag]() mutable {
    return run_law_links_parse(*law_links, std::move(request.parse_text), std::move(request.numbering_style),
                               std::move(request.law_code), std::move(request.as_of_date), flag);
  };
  auto outcome = co_await platform::runtime::run_blocking(std::move(work));
  // Set before the outcome is looked at, so that a failed task or a refused text is not also
  // logged as a client that disconnected.
  guard.completed = true;
  auto entered = trace_layer::enter_request_span(req);
  if (!outcome) {
    const std::string& text = outcome.error().message;
    log::error_event(kTarget, "tarn/parse task panicked", {log::error(text)});
    co_return task_panicked_response(text);
  }
  LawLinksParseOutcome& result = outcome.value();
  // The kind decides what the text holds: the reason for Refused, the finished reply for Success.
  switch (result.kind) {
    case LawLinksParseOutcome::Kind::Refused:
      log::error_event(kTarget, "tarn/parse: invalid request", {log::error(result.text)});
      co_return http::Response::json(envelope_error("invalid request: " + result.text));
    case LawLinksParseOutcome::Kind::Cancelled:
      log::info(kTarget, "tarn/parse cancelled", {log::uint("text_len", text_len)});
      co_return http::Response::json(envelope_status(kStatusCancelled));
    case LawLinksParseOutcome::Kind::TooLarge: {
      const std::string message = "reply too large: the links of the text need more than " +
                                  std::to_string(kMaxLawLinksReplyBytes) + " bytes; parse a shorter text";
      log::error_event(kTarget, "tarn/parse: reply too large", {log::uint("text_len", text_len)});
      co_return http::Response::json(envelope_error(message));
    }
    case LawLinksParseOutcome::Kind::Success: break;
  }
  log::info(kTarget, "tarn/parse completed", {log::uint("text_len", text_len)});
  // The text goes out as it stands; no envelope is put around it here.
  co_return http::Response::json(std::move(result.text));
}

}  // namespace nima_server::routes
