// POST /parse-ooxml: a Word document's XML into its paragraphs.
//
// The reply is written while the document is read, paragraph by paragraph,
// so that neither all the paragraph records nor the whole reply are ever
// held: a reply that fits in one piece is answered whole, a longer one is
// sent piece by piece as it is written (each piece written on the blocking
// pool when the server asks for it).
#include <memory>
#include <new>
#include <stdexcept>

#include "nima-server/app.hpp"
#include "nima-server/envelope.hpp"
#include "nima-server/records/requests.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/route_span.hpp"
#include "nima-server/routes/routes.hpp"
#include "ooxml-parser/json.hpp"
#include "ooxml-parser/reader.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/blocking_pool.hpp"

namespace nima_server::routes {

namespace http = platform::http;
namespace log = platform::log;

namespace {

constexpr std::string_view kTarget = "nima_server::routes::ooxml";

// Reply pieces are written up to about this size.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
// Body items read between two looks at the size of the piece.
constexpr std::size_t kItemsPerLook = 64;

// The reply of a document being read: the success envelope around the
// document's JSON object.
class ReplyWriter {
 public:
  explicit ReplyWriter(ooxml_parser::DocumentReader reader) : reader_(std::move(reader)) {}

  // Appends the next part of the reply to `piece`, until the piece holds
  // kPieceBytes or the reply is complete.
  void fill(std::string& piece) {
    if (!begun_) {
      piece += "{\"status\":\"success\",\"result\":";
      ooxml_parser::write_json_begin(piece);
      begun_ = true;
    }
    const ooxml_parser::DocumentReader::Sink sink = [&](ooxml_parser::OoxmlParagraph& p) {
      ooxml_parser::write_json_paragraph(piece, p, paragraphs_ == 0);
      ++paragraphs_;
    };
    while (!complete_ && piece.size() < kPieceBytes) {
      if (!reader_.read(kItemsPerLook, sink)) {
        ooxml_parser::write_json_end(piece, reader_.toc_ranges(), reader_.indent_groups());
        piece += '}';
        complete_ = true;
      }
    }
  }
  bool complete() const { return complete_; }
  std::uint64_t paragraphs() const { return paragraphs_; }

 private:
  ooxml_parser::DocumentReader reader_;
  bool begun_ = false;
  bool complete_ = false;
  std::uint64_t paragraphs_ = 0;
};

void log_completed(std::uint64_t xml_len, std::uint64_t para_count) {
  log::info(kTarget, "parse-ooxml completed", {log::uint("xml_len", xml_len), log::uint("para_count", para_count)});
}

// The rest of a reply longer than one piece, each piece written on the
// blocking pool when the server asks for it. A piece that fails to be
// written cuts the reply short.
class StreamedReply final : public http::StreamedBody {
 public:
  StreamedReply(std::string first, std::shared_ptr<ReplyWriter> writer, log::Span span, std::uint64_t xml_len)
      : first_(std::move(first)), writer_(std::move(writer)), span_(std::move(span)), xml_len_(xml_len) {}

  boost::asio::awaitable<bool> next(std::string& piece) override {
    if (!first_.empty()) {
      piece = std::move(first_);
      std::string().swap(first_);
      co_return true;
    }
    if (writer_->complete()) {
      piece.clear();
      co_return true;
    }
    auto work = [writer = writer_] {
      std::string out;
      writer->fill(out);
      return out;
    };
    auto task = platform::runtime::run_blocking(std::move(work));
    auto outcome = co_await std::move(task);
    auto entered = span_.enter();
    if (!outcome) {
      log::error_event(kTarget, "parse-ooxml task panicked", {log::error(outcome.error().message)});
      co_return false;
    }
    piece = std::move(outcome.value());
    if (writer_->complete()) log_completed(xml_len_, writer_->paragraphs());
    co_return true;
  }

 private:
  std::string first_;
  std::shared_ptr<ReplyWriter> writer_;
  log::Span span_;
  std::uint64_t xml_len_;
};

}  // namespace

boost::asio::awaitable<http::Response> parse_ooxml(http::Request& req) {
  auto extracted = co_await extract_json<records::ParseRequest>(req);
  if (!extracted) co_return refusal_response(extracted.error());
  auto request = std::move(extracted).value();
  const std::uint64_t xml_len = request.xml.size();
  log::Span span = open_route_span(req, "parse_ooxml", kTarget, {log::uint("xml_len", xml_len)}, "parse-ooxml started");
  // The task owns the text, reads it into trees and drops it, then writes
  // the first piece of the reply.
  struct Started {
    bool ok = false;
    std::string body;  // the reply's first piece on success, the error text otherwise
    std::shared_ptr<ReplyWriter> writer;
  };
  auto work = [xml = std::move(request.xml)]() mutable {
    Started out;
    try {
      auto reader = ooxml_parser::DocumentReader::open(xml);
      std::string().swap(xml);
      if (!reader) {
        out.body = reader.error().fmt();
        return out;
      }
      out.writer = std::make_shared<ReplyWriter>(std::move(reader).value());
      out.writer->fill(out.body);
      out.ok = true;
    } catch (const std::bad_alloc&) {
      out = Started{false, ooxml_parser::OoxmlError("out of memory").fmt(), nullptr};
    } catch (const std::length_error&) {
      out = Started{false, ooxml_parser::OoxmlError("out of memory").fmt(), nullptr};
    }
    return out;
  };
  auto task = platform::runtime::run_blocking(std::move(work));
  auto outcome = co_await std::move(task);
  auto entered = span.enter();
  if (!outcome) {
    const std::string& text = outcome.error().message;
    log::error_event(kTarget, "parse-ooxml task panicked", {log::error(text)});
    co_return task_panicked_response(text);
  }
  Started& started = outcome.value();
  if (!started.ok) {
    log::error_event(kTarget, "parse-ooxml failed", {log::error(started.body)});
    co_return http::Response::json(envelope_error(std::move(started.body)));
  }
  if (started.writer->complete()) {
    log_completed(xml_len, started.writer->paragraphs());
    co_return http::Response::json(std::move(started.body));
  }
  http::Response response = http::Response::json(std::string());
  response.stream = std::make_shared<StreamedReply>(std::move(started.body), std::move(started.writer), std::move(span),
                                                    xml_len);
  co_return response;
}

}  // namespace nima_server::routes
