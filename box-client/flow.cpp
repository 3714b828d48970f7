/*
 * Carries one sign-in from the authorize URL to the tokens. run_flow hands the URL out, binds the
 * listener and accepts connections one at a time; handle_connection does a single timed read on
 * each and passes the bytes to read_callback_request, which yields a code with its state or a
 * refusal. A refusal is sent back and the loop goes on, while an accepted code is exchanged before
 * the browser is answered. The accepts and reads share one absolute deadline, taken after the
 * bind.
 */
#include "box-client/flow.hpp"

#include <array>
#include <memory>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "box-client/operation_support.hpp"
#include "platform/browser/browser.hpp"
#include "platform/http/server.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/equal.hpp"
#include "platform/text/utf8.hpp"

namespace box_client::oauth::flow {

namespace {

namespace asio = boost::asio;
namespace log = platform::log;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "box_client::oauth::flow";
constexpr std::string_view kOpenManually = "open the URL in a browser to start Box OAuth";

constexpr detail::Refusal kInvalidRequestLine{"400 Bad Request", "Invalid request line"};
constexpr detail::Refusal kMalformedUrl{"400 Bad Request", "Malformed redirect URL"};
constexpr detail::Refusal kUnexpectedPath{"404 Not Found", "Unexpected callback path"};
constexpr detail::Refusal kMissingCode{"400 Bad Request", "Missing authorization code"};
constexpr detail::Refusal kMissingState{"400 Bad Request", "Missing state"};
constexpr detail::Refusal kStateMismatch{"400 Bad Request", "CSRF token mismatch"};
constexpr std::string_view kSucceededStatus = "200 OK";
constexpr std::string_view kSucceededBody = "Authentication succeeded! You can close this window.";

// I/O errors of the flow's own making, of kind invalid input.
class FlowErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "box_client::oauth::flow"; }
  std::string message(int) const override { return "could not resolve to any address"; }
  std::error_condition default_error_condition(int) const noexcept override {
    return std::make_error_condition(std::errc::invalid_argument);
  }
};

std::error_code no_address() {
  // An error_code keeps a pointer to its category, so the category has to outlive each code made
  // here. The value is 1 because 0 would read as success.
  static const FlowErrorCategory category;
  return {1, category};
}

BoxClientError io_error(std::error_code ec) { return BoxClientError(ec); }
BoxClientError timed_out() { return BoxClientError(BoxClientError::OAuth{std::string(kTimedOut)}); }

// The run's coroutine was cancelled (its client went away): unwind.
asio::awaitable<void> throw_if_cancelled() {
  // The resolver and the parallel groups hand their errors back as values, so a cancelled wait
  // looks like an ordinary failure. Calling this right after them keeps a cancellation from being
  // reported as an I/O error.
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

bool is_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  // Also sets len to the bytes the character takes, which is how far second_word steps: 1 for a
  // tab, 3 for U+3000.
  return platform::text::char_class(platform::text::decode_utf8_or_replacement(s, i, len)) == platform::text::CharClass::Space;
}

// The second word of the line (words are separated by runs of white space).
std::optional<std::string_view> second_word(std::string_view line) {
  // For "GET /cb HTTP/1.1" the first pass leaves i at 3; the second skips the space, starts at 4
  // and stops at 7, giving "/cb". A line that runs out before its second word begins has none.
  std::size_t i = 0;
  std::size_t len = 0;
  for (int word = 0; word < 2; ++word) {
    while (i < line.size() && is_space_at(line, i, len)) i += len;
    if (i == line.size()) return std::nullopt;
    const std::size_t start = i;
    while (i < line.size() && !is_space_at(line, i, len)) i += len;
    if (word == 1) return line.substr(start, i - start);
  }
  return std::nullopt;
}

// "host:port" (the host possibly in square brackets) split for the resolver.
std::pair<std::string, std::string> split_bind(std::string_view bind) {
  // The last colon is the separator, since an IPv6 host has colons of its own: "[::1]:8080" gives
  // "[::1]" and "8080", and the brackets come off below because the resolver wants "::1".
  const std::size_t colon = bind.rfind(':');
  std::string_view host = colon == std::string_view::npos ? bind : bind.substr(0, colon);
  std::string_view port = colon == std::string_view::npos ? std::string_view() : bind.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {std::string(host), std::string(port)};
}

// The listener on the first resolved address that accepts the bind.
asio::awaitable<BoxResult<tcp::acceptor>> bind_callback_listener(const std::string& bind) {
  auto ex = co_await asio::this_coro::executor;
  const auto [host, port] = split_bind(bind);
  tcp::resolver resolver(ex);
  auto resolve = resolver.async_resolve(host, port, tcp::resolver::numeric_service,
                                        asio::as_tuple(asio::use_awaitable));
  auto [resolve_ec, results] = co_await std::move(resolve);
  co_await throw_if_cancelled();
  if (resolve_ec) co_return platform::Failure(io_error(resolve_ec));
  // Reported only when the resolver succeeds with no entries; otherwise the failure of the last
  // address tried replaces it.
  std::error_code last = no_address();
  for (const auto& entry : results) {
    const tcp::endpoint endpoint = entry.endpoint();
    auto bound = platform::http::bind_listener(ex, endpoint.address().to_string(), endpoint.port());
    if (bound) co_return std::move(bound.value());
    last = std::error_code(bound.error().code, std::system_category());
  }
  co_return platform::Failure(io_error(last));
}

void close_quietly(tcp::socket& connection) {
  boost::system::error_code ignored;
  connection.close(ignored);
}

// What became of one accepted connection.
struct KeepWaiting {};
using Handled = std::variant<KeepWaiting, detail::Callback, BoxClientError>;

// Answers a refusal and closes; the reply's own failure changes nothing.
asio::awaitable<void> refuse(tcp::socket& connection, const detail::Refusal& refusal) {
  // The result of the write is dropped, so a browser that has already gone away does not stop the
  // wait for the real callback.
  auto write = write_callback_response(connection, refusal.status, refusal.body);
  co_await std::move(write);
  close_quietly(connection);
}

// Races one read against a timer. KeepWaiting means the connection has been closed and the caller
// may accept the next one; a Callback leaves it open, since run_flow still has to reply on it; a
// BoxClientError ends the whole run.
asio::awaitable<Handled> handle_connection(tcp::socket& connection, const CallbackEndpoint& endpoint,
                                           Clock::time_point deadline, const log::Span& span) {
  auto ex = co_await asio::this_coro::executor;
  std::array<char, kCallbackReadBytes> buffer{};
  // With 2 s left of the run and a 5 s read limit this is the run's deadline; with 10 s left it is
  // five seconds from now. The comparison after the wait relies on that.
  const Clock::time_point read_until = std::min(deadline, Clock::now() + kCallbackReadTimeout);
  asio::steady_timer timer(ex, read_until);
  auto group = asio::experimental::make_parallel_group(connection.async_read_some(asio::buffer(buffer), asio::deferred),
                                                       timer.async_wait(asio::deferred));
  // wait_for_one cancels the loser and completes once both operations have finished, so each
  // result is set. order[0] is the index of the first to finish: 0 the read, 1 the timer.
  auto wait = std::move(group).async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, read_ec, read, timer_ec] = co_await std::move(wait);
  co_await throw_if_cancelled();
  if (order[0] == 1 && !timer_ec) {
    close_quietly(connection);
    // Equal means the run's own time is up, which ends it; otherwise just this connection was too
    // slow and is dropped.
    if (read_until == deadline) co_return timed_out();
    auto entered = span.enter();
    log::warn(kTarget, "OAuth callback request timed out");
    co_return KeepWaiting{};
  }
  // A peer that closes without sending is only logged, while other read errors, a reset for
  // example, end the run.
  if (read_ec == asio::error::eof) {
    close_quietly(connection);
    auto entered = span.enter();
    log::warn(kTarget, "empty OAuth callback request");
    co_return KeepWaiting{};
  }
  if (read_ec) co_return io_error(read_ec);
  auto judged = detail::read_callback_request(std::string_view(buffer.data(), read), endpoint);
  if (!judged) {
    co_await refuse(connection, judged.error());
    co_return KeepWaiting{};
  }
  co_return std::move(judged).value();
}

// The run itself, in its span (kept open until the run ends).
asio::awaitable<BoxResult<OAuthTokens>> run_flow(OAuthConfig config, AuthUrlCallback on_auth_url, log::Span span) {
  auto client_built = OAuthConfig(config).build_client();
  if (!client_built) co_return platform::Failure(std::move(client_built).error());
  const OAuthClient& client = client_built.value();
  auto authorize = new_authorize_url(client);
  if (!authorize) co_return platform::Failure(std::move(authorize).error());
  const std::string& auth_url = authorize->url.as_string();
  {
    // The guard lives in its own block so that it is gone before the next co_await; an entered
    // span is current on one thread, and the coroutine may resume on another.
    auto entered = span.enter();
    on_auth_url(authorize->url);
    log::debug(kTarget, kOpenManually, {log::display("auth_url", auth_url)});
  }
  auto endpoint = CallbackEndpoint::from_config(config);
  if (!endpoint) co_return platform::Failure(std::move(endpoint).error());

  auto bind = bind_callback_listener(endpoint->bind);
  BoxResult<tcp::acceptor> listener = co_await std::move(bind);
  if (!listener) co_return platform::Failure(std::move(listener).error());
  tcp::acceptor& acceptor = listener.value();
  {
    auto entered = span.enter();
    log::debug(kTarget, "waiting for Box OAuth callback",
               {log::display("bind", endpoint->bind), log::display("path", endpoint->path)});
  }
  // The clock starts once the listener is bound; time spent in the callback or in resolving does
  // not count.
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + endpoint->timeout;
  auto ex = co_await asio::this_coro::executor;

  for (;;) {
    // Needed besides the timer, because an accept that is ready at once can finish ahead of an
    // expired timer, and steady traffic would then keep the loop alive.
    if (Clock::now() - start > endpoint->timeout) co_return platform::Failure(timed_out());
    asio::steady_timer timer(ex, deadline);
    auto group = asio::experimental::make_parallel_group(acceptor.async_accept(asio::deferred),
                                                         timer.async_wait(asio::deferred));
    auto wait = std::move(group).async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    auto [order, accept_ec, connection, timer_ec] = co_await std::move(wait);
    co_await throw_if_cancelled();
    if (order[0] == 1 && !timer_ec) co_return platform::Failure(timed_out());
    if (accept_ec) co_return platform::Failure(io_error(accept_ec));

    auto handle = handle_connection(connection, *endpoint, deadline, span);
    Handled handled = co_await std::move(handle);
    if (auto* failed = std::get_if<BoxClientError>(&handled)) co_return platform::Failure(std::move(*failed));
    auto* callback = std::get_if<detail::Callback>(&handled);
    if (callback == nullptr) continue;

    // The code is not used until its state matches. A mismatch is refused and the waiting goes on,
    // so a stray request does not end the run.
    if (!platform::text::constant_time_equal(callback->state, authorize->state)) {
      co_await refuse(connection, kStateMismatch);
      continue;
    }
    // The browser is answered after the exchange, so the success page appears only when the tokens
    // are in hand; on failure its connection is closed without a reply.
    auto exchange = exchange_code(client, std::move(callback->code), &span);
    BoxResult<OAuthTokens> tokens = co_await std::move(exchange);
    if (!tokens) {
      close_quietly(connection);
      co_return platform::Failure(std::move(tokens).error());
    }
    auto write = write_callback_response(connection, kSucceededStatus, kSucceededBody);
    co_await std::move(write);
    {
      auto entered = span.enter();
      log::debug(kTarget, "Box OAuth succeeded; tokens retrieved");
    }
    close_quietly(connection);
    co_return tokens;
  }
}

log::Span flow_span(const log::Span* parent, std::string_view name, const OAuthConfig& config) {
  return box_client::detail::open_span(
      parent, name, kTarget, {log::display("auth_url", config.auth_url), log::display("redirect_url", config.redirect_url)});
}

void open_in_browser(const platform::url::Url& url) {
  const std::string& text = url.as_string();
  if (auto failed = platform::browser::open_url(text)) {
    log::warn(kTarget, "failed to open browser automatically; open the URL manually",
              {log::error(*failed), log::display("auth_url", text)});
    log::info(kTarget, kOpenManually, {log::display("auth_url", text)});
    return;
  }
  log::info(kTarget, "opened the default browser for Box OAuth", {log::display("auth_url", text)});
}

// The span is a parameter and so lives in this coroutine's frame, which keeps the pointer passed
// on valid until the inner run ends. The inner run opens its own span as a child.
asio::awaitable<BoxResult<OAuthTokens>> run_with_browser(OAuthConfig config, log::Span span) {
  auto run = run_local_oauth_flow_with_callback(std::move(config), open_in_browser, &span);
  co_return co_await std::move(run);
}

}  // namespace

asio::awaitable<BoxResult<OAuthTokens>> run_local_oauth_flow_with_callback(OAuthConfig config,
                                                                           AuthUrlCallback on_auth_url,
                                                                           const log::Span* parent) {
  // This function is not a coroutine, which is why the span opens at the call itself. Opening it
  // reads config, so it has to come before the moves.
  log::Span span = flow_span(parent, "run_local_oauth_flow_with_callback", config);
  return run_flow(std::move(config), std::move(on_auth_url), std::move(span));
}

asio::awaitable<BoxResult<OAuthTokens>> run_local_oauth_flow_with_auto_webbrowser(OAuthConfig config,
                                                                                  const log::Span* parent) {
  log::Span span = flow_span(parent, "run_local_oauth_flow_with_auto_webbrowser", config);
  return run_with_browser(std::move(config), std::move(span));
}

asio::awaitable<std::error_code> write_callback_response(tcp::socket& connection, std::string_view status,
                                                         std::string_view body) {
  std::string text;
  text.reserve(96 + status.size() + body.size());
  text.append("HTTP/1.1 ").append(status).append("\r\n");
  text.append("Content-Type: text/plain; charset=utf-8\r\n");
  text.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  text.append("Connection: close\r\n\r\n");
  text.append(body);
  auto write = asio::async_write(connection, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
  auto [ec, written] = co_await std::move(write);
  if (!ec && written != text.size()) co_return std::make_error_code(std::errc::io_error);
  co_return std::error_code(ec);
}

const QueryPair* find_code_param(const platform::url::QueryPairs& pairs) {
  for (const auto& pair : pairs) {
    if (pair.first == "code") return &pair;
  }
  return nullptr;
}

const QueryPair* find_state_param(const platform::url::QueryPairs& pairs) {
  for (const auto& pair : pairs) {
    if (pair.first == "state") return &pair;
  }
  return nullptr;
}

std::optional<std::string> query_value_to_string(const QueryPair* pair) {
  // A missing parameter and an empty one stay apart: "code=" gives an empty string, no "code"
  // gives nullopt.
  if (pair == nullptr) return std::nullopt;
  return pair->second;
}

namespace detail {

platform::Result<Callback, Refusal> read_callback_request(std::string_view bytes, const CallbackEndpoint& endpoint) {
  // line and target are views into this string, so it has to live until the URL is built. Bytes
  // that are not UTF-8 are replaced, not rejected.
  const std::string text = platform::text::lossy_utf8(bytes);
  std::string_view line(text);
  if (const std::size_t lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  const auto target = second_word(line);
  if (!target) return platform::Failure(kInvalidRequestLine);
  // The target lands straight behind the port, so one that brings its own scheme does not parse. A
  // bare "?code=a" does parse, with the path "/", and is refused below.
  std::string absolute = "http://";
  absolute.append(endpoint.bind).append(*target);
  auto url = platform::url::Url::parse(absolute);
  if (!url) return platform::Failure(kMalformedUrl);
  // Compared exactly, case and trailing slash included, after the parser has resolved dot
  // segments: "/./callback" passes, "/callback/" does not.
  if (url->path() != endpoint.path) return platform::Failure(kUnexpectedPath);
  const platform::url::QueryPairs pairs = url->query_pairs();
  auto code = query_value_to_string(find_code_param(pairs));
  auto state = query_value_to_string(find_state_param(pairs));
  if (!code) return platform::Failure(kMissingCode);
  if (!state) return platform::Failure(kMissingState);
  return Callback{std::move(*code), std::move(*state)};
}

}  // namespace detail

}  // namespace box_client::oauth::flow
