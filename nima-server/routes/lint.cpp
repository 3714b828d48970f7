// POST /lint/check, /lint/youjiyougo and /lint/passive-voice.
#include "lint/vorn-lint/json.hpp"
#include "nima-server/app.hpp"
#include "nima-server/envelope.hpp"
#include "nima-server/lint_state.hpp"
#include "nima-server/records/requests.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/routes.hpp"
#include "nima-server/trace_layer.hpp"
#include "platform/json/write.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/blocking_pool.hpp"

namespace nima_server::routes {

namespace http = platform::http;
namespace log = platform::log;

namespace {

constexpr std::string_view kTarget = "nima_server::routes::lint";

std::string check_output_json(const vorn_lint::CheckOutput& output) {
  try {
    return platform::json::dump(vorn_lint::to_value(output));
  } catch (const std::exception&) {
    return "null";
  }
}

using RunFn = LintRunResult (*)(LintState&, const std::vector<std::string>&, const CancelFlag&);

// The shared body of the two cancellable routes.
boost::asio::awaitable<http::Response> cancellable_check(http::Request& req, std::shared_ptr<const AppState> state,
                                                         std::string_view span_name, std::string_view route,
                                                         RunFn run) {
  auto extracted = co_await extract_json<records::LintCheckRequest>(req);
  if (auto* refusal = std::get_if<platform::json::Refusal>(&extracted)) co_return refusal_response(*refusal);
  auto request = std::move(std::get<records::LintCheckRequest>(extracted));

  std::optional<log::Span> span;
  {
    auto entered = trace_layer::enter_request_span(req);
    span.emplace(span_name, log::Level::Info, kTarget, std::vector<log::Field>{log::display("lint_id", request.lint_id)});
  }
  const std::string lint_id = request.lint_id;
  const std::uint64_t text_count = request.texts.size();
  const std::string route_name(route);
  {
    auto entered = span->enter();
    log::info(kTarget, route_name + " started", {log::display("lint_id", lint_id), log::uint("text_count", text_count)});
  }
  CancelFlag flag = state->cancel_registry->get_or_create(lint_id);
  LintCancelGuard guard(lint_id, state->cancel_registry);
  if (flag.is_cancelled()) {
    auto entered = span->enter();
    log::info(kTarget, route_name + " pre-cancelled before start", {log::display("lint_id", lint_id)});
    guard.mark_completed();
    co_return http::Response::json(envelope_status(kStatusCancelled));
  }

  auto work = [texts = std::move(request.texts), lint = state->lint, flag, run]() { return run(*lint, texts, flag); };
  auto outcome = co_await platform::runtime::run_blocking(std::move(work));
  guard.mark_completed();
  auto entered = span->enter();
  if (!outcome) {
    const std::string& text = outcome.failure().message;
    log::error_event(kTarget, route_name + " task panicked", {log::display("lint_id", lint_id), log::error(text)});
    co_return http::Response::json(envelope_error(task_panicked_message(text)));
  }
  auto& result = outcome.value();
  if (auto* error = std::get_if<LintRunError>(&result)) {
    if (error->kind == LintRunError::Kind::Cancelled) {
      log::info(kTarget, route_name + " cancelled mid-flight", {log::display("lint_id", lint_id)});
      co_return http::Response::json(envelope_status(kStatusCancelled));
    }
    log::error_event(kTarget, route_name + " failed", {log::display("lint_id", lint_id), log::error(error->text)});
    co_return http::Response::json(envelope_error(error->text));
  }
  log::info(kTarget, route_name + " completed", {log::display("lint_id", lint_id), log::uint("text_count", text_count)});
  std::string value = check_output_json(std::get<vorn_lint::CheckOutput>(result));
  co_return http::Response::json(envelope_success(value));
}

}  // namespace

boost::asio::awaitable<http::Response> lint_check(http::Request& req, std::shared_ptr<const AppState> state) {
  return cancellable_check(req, std::move(state), "lint_check", "lint/check", lint_state::run_lint_check);
}

boost::asio::awaitable<http::Response> youjiyougo_check(http::Request& req, std::shared_ptr<const AppState> state) {
  return cancellable_check(req, std::move(state), "youjiyougo_check", "lint/youjiyougo",
                           lint_state::run_youjiyougo_check);
}

boost::asio::awaitable<http::Response> passive_voice_check(http::Request& req, std::shared_ptr<const AppState> state) {
  auto extracted = co_await extract_json<records::PassiveVoiceCheckRequest>(req);
  if (auto* refusal = std::get_if<platform::json::Refusal>(&extracted)) co_return refusal_response(*refusal);
  auto request = std::move(std::get<records::PassiveVoiceCheckRequest>(extracted));
  const std::uint64_t text_count = request.texts.size();
  {
    auto entered = trace_layer::enter_request_span(req);
    log::info(kTarget, "lint/passive-voice started", {log::uint("text_count", text_count)});
  }
  auto work = [texts = std::move(request.texts), lint = state->lint]() {
    return lint_state::run_passive_voice_check(*lint, texts);
  };
  auto outcome = co_await platform::runtime::run_blocking(std::move(work));
  auto entered = trace_layer::enter_request_span(req);
  if (!outcome) {
    const std::string& text = outcome.failure().message;
    log::error_event(kTarget, "lint/passive-voice task panicked", {log::error(text)});
    co_return http::Response::json(envelope_error(task_panicked_message(text)));
  }
  auto& result = outcome.value();
  if (auto* failure = std::get_if<std::string>(&result)) {
    log::error_event(kTarget, "lint/passive-voice failed", {log::error(*failure)});
    co_return http::Response::json(envelope_error(*failure));
  }
  log::info(kTarget, "lint/passive-voice completed", {log::uint("text_count", text_count)});
  std::string value = check_output_json(std::get<vorn_lint::CheckOutput>(result));
  co_return http::Response::json(envelope_success(value));
}

}  // namespace nima_server::routes
