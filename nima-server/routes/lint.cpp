// POST /lint/check, /lint/youjiyougo, /lint/passive-voice, /prh/initialize
// and /prh/check.
#include <atomic>

#include "lint/linter/json.hpp"
#include "nima-server/app.hpp"
#include "nima-server/envelope.hpp"
#include "nima-server/lint_state.hpp"
#include "nima-server/records/requests.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/route_span.hpp"
#include "nima-server/routes/routes.hpp"
#include "nima-server/trace_layer.hpp"
#include "platform/json/write.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/blocking_pool.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"

namespace nima_server::routes {

namespace http = platform::http;
namespace log = platform::log;

namespace {

constexpr std::string_view kTarget = "nima_server::routes::lint";

// Appends the check's output as the reply's result ("null" when it cannot be written).
void append_check_output(std::string& out, const linter::CheckOutput& output) {
  // The output is appended to a reply already begun, so its starting point is kept. If writing
  // throws after, say, 200 bytes were added to a reply of 30, the text is cut back to 30 bytes and
  // "null" follows, which keeps the JSON around it well formed.
  const std::size_t start = out.size();
  try {
    linter::append_json_text(out, output);
  } catch (const std::exception&) {
    out.resize(start);
    out += "null";
  }
}

// Whether the text has a character that is not Unicode white space.
bool has_non_blank(std::string_view text) {
  // Stops at the first character that settles the question. An empty text never enters the loop
  // and counts as blank.
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t len = 0;
    // Bytes that do not decode are not white space, so a text holding them counts as non-blank.
    if (!platform::text::decode_utf8(text, i, cp, len)) return true;
    if (platform::text::char_class(cp) != platform::text::CharClass::Space) return true;
    // Moves on by the bytes of the decoded character, for example 3 for the ideographic space
    // U+3000, so the next decode starts on a character boundary.
    i += len;
  }
  return false;
}

// The request id of a /prh/check: the client's when it is not blank, else
// "server-prh-" and the next number.
std::string prh_request_id(const std::optional<std::string>& given) {
  // One counter for the whole process, shared by requests on different threads, hence atomic. The
  // first generated id is "server-prh-1", the next "server-prh-2".
  static std::atomic<std::uint64_t> counter{1};
  // A given id is used unchanged, with any spaces around it kept, and takes no number from the
  // counter.
  if (given && has_non_blank(*given)) return *given;
  // Relaxed order is enough: each call only needs a different number, and no other data is
  // published through the counter.
  return "server-prh-" + std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

// The shared body of the cancellable checks once the request is read: the
// span, the registry entry and its guard, the blocking run and the reply.
// `work(flag)` runs on the blocking pool and returns platform::Result<R,
// LintRunError>; `append_json(out, r)` appends an R as the reply's result.
template <class Work, class AppendJson>
boost::asio::awaitable<http::Response> run_cancellable(http::Request& req, std::shared_ptr<const AppState> state,
                                                       std::string_view span_name, std::string route_name,
                                                       std::string lint_id, std::uint64_t text_count, Work work,
                                                       AppendJson append_json) {
  // The id is only read here and in the log events below, never moved, because it is needed until
  // the last of them.
  log::Span span = open_route_span(req, span_name, kTarget, {log::display("lint_id", lint_id)}, route_name + " started",
                                   {log::uint("text_count", text_count)});
  // The flag is looked up by id, so it may already exist and already be cancelled when this
  // request gets here.
  CancelFlag flag = state->cancel_registry->get_or_create(lint_id);
  LintCancelGuard guard(lint_id, state->cancel_registry);
  // A check cancelled before its start is answered at once, without queueing anything on the
  // blocking pool. The guard is marked completed on this path too, since the request ends here in
  // the normal way.
  if (flag.is_cancelled()) {
    auto entered = span.enter();
    log::info(kTarget, route_name + " pre-cancelled before start", {log::display("lint_id", lint_id)});
    guard.mark_completed();
    co_return http::Response::json(envelope_status(kStatusCancelled));
  }

  // The job carries its own copy of the flag and owns the work, so it does not depend on this
  // coroutine's frame. The lambda is not mutable, so `work` must be callable as const.
  auto job = [work = std::move(work), flag]() { return work(flag); };
  auto outcome = co_await platform::runtime::run_blocking(std::move(job));
  // Marked as soon as the wait is over and before the outcome is examined, so a failed task, a
  // cancelled check and a failed check all count as completed. Only a coroutine destroyed during
  // the wait leaves the guard unmarked.
  guard.mark_completed();
  // Entered only after the wait, so the span is not held entered while the coroutine is suspended;
  // the events below are logged inside it.
  auto entered = span.enter();
  if (!outcome) {
    const std::string& text = outcome.error().message;
    log::error_event(kTarget, route_name + " task panicked", {log::display("lint_id", lint_id), log::error(text)});
    co_return task_panicked_response(text);
  }
  // There are two layers of failure: the outer outcome says whether the task itself ran to its
  // end, the inner result whether the check succeeded.
  auto& result = outcome.value();
  if (!result) {
    const LintRunError& error = result.error();
    // Cancellation arrives as an error kind but is not reported as one: it is logged as info and
    // answered with the cancelled status, the same reply as for a check cancelled before its
    // start.
    if (error.kind == LintRunError::Kind::Cancelled) {
      log::info(kTarget, route_name + " cancelled mid-flight", {log::display("lint_id", lint_id)});
      co_return http::Response::json(envelope_status(kStatusCancelled));
    }
    log::error_event(kTarget, route_name + " failed", {log::display("lint_id", lint_id), log::error(error.text)});
    co_return http::Response::json(envelope_error(error.text));
  }
  log::info(kTarget, route_name + " completed", {log::display("lint_id", lint_id), log::uint("text_count", text_count)});
  const auto& value = result.value();
  co_return http::Response::json(envelope_success_written([&](std::string& out) { append_json(out, value); }));
}

using RunFn = LintRunResult (*)(LintState&, const std::vector<std::string>&, const CancelFlag&);

// /lint/check and /lint/youjiyougo.
boost::asio::awaitable<http::Response> cancellable_check(http::Request& req, std::shared_ptr<const AppState> state,
                                                         std::string_view span_name, std::string_view route,
                                                         RunFn run) {
  auto extracted = co_await extract_json<records::LintCheckRequest>(req);
  if (!extracted) co_return refusal_response(extracted.error());
  auto request = std::move(extracted).value();
  // Counted before the texts are moved into the work below.
  const std::uint64_t text_count = request.texts.size();
  // The lint state is taken from `state` here because `state` itself is moved away in the call
  // below. The texts are owned by the work and passed to `run` as const, as is the flag.
  auto work = [texts = std::move(request.texts), lint = state->lint, run](const CancelFlag& flag) {
    return run(*lint, texts, flag);
  };
  // This call only creates the coroutine; its body starts at the co_await below. What it needs is
  // passed by value and kept in its own frame, except the request, which must outlive it, and the
  // span name, a view of a string literal.
  auto body = run_cancellable(req, std::move(state), span_name, std::string(route), std::move(request.lint_id),
                              text_count, std::move(work),
                              [](std::string& out, const std::shared_ptr<const linter::CheckOutput>& output) {
                                append_check_output(out, *output);
                              });
  co_return co_await std::move(body);
}

}  // namespace

// Not a coroutine itself: it returns the awaitable of the shared check. The names are passed as
// views that are read after this function has returned, so they must be literals or otherwise
// outlive the request.
boost::asio::awaitable<http::Response> lint_check(http::Request& req, std::shared_ptr<const AppState> state) {
  return cancellable_check(req, std::move(state), "lint_check", "lint/check", lint_state::run_lint_check);
}

boost::asio::awaitable<http::Response> word_usage_check(http::Request& req, std::shared_ptr<const AppState> state) {
  return cancellable_check(req, std::move(state), "youjiyougo_check", "lint/youjiyougo",
                           lint_state::run_word_usage_check);
}

// Takes no lint id and no cancel flag, so it does not go through run_cancellable: once started,
// the check has no flag through which it could be told to stop.
boost::asio::awaitable<http::Response> passive_voice_check(http::Request& req, std::shared_ptr<const AppState> state) {
  auto extracted = co_await extract_json<records::PassiveVoiceCheckRequest>(req);
  if (!extracted) co_return refusal_response(extracted.error());
  auto request = std::move(extracted).value();
  const std::uint64_t text_count = request.texts.size();
  log_started_in_request_span(req, kTarget, "lint/passive-voice started", {log::uint("text_count", text_count)});
  auto work = [texts = std::move(request.texts), lint = state->lint]() {
    return lint_state::run_passive_voice_check(*lint, texts);
  };
  auto outcome = co_await platform::runtime::run_blocking(std::move(work));
  // The events before the wait and after it are logged in the request's own span, as this route
  // opens none of its own.
  auto entered = trace_layer::enter_request_span(req);
  if (!outcome) {
    const std::string& text = outcome.error().message;
    log::error_event(kTarget, "lint/passive-voice task panicked", {log::error(text)});
    co_return task_panicked_response(text);
  }
  auto& result = outcome.value();
  // The error here is plain text with no kind, so every failure of the check is answered as an
  // error envelope.
  if (!result) {
    log::error_event(kTarget, "lint/passive-voice failed", {log::error(result.error())});
    co_return http::Response::json(envelope_error(result.error()));
  }
  log::info(kTarget, "lint/passive-voice completed", {log::uint("text_count", text_count)});
  const auto& value = result.value();
  co_return http::Response::json(envelope_success_written([&](std::string& out) { append_check_output(out, value); }));
}

boost::asio::awaitable<http::Response> prh_initialize(http::Request& req, std::shared_ptr<const AppState> state) {
  auto extracted = co_await extract_json<records::PrhInitializeRequest>(req);
  if (!extracted) co_return refusal_response(extracted.error());
  auto request = std::move(extracted).value();
  log_started_in_request_span(req, kTarget, "prh/initialize started", {log::display("path", request.path)});
  // Runs on the blocking pool like the checks. The path is moved in, so the started event above
  // has to log it first.
  auto work = [path = std::move(request.path), lint = state->lint]() { return lint_state::init_prh(*lint, path); };
  auto outcome = co_await platform::runtime::run_blocking(std::move(work));
  auto entered = trace_layer::enter_request_span(req);
  if (!outcome) {
    const std::string& text = outcome.error().message;
    log::error_event(kTarget, "prh/initialize task panicked", {log::error(text)});
    co_return task_panicked_response(text);
  }
  // The task returns an optional error text, so the test is the reverse of the other routes: a
  // value means failure, an empty optional success.
  if (auto& failure = outcome.value()) {
    log::error_event(kTarget, "prh/initialize failed", {log::error(*failure)});
    co_return http::Response::json(envelope_error(*failure));
  }
  log::info(kTarget, "prh/initialize completed");
  // There is no result to send, so the reply carries only the status.
  co_return http::Response::json(envelope_status(kStatusSuccess));
}

boost::asio::awaitable<http::Response> prh_check(http::Request& req, std::shared_ptr<const AppState> state) {
  auto extracted = co_await extract_json<records::PrhCheckRequest>(req);
  if (!extracted) co_return refusal_response(extracted.error());
  auto request = std::move(extracted).value();
  // The id is chosen before the span opens, so the span carries it from the start.
  std::string lint_id = prh_request_id(request.lint_id);
  const std::uint64_t text_count = request.texts.size();
  // Has the same shape as the work of the lint checks, but its result is a string instead of a
  // shared check output.
  auto work = [texts = std::move(request.texts), lint = state->lint](const CancelFlag& flag) {
    return lint_state::run_prh_check(*lint, texts, flag);
  };
  // The check's result is already JSON text, so it is appended as it is. It must be one complete
  // JSON value, or the envelope around it would not parse.
  auto body = run_cancellable(req, std::move(state), "prh_check", "prh/check", std::move(lint_id), text_count,
                              std::move(work), [](std::string& out, const std::string& json) { out += json; });
  co_return co_await std::move(body);
}

}  // namespace nima_server::routes
