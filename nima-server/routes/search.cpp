// POST /search: the file content search, cancellable by its searchId.
#include "nima-server/app.hpp"
#include "nima-server/records/requests.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/route_span.hpp"
#include "nima-server/routes/routes.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/blocking_pool.hpp"
#include "file-search/reply.hpp"
#include "file-search/search.hpp"

namespace nima_server::routes {

namespace http = platform::http;
namespace log = platform::log;
using records::search::SearchRequest;

namespace {

constexpr std::string_view kTarget = "nima_server::routes::search";

// Takes the request's options by value so that the extension and exclusion lists can be moved out
// of them instead of copied.
file_search::SearchOptions to_options(records::search::SearchOptionRequest o) {
  file_search::SearchOptions out;
  out.case_insensitive = o.case_insensitive;
  out.max_depth = o.max_depth;
  out.extensions = std::move(o.extensions);
  out.modified_after = o.modified_after;
  out.exclude_keywords = std::move(o.exclude_keywords);
  out.exclude_folders = std::move(o.exclude_folders);
  out.skip_hidden = o.skip_hidden;
  return out;
}

// The spans and the message are borrowed just while the body is written, so callers may pass views
// of their own locals. With the defaults the reply carries empty lists and no message.
http::Response reply(std::string_view status, std::span<const file_search::SearchResult> results = {},
                     std::span<const file_search::FileSearchError> errors = {},
                     std::optional<std::string_view> message = std::nullopt) {
  std::string body;
  file_search::write_search_response(body, status, results, errors, message);
  return http::Response::json(std::move(body));
}

}  // namespace

boost::asio::awaitable<http::Response> search(http::Request& req, std::shared_ptr<const AppState> state) {
  auto extracted = co_await extract_json<SearchRequest>(req);
  if (!extracted) co_return refusal_response(extracted.error());
  SearchRequest request = std::move(extracted).value();

  // Has to come before the pattern and paths are moved into the work below, because the log fields
  // are built from them.
  log::Span span = open_route_span(
      req, "search", kTarget, {log::display("search_id", request.search_id), log::display("pattern", request.pattern)},
      "search started", {log::display("paths", debug_list(request.paths))});
  const std::string search_id = request.search_id;
  // A cancel for this id may have come before the search itself, so the flag can be set already
  // and is tested before work is queued.
  CancelFlag flag = state->cancel_registry->get_or_create(search_id);
  // Both ways out below call mark_completed. The guard is destroyed unmarked when the coroutine is
  // torn down while waiting or an exception leaves it.
  SearchCancelGuard guard(search_id, state->cancel_registry);
  if (flag.is_cancelled()) {
    auto entered = span.enter();
    log::info(kTarget, "search pre-cancelled before start", {log::display("search_id", search_id)});
    guard.mark_completed();
    co_return reply("cancelled");
  }

  // Built as a named local: temporaries with destructors inside a co_await
  // expression are not reliably handled by every compiler we build with.
  auto work = [pattern = std::move(request.pattern), paths = std::move(request.paths),
               options = to_options(std::move(request.options)), flag]() {
    // The flag polled here is the closure's own copy, so the worker thread does not reach into the
    // coroutine frame.
    return file_search::search_files(pattern, paths, options, [&flag] { return flag.is_cancelled(); });
  };
  // Two results are nested: the outer one fails when the task itself broke down, the inner one
  // when search_files reported an error.
  auto outcome = co_await platform::runtime::run_blocking(std::move(work));
  // Marked before the outcome is examined, so failed and cancelled searches count as completed
  // too.
  guard.mark_completed();
  // Entered after the suspension, since entering belongs to the calling thread and must not be
  // held across a co_await.
  auto entered = span.enter();
  if (!outcome) {
    const std::string& text = outcome.error().message;
    log::error_event(kTarget, "search task panicked", {log::display("search_id", search_id), log::error(text)});
    std::string message = task_panicked_message(text);
    co_return reply("error", {}, {}, message);
  }
  auto& result = outcome.value();
  if (!result) {
    const file_search::SearchError& error = result.error();
    // Cancellation is an expected end, so it is logged at Info and answered without a message.
    if (error.kind == file_search::SearchError::Kind::Cancelled) {
      log::info(kTarget, "search cancelled mid-flight", {log::display("search_id", search_id)});
      co_return reply("cancelled");
    }
    std::string message = error.message();
    log::error_event(kTarget, "search failed", {log::display("search_id", search_id), log::error(message)});
    co_return reply("error", {}, {}, message);
  }
  auto& output = result.value();
  log::info(kTarget, "search completed",
            {log::display("search_id", search_id), log::uint("hits", output.results.size()),
             log::uint("errors", output.errors.size())});
  // Errors met along the way do not change the status: 3 hits and 2 errors give "success" with
  // both lists filled.
  co_return reply("success", output.results, output.errors);
}

}  // namespace nima_server::routes
