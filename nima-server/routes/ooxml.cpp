// POST /parse-ooxml: a Word document's XML into its paragraphs.
#include "nima-server/app.hpp"
#include "nima-server/envelope.hpp"
#include "nima-server/records/requests.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/route_span.hpp"
#include "nima-server/routes/routes.hpp"
#include "ooxml-parser/json.hpp"
#include "ooxml-parser/parse.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/blocking_pool.hpp"

namespace nima_server::routes {

namespace http = platform::http;
namespace log = platform::log;

boost::asio::awaitable<http::Response> parse_ooxml(http::Request& req) {
  constexpr std::string_view kTarget = "nima_server::routes::ooxml";
  auto extracted = co_await extract_json<records::ParseRequest>(req);
  if (!extracted) co_return refusal_response(extracted.error());
  auto request = std::move(extracted).value();
  const std::uint64_t xml_len = request.xml.size();
  log::Span span = open_route_span(req, "parse_ooxml", kTarget, {log::uint("xml_len", xml_len)}, "parse-ooxml started");
  // The task owns the text and writes the reply body, so the document is
  // never copied out of the pool thread.
  struct Parsed {
    bool ok = false;
    std::uint64_t para_count = 0;
    std::string body;  // the envelope on success, the error text otherwise
  };
  auto work = [xml = std::move(request.xml)]() mutable {
    Parsed out;
    ooxml_parser::ParseResult r = ooxml_parser::parse(xml);
    std::string().swap(xml);
    if (r.ok()) {
      out.ok = true;
      out.para_count = r.value().paragraphs.size();
      out.body = "{\"status\":\"success\",\"result\":";
      ooxml_parser::write_json(out.body, r.value());
      out.body += '}';
    } else {
      out.body = r.error().fmt();
    }
    return out;
  };
  auto outcome = co_await platform::runtime::run_blocking(std::move(work));
  auto entered = span.enter();
  if (!outcome) {
    const std::string& text = outcome.error().message;
    log::error_event(kTarget, "parse-ooxml task panicked", {log::error(text)});
    co_return task_panicked_response(text);
  }
  Parsed& parsed = outcome.value();
  if (!parsed.ok) {
    log::error_event(kTarget, "parse-ooxml failed", {log::error(parsed.body)});
    co_return http::Response::json(envelope_error(std::move(parsed.body)));
  }
  log::info(kTarget, "parse-ooxml completed", {log::uint("xml_len", xml_len), log::uint("para_count", parsed.para_count)});
  co_return http::Response::json(std::move(parsed.body));
}

}  // namespace nima_server::routes
