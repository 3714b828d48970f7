// A file's version history, page by page or whole, the content of one
// version, and the current user.
#include <limits>

#include "box-client/client.hpp"
#include "box-client/operation_support.hpp"
#include "platform/log/log.hpp"

namespace box_client {

namespace {

namespace log = platform::log;
namespace asio = boost::asio;
constexpr std::string_view kTarget = "box_client::client::box_file_version";
// The page size when the caller of the whole listing gives no limit, or 0.
constexpr std::uint32_t kDefaultPageSize = 1000;

// Only the id goes through append_id_segment; `tail` is added as it stands and must bring its own
// slash, as "/versions" does.
std::string file_url(const BoxClient& client, std::string_view file_id, std::string_view tail) {
  std::string url = client.api_base() + "/files";
  append_id_segment(url, file_id);
  url += tail;
  return url;
}

// One page. `parent`, when given, is entered while the page's span opens.
asio::awaitable<BoxResult<BoxFileVersionsPage>> list_file_versions_op(BoxClient client, std::string file_id,
                                                                      std::optional<std::uint32_t> limit,
                                                                      std::optional<std::uint64_t> offset,
                                                                      const log::Span* parent) {
  // These texts are for the span and the debug line only. The query below is built from the
  // numbers themselves.
  const std::string limit_text = debug_optional(limit);
  const std::string offset_text = debug_optional(offset);
  log::Span span = detail::open_span(parent, "list_file_versions", kTarget,
                                     {log::display("file_id", file_id), log::display("limit", limit_text),
                                      log::display("offset", offset_text)});
  detail::debug_in(span, kTarget, "fetch file versions",
                   {log::display("file_id", file_id), log::display("limit", limit_text),
                    log::display("offset", offset_text)});
  platform::url::QueryPairs query;
  // A value that was not given sends no parameter, leaving the choice to Box. An offset of 0 that
  // was given is still sent as offset=0.
  if (limit) query.emplace_back("limit", std::to_string(*limit));
  if (offset) query.emplace_back("offset", std::to_string(*offset));
  auto op = detail::record_request<BoxFileVersionsPage>(client, "GET", file_url(client, file_id, "/versions"),
                                                       std::move(query), std::nullopt, span);
  co_return co_await std::move(op);
}

// Pages follow one another until the offset reaches the last page's
// total_count. A short or empty page does not end it. Two guards keep a
// wrong total_count from meaning endless requests: the client's page cap and
// an offset that would overflow; either stops the listing (WARN) with an
// `InvalidResponse` error that says why, never a partial history reported
// as whole. The first failing page ends it with that page's error alone.
asio::awaitable<BoxResult<BoxFileVersionHistory>> list_all_file_versions_op(BoxClient client, std::string file_id,
                                                                           std::optional<std::uint32_t> limit) {
  log::Span span("list_all_file_versions", log::Level::Info, kTarget,
                 {log::display("file_id", file_id), log::display("limit", debug_optional(limit))});
  // A limit of 0 counts as none. Used as a step it would leave the offset at 0 and request the
  // same page until the page cap stopped it.
  const std::uint32_t page_size = limit && *limit > 0 ? *limit : kDefaultPageSize;
  BoxFileVersionHistory history;
  std::uint64_t offset = 0;
  std::uint32_t pages = 0;
  for (;;) {
    // The page borrows this span by pointer. That holds because the span lives in this coroutine's
    // frame, which waits for the page to finish.
    auto op = list_file_versions_op(client, file_id, page_size, offset, &span);
    auto page = co_await std::move(op);
    if (!page) co_return platform::Failure(std::move(page).error());
    ++pages;
    auto& p = page.value();
    // The last page read decides the order and the total, so a total that changes during the
    // listing is followed.
    history.order = std::move(p.order);
    history.total_count = p.total_count;
    // The first entries are taken over as a whole vector; later pages are moved in one element at
    // a time behind them.
    if (history.entries.empty()) {
      history.entries = std::move(p.entries);
    } else {
      history.entries.reserve(history.entries.size() + p.entries.size());
      history.entries.insert(history.entries.end(), std::make_move_iterator(p.entries.begin()),
                             std::make_move_iterator(p.entries.end()));
    }
    std::string_view reason;
    // Tested before adding, since an unsigned sum would wrap to a small offset and the listing
    // would start over near its beginning.
    if (offset > std::numeric_limits<std::uint64_t>::max() - page_size) {
      reason = "offset overflow";
    } else {
      offset += page_size;
      // With a page size of 1000 and a total of 2500 the requests use offsets 0, 1000 and 2000;
      // the offset then becomes 3000 and the listing is whole. A total of 0 ends after one page.
      // This test must precede the page cap, so that a history completed on the last permitted
      // page is returned and not refused.
      if (offset >= p.total_count) co_return std::move(history);
      if (pages >= client.max_pages()) reason = "page cap";
    }
    if (!reason.empty()) {
      // Entered only now so that the warning is recorded inside the listing's span. No co_await
      // follows while it is held, so the span is not left entered across a suspension.
      auto entered = span.enter();
      log::warn(kTarget, "version listing stopped by a paging guard", {log::display("reason", reason)});
      std::string message = "version listing stopped: Box's total_count " + std::to_string(p.total_count) +
                            " was not reached after " + std::to_string(pages) + " pages (" +
                            std::to_string(history.entries.size()) + " versions read)";
      // The entries read so far are dropped with the history; only their number survives, in the
      // message.
      co_return platform::Failure(BoxClientError(BoxClientError::InvalidResponse{std::move(message), {}}));
    }
  }
}

asio::awaitable<BoxResult<BoxDownload>> download_file_version_op(BoxClient client, std::string file_id,
                                                                 std::string version_id) {
  log::Span span("download_file_version", log::Level::Info, kTarget,
                 {log::display("file_id", file_id), log::display("version_id", version_id)});
  detail::debug_in(span, kTarget, "download file version",
                   {log::display("file_id", file_id), log::display("version_id", version_id)});
  platform::url::QueryPairs query;
  // The version is chosen by a query parameter on the file's ordinary content address. The id is
  // moved away here, so the log fields that show it have to be built above.
  query.emplace_back("version", std::move(version_id));
  auto op = download_content(client, file_url(client, file_id, "/content"), std::move(query));
  auto result = co_await std::move(op);
  auto entered = span.enter();
  co_return result;
}

// Logs under a target of its own instead of the one the version requests share.
asio::awaitable<BoxResult<BoxUser>> get_me_op(BoxClient client) {
  log::Span span("get_me", log::Level::Info, "box_client::client::box_user", {});
  auto op = detail::record_request<BoxUser>(client, "GET", client.api_base() + "/users/me", {}, std::nullopt, span);
  co_return co_await std::move(op);
}

}  // namespace

// Describes a file's current version in the form of a history entry. The id and sha1 come from the
// nested file_version, while name, size, modification and version number come from the file
// itself. The type is set here and not copied. Without a file_version there is no id to give, so
// the result is empty.
std::optional<BoxFileVersionFull> BoxFileVersionFull::from_current_file(const BoxItemEntry& file) {
  if (!file.file_version) return std::nullopt;
  BoxFileVersionFull v;
  v.id = file.file_version->id;
  v.type = "file_version";
  v.sha1 = file.file_version->sha1;
  v.name = file.name;
  v.size = file.size;
  v.modified_at = file.modified_at;
  v.modified_by = file.modified_by;
  v.version_number = file.version_number;
  return v;
}

// Not a coroutine itself: it passes the client and the id by value into one, whose frame then owns
// them. The awaitable therefore does not depend on this handle still existing when it is awaited.
// The null parent means that no surrounding span is entered.
asio::awaitable<BoxResult<BoxFileVersionsPage>> BoxFileVersion::list_file_versions(
    std::string file_id, std::optional<std::uint32_t> limit, std::optional<std::uint64_t> offset) const {
  return list_file_versions_op(client_, std::move(file_id), limit, offset, nullptr);
}

asio::awaitable<BoxResult<BoxFileVersionHistory>> BoxFileVersion::list_all_file_versions(
    std::string file_id, std::optional<std::uint32_t> limit) const {
  return list_all_file_versions_op(client_, std::move(file_id), limit);
}

asio::awaitable<BoxResult<BoxDownload>> BoxFileVersion::download_file_version(std::string file_id,
                                                                              std::string version_id) const {
  return download_file_version_op(client_, std::move(file_id), std::move(version_id));
}

asio::awaitable<BoxResult<BoxUser>> BoxUserHandle::get_me() const { return get_me_op(client_); }

}  // namespace box_client
