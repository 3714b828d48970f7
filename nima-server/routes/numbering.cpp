// POST /find-numberings, /resolve-numbering-references and
// /plan-reference-renumbering.
#include "nima-server/app.hpp"
#include "nima-server/envelope.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/route_span.hpp"
#include "nima-server/routes/routes.hpp"
#include "nima-server/trace_layer.hpp"
#include "numbering-matcher/json.hpp"
#include "numbering-matcher/records.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/blocking_pool.hpp"
#include "platform/runtime/parallel.hpp"

namespace nima_server::routes {

namespace http = platform::http;
namespace log = platform::log;
namespace nm = numbering_matcher;

boost::asio::awaitable<http::Response> find_numberings(http::Request& req) {
  constexpr std::string_view kTarget = "nima_server::routes::numbering";
  auto extracted = co_await extract_json<nm::FindNumberingsRequest>(req);
  if (!extracted) co_return refusal_response(extracted.error());
  auto request = std::move(extracted).value();
  // Kept for the log events, because the request is moved into the task.
  const std::uint64_t count = request.paragraphs.size();
  log::Span span =
      open_route_span(req, "find_numberings", kTarget, {log::uint("count", count)}, "find-numberings started");
  // With no paragraphs there is nothing to compute, so the empty result is written here without a
  // trip to the blocking pool.
  if (count == 0) {
    std::string result;
    nm::json::write_find_numberings_result(result, {});
    co_return http::Response::json(envelope_success(result));
  }
  // Mutable because the paragraphs are moved out of the captured request one by one.
  auto work = [request = std::move(request)]() mutable {
    // Sized up front so that each iteration writes only its own slot. No lock is needed, and the
    // results keep the order of the paragraphs: if paragraph 3 is done before paragraph 0, it
    // still lands in out[3].
    std::vector<nm::ParagraphNumberings> out(request.paragraphs.size());
    platform::runtime::parallel_for(request.paragraphs.size(), [&](std::size_t i) {
      // The request is passed along for its other fields. number_paragraph must not look at
      // request.paragraphs, since other iterations may be emptying their entries at the same time.
      out[i] = nm::number_paragraph(std::move(request.paragraphs[i]), request);
    });
    return out;
  };
  auto outcome = co_await platform::runtime::run_blocking(std::move(work));
  // Entered after the wait, so that the events below belong to this span without it being entered
  // while the coroutine is suspended.
  auto entered = span.enter();
  if (!outcome) {
    log::error_event(kTarget, "find-numberings task panicked", {log::error(outcome.error().message)});
    co_return task_panicked_response(outcome.error().message);
  }
  log::info(kTarget, "find-numberings completed", {log::uint("count", count)});
  std::string result;
  nm::json::write_find_numberings_result(result, outcome.value());
  co_return http::Response::json(envelope_success(result));
}

boost::asio::awaitable<http::Response> resolve_numbering_references(http::Request& req) {
  auto extracted = co_await extract_json<nm::ResolveNumberingReferencesRequest>(req);
  if (!extracted) co_return refusal_response(extracted.error());
  auto request = std::move(extracted).value();
  // The counts are recorded as fields of the span when it opens, before the request is moved into
  // the task. The span stays open until the handler ends.
  log::Span span = trace_layer::open_child_span(
      req, "resolve_numbering_references", "nima_server::routes::reference_resolver",
      {log::uint("paragraph_count", request.paragraphs.size()), log::uint("anchor_count", request.anchors.size())});
  // The request goes to the resolver whole, paragraphs and anchors in one call, not split by
  // paragraph as in find_numberings. The task owns it and only reads it.
  auto work = [request = std::move(request)]() { return nm::resolve_references(request); };
  auto outcome = co_await platform::runtime::run_blocking(std::move(work));
  if (!outcome) co_return task_panicked_response(outcome.error().message);
  std::string result;
  // The JSON is written after the wait, in the coroutine and not on the blocking pool.
  nm::json::write_resolve_references_result(result, outcome.value());
  co_return http::Response::json(envelope_success(result));
}

// Follows the same steps as resolve_numbering_references: read the record, open the span, run one
// call on the blocking pool, write the result into the success envelope.
boost::asio::awaitable<http::Response> plan_reference_renumbering_route(http::Request& req) {
  auto extracted = co_await extract_json<nm::PlanReferenceRenumberingRequest>(req);
  if (!extracted) co_return refusal_response(extracted.error());
  auto request = std::move(extracted).value();
  // Opened before the request is moved below, as the two counts are read from it.
  log::Span span = trace_layer::open_child_span(
      req, "plan_reference_renumbering_route", "nima_server::routes::reference_renumber",
      {log::uint("paragraph_count", request.paragraphs.size()), log::uint("anchor_count", request.anchors.size())});
  auto work = [request = std::move(request)]() { return nm::plan_renumbering(request); };
  auto outcome = co_await platform::runtime::run_blocking(std::move(work));
  // A body that cannot be read is answered with the refusal's own status, but a task that fails
  // gets an error envelope holding the failure's text.
  if (!outcome) co_return task_panicked_response(outcome.error().message);
  std::string result;
  nm::json::write_plan_renumbering_result(result, outcome.value());
  co_return http::Response::json(envelope_success(result));
}

}  // namespace nima_server::routes
