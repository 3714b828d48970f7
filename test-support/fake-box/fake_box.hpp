// A stand-in for Box on loopback, for the Box client's tests: plain HTTP/1.1
// on 127.0.0.1 with ephemeral ports, scripted replies, a journal of what
// arrived and a token gate. It has two listeners; the second is a distinct
// origin (another port) to redirect to.
//
//   fake_box::FakeBox box;
//   box.script("GET", "/2.0/folders/5", fake_box::Reply::json(200, R"({"id":"5","type":"folder"})"));
//   ... point the client at box.base_url() + "/2.0" ...
//   auto seen = box.journal();  // method, raw target, headers, body of each request
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_box {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
  unsigned status = 200;
  Headers headers;
  std::string body;
  // Waits this long before answering (the connection is watched meanwhile).
  std::chrono::milliseconds delay{0};
  // Resets the connection instead of answering.
  bool reset = false;
  // Announces the whole body but sends only this many bytes, then closes.
  std::optional<std::size_t> truncate_at;
  // Holds the reply until a request with this method and path (target
  // without query) has arrived on any listener; after 5 s without it the
  // reply is a Box error 504 instead (so a test sees requests that did not
  // run at once).
  std::optional<std::pair<std::string, std::string>> hold_until;
  // The body is made while it is sent: this many bytes of "abc…z" repeated
  // (`body` is not used), so a test can send more than it could hold.
  std::optional<std::uint64_t> generated_length;
  // The body goes out chunked, without Content-Length.
  bool chunked = false;
  // The body goes out in pieces of this many bytes (64 KiB when 0), each
  // after waiting `piece_delay`; a peer that closes meanwhile is counted.
  std::size_t piece_bytes = 0;
  std::chrono::milliseconds piece_delay{0};

  static Reply json(unsigned status, std::string body);
  // Box's error object as the body, under that status: type "error", the
  // status, code and message, and the request id when one is given.
  static Reply error(unsigned status, std::string_view code, std::string_view message,
                     std::string_view request_id = {});
  static Reply text(unsigned status, std::string body, std::string content_type = "text/plain");
  static Reply redirect(unsigned status, std::string location);
};

struct Seen {
  std::string method;
  std::string target;  // as received, query included
  Headers headers;     // in the order received
  std::string body;
  int listener = 0;    // 0 or 1
  std::uint64_t connection = 0;

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  std::string path() const;  // the target without its query
};

// Box's authorize page for a user who signs in at once, for script_fn: a
// 302 to the request's redirect_uri with "code" = `code` and the request's
// "state" (400 when the request has no redirect_uri).
std::function<Reply(const Seen&)> authorize_redirect(std::string code);

class FakeBox {
 public:
  FakeBox();
  // The first listener on this port (0: a free one).
  explicit FakeBox(std::uint16_t port);
  ~FakeBox();
  FakeBox(const FakeBox&) = delete;
  FakeBox& operator=(const FakeBox&) = delete;

  std::uint16_t port(int listener = 0) const;
  // "http://127.0.0.1:<port>" of a listener.
  std::string base_url(int listener = 0) const;

  // Queues a reply for `method` and `path` (the raw target without its
  // query) on a listener; queued replies are served in order, once each.
  void script(std::string method, std::string path, Reply reply, int listener = 0);
  // The reply served whenever nothing is queued for `method` and `path`.
  void script_always(std::string method, std::string path, Reply reply, int listener = 0);
  // Like script_always, with a reply made from each request (e.g. an item
  // that reflects the body). Runs on the fake's thread.
  void script_fn(std::string method, std::string path, std::function<Reply(const Seen&)> make, int listener = 0);

  // Requests to listener 0 whose Authorization is not "Bearer <token>" get
  // 401: with an empty body, or with a Box error object when `box_error_body`.
  void require_token(std::string token, bool box_error_body);

  // Forgets every script, the journal and the token gate.
  void clear();

  std::vector<Seen> journal() const;
  std::size_t connections_accepted() const;
  // Connections the peer closed or reset.
  std::size_t connections_closed_by_peer() const;
  // Waits until at least `n` connections were closed by the peer.
  bool wait_closed_by_peer(std::size_t n, std::chrono::milliseconds timeout) const;
  // Waits until at least `n` requests have arrived (whole heads and bodies).
  bool wait_requests(std::size_t n, std::chrono::milliseconds timeout) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace fake_box
