/*
 * Sends HTTP requests through one libcurl multi handle driven by Asio. Client::start checks a
 * request, wraps it in a Transfer and posts it to the engine's strand, where Core::begin sets up
 * the easy handle. From then on curl's socket and timer callbacks arm Asio waits, whose handlers
 * call act, which lets curl work and then completes what has finished. A reply reaches the caller
 * either whole, through finish, or as a head first, with the body following through a
 * BodyStream::Pipe. The multi handle, the sockets and the transfers belong to the strand; the pipe
 * has its own mutex, because its reader runs elsewhere.
 */
#include "platform/http_client/client.hpp"

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <curl/curl.h>

#include "platform/text/ascii.hpp"

namespace platform::http_client {

namespace asio = boost::asio;

namespace {

// Accepts the characters HTTP allows in a token. An empty name fails, and so does one with a
// space, a control character, a delimiter such as ':' or a byte from 0x7F up. "X-Id" passes, "X
// Id" and "X:Id" do not.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Where plain char is signed, bytes from 0x80 up would be negative; as unsigned values they
    // compare correctly against the limits below.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == ':' || c == '(' || c == ')' || c == ',' || c == '/' || c == ';' ||
        c == '<' || c == '=' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' ||
        c == '{' || c == '}' || c == '"') {
      return false;
    }
  }
  return true;
}

}  // namespace

void ensure_curl_initialised() {
  // The initialiser of a function-local static runs once, even when several threads arrive
  // together, and the others wait for it. So both Client's and Core's constructors can call this
  // without coordinating.
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// Turns down control characters except tab. CR and LF are among them, so a value cannot end its
// line and begin another header. An empty value and bytes from 0x80 up pass.
bool valid_header_value(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

// The first match wins when a name occurs more than once. The view points into this response's own
// headers, so it is valid only while they are unchanged and alive.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (text::iequals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The pipe between a streamed transfer (the engine's strand writes) and its
// reader (any executor). At most about kStreamBuffer bytes wait in it; when
// it is full the transfer pauses until the reader has taken half.

struct BodyStream::Pipe {
  using Waiter = asio::any_completion_handler<void(Piece)>;
  // What push did with the bytes: Taken means the pipe has its own copy; Full and ReaderGone mean
  // that none of them were kept.
  enum class Push : std::uint8_t { Taken, Full, ReaderGone };

  // Guards the fields from here down to the waiter and its executor. The two callbacks are called
  // outside it, and so is the delivery of a piece.
  std::mutex mu;
  std::deque<std::string> chunks;
  // The sum of the sizes in chunks. It may pass kStreamBuffer by part of one piece, as push tests
  // it before it adds.
  std::size_t buffered = 0;
  bool ended = false;
  std::optional<Error> error;
  // Set by push when it refuses bytes and cleared by take, so that one refusal leads to one
  // wake-up. Transfer::paused is the engine's own flag, kept on the strand.
  bool paused = false;
  bool reader_gone = false;
  // Boost 1.81's any_completion_handler cannot be move-assigned.
  std::optional<Waiter> waiter;
  // Set by the engine before the reader sees the pipe; each posts to the
  // engine's strand.
  std::function<void()> resume;
  // Both callbacks hold the engine weakly, so a reader that keeps its stream does not keep the
  // engine and its connections alive.
  std::function<void()> stop;

  asio::any_io_executor waiter_ex;  // where the waiter resumes

  // Posts instead of calling, so the reader's code runs neither inside a curl callback nor inside
  // the initiation of its own next().
  static void deliver(Waiter waiter, const asio::any_io_executor& ex, Piece piece) {
    asio::post(ex, [w = std::move(waiter), p = std::move(piece)]() mutable { std::move(w)(std::move(p)); });
  }

  // Under the lock: the next piece when there is one; `wake` when the
  // transfer may go on.
  std::optional<Piece> take(bool& wake) {
    if (!chunks.empty()) {
      Piece p;
      p.bytes = std::move(chunks.front());
      chunks.pop_front();
      buffered -= p.bytes.size();
      // Waiting for half spares a pause and resume for each piece. Were kStreamBuffer 100, two
      // pieces of 60 would leave 120 waiting and the third push would be refused; taking one
      // leaves 60, still paused, and taking the other leaves 0 and wakes the transfer. An emptied
      // queue is below half in any case, so a reader does not come to wait on a paused transfer.
      if (paused && buffered <= kStreamBuffer / 2) {
        paused = false;
        wake = true;
      }
      return p;
    }
    // Looked at after the queue, so bytes that arrived before the end or a failure are still read
    // first. The error is copied, not moved, so a further call reports the same end again.
    if (ended) {
      Piece p;
      p.end = true;
      p.error = error;
      return p;
    }
    return std::nullopt;
  }

  // Called on the strand from on_body. The data belongs to curl and is valid only during the call,
  // so it is copied either into the queue or into the waiter's piece.
  Push push(const char* data, std::size_t n) {
    std::optional<Waiter> ready;
    asio::any_io_executor ex;
    {
      std::lock_guard lock(mu);
      if (reader_gone) return Push::ReaderGone;
      if (buffered >= kStreamBuffer) {
        paused = true;
        return Push::Full;
      }
      // A waiter is stored only when take found the queue empty, so handing the bytes straight to
      // it cannot overtake earlier ones. They are not counted in buffered, since they do not wait
      // here.
      if (waiter) {
        ready.emplace(std::move(*waiter));
        waiter.reset();
        ex = waiter_ex;
      } else {
        chunks.emplace_back(data, n);
        buffered += n;
      }
    }
    if (ready) {
      Piece p;
      p.bytes.assign(data, n);
      deliver(std::move(*ready), ex, std::move(p));
    }
    return Push::Taken;
  }

  // The first call decides the outcome and later ones do nothing. A reader already waiting gets
  // the end at once; otherwise take reports it after the queued pieces.
  void end(std::optional<Error> failure) {
    std::optional<Waiter> ready;
    asio::any_io_executor ex;
    {
      std::lock_guard lock(mu);
      if (ended) return;
      ended = true;
      error = std::move(failure);
      if (waiter) {
        ready.emplace(std::move(*waiter));
        waiter.reset();
        ex = waiter_ex;
      }
    }
    if (ready) {
      Piece p;
      p.end = true;
      // Read without the lock: the early return above means that error is not written again once
      // ended is set.
      p.error = error;
      deliver(std::move(*ready), ex, std::move(p));
    }
  }
};

// Leaving a stream unread stops its transfer. Setting reader_gone makes a push that comes before
// the posted stop return ReaderGone, and a transfer that has already ended needs no stop.
BodyStream::~BodyStream() {
  bool stop = false;
  {
    std::lock_guard lock(pipe_->mu);
    pipe_->reader_gone = true;
    pipe_->chunks.clear();
    stop = !pipe_->ended;
  }
  if (stop && pipe_->stop) pipe_->stop();
}

// The local copy and the one in the initiation keep the pipe alive even if the stream object goes
// while this waits. The pipe has room for one waiter, so a reader awaits one call before it makes
// the next.
asio::awaitable<BodyStream::Piece> BodyStream::next() {
  auto pipe = pipe_;
  asio::any_io_executor ex = co_await asio::this_coro::executor;
  // The operation is named first: a temporary inside a co_await expression
  // may be destroyed twice by this compiler.
  auto initiation = [pipe, ex](auto handler) {
    std::optional<Piece> ready;
    bool wake = false;
    {
      std::lock_guard lock(pipe->mu);
      // Looking for a piece and storing the waiter happen under one lock; otherwise a push between
      // the two would queue its bytes and leave the reader asleep.
      ready = pipe->take(wake);
      if (!ready) {
        pipe->waiter.emplace(std::move(handler));
        pipe->waiter_ex = ex;
      }
    }
    // Called after the lock is released; it posts to the strand, which then unpauses curl.
    if (wake && pipe->resume) pipe->resume();
    if (ready) Pipe::deliver(Pipe::Waiter(std::move(handler)), ex, std::move(*ready));
  };
  auto op =
      asio::async_initiate<decltype(asio::use_awaitable), void(Piece)>(std::move(initiation), asio::use_awaitable);
  co_return co_await std::move(op);
}

// ---------------------------------------------------------------------------
// The engine: one curl multi handle, its sockets and its timer, all touched
// only on one strand.

namespace {

using Handler = asio::any_completion_handler<Client::Signature>;

// One request from start to outcome. It stays at one heap address while its unique_ptr moves
// about, because curl holds raw pointers to it, to errbuf and to the request body.
struct Transfer {
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  Request request;
  // Boost 1.81's any_completion_handler cannot be move-assigned (it recurses),
  // so it is only ever move-constructed.
  std::optional<Handler> handler;
  asio::any_io_executor caller;  // where the handler resumes
  Response response;
  std::size_t cap = 0;
  // This flag, stopped_after_head and redirect_refused record why a callback made curl stop. Curl
  // reports just a write error for each of them, so finish looks here first.
  bool over_cap = false;
  // The status of the reply whose head is being read.
  unsigned head_status = 0;
  // Stopped after a 2xx head (Request::body_on_failure_only).
  bool stopped_after_head = false;
  // A redirect's Location, and whether it was refused.
  std::string location;
  bool redirect_refused = false;
  bool loopback_redirects_only = false;
  bool follow_redirects = true;
  // Streaming (Request::stream_success_body): the handler has had the head,
  // the body goes into the pipe.
  std::shared_ptr<BodyStream::Pipe> pipe;
  bool paused = false;
  // Body bytes that went into the pipe, counted against cap. A body that is not streamed is
  // measured by the size of response.body instead.
  std::size_t received = 0;
  // The no-progress limit: the last time a byte moved either way.
  std::chrono::steady_clock::time_point last_progress;
  std::chrono::milliseconds stall_timeout{0};
  std::optional<asio::steady_timer> stall_timer;
  curl_off_t seen_down = 0, seen_up = 0;
  std::chrono::milliseconds connect_timeout{0};
  void* owner = nullptr;  // the engine
  char errbuf[CURL_ERROR_SIZE] = {0};
  // The engine, kept alive (with its connection pool) while the transfer runs.
  std::shared_ptr<void> engine;

  ~Transfer() {
    // The easy handle must be out of the multi handle by now; collect, fail and cancel see to
    // that. It goes before the header list, which curl uses without copying. The engine reference
    // is dropped after this body, so the multi handle outlives the easy one.
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headers != nullptr) curl_slist_free_all(headers);
  }
};

// Delivers the outcome on the handler's own executor, after letting go of
// its cancellation slot.
void complete(Handler handler, const asio::any_io_executor& ex, boost::system::error_code ec, Outcome outcome) {
  // Posting keeps the caller's code out of curl's callbacks. The slot is cleared before the
  // handler runs, so that a next operation of the caller can use it.
  asio::post(ex, [h = std::move(handler), ec, outcome = std::move(outcome)]() mutable {
    auto slot = asio::get_associated_cancellation_slot(h);
    if (slot.is_connected()) slot.clear();
    std::move(h)(ec, std::move(outcome));
  });
}

}  // namespace

struct Client::Core : std::enable_shared_from_this<Client::Core> {
  explicit Core(const asio::any_io_executor& ex) : strand(asio::make_strand(ex)), timer(strand) {
    ensure_curl_initialised();
    multi = curl_multi_init();
    if (multi != nullptr) {
      curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Core::on_socket);
      curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
      curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Core::on_timer);
      curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }
  }

  // Runs where the last reference goes: no handler of this core runs then
  // (each holds a reference while it runs), so the multi handle is ours.
  ~Core() {
    if (multi != nullptr) curl_multi_cleanup(multi);  // closes the pooled connections
    // Curl owns these descriptors. Without the release, Asio would close the numbers itself when
    // the map is destroyed.
    for (auto& [fd, socket] : sockets) socket->desc.release();
  }

  // One registration of a descriptor curl wants watched. The id tells it from an earlier one under
  // the same number, so that a late wait handler can see it is out of date.
  struct Socket {
    Socket(asio::strand<asio::any_io_executor>& strand, curl_socket_t fd, std::uint64_t id)
        : desc(strand, fd), id(id) {}
    asio::posix::stream_descriptor desc;
    std::uint64_t id;
    int want = 0;
    bool reading = false;
    bool writing = false;
  };

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  CURLM* multi = nullptr;
  std::unordered_map<curl_socket_t, std::unique_ptr<Socket>> sockets;
  // A transfer in this map holds a reference to this core, a cycle on purpose: the engine lives
  // until the last transfer is taken out, even when the Client is gone.
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers;
  std::uint64_t next_socket_id = 1;

  // curl tells which sockets to watch. A socket reported again is registered
  // afresh: curl may have closed a descriptor of its own (a resolver's) and
  // reused its number in between, which leaves the old registration dead.
  static int on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* core = static_cast<Core*>(userp);
    // Also right for CURL_POLL_REMOVE: the registration goes, and curl closes the descriptor when
    // it wants to.
    core->forget(fd);
    if (what == CURL_POLL_REMOVE) return 0;
    auto socket = std::make_unique<Socket>(core->strand, fd, core->next_socket_id++);
    socket->want = what;
    Socket& s = *socket;
    core->sockets.emplace(fd, std::move(socket));
    core->arm(fd, s);
    return 0;
  }

  // Curl keeps one timeout per multi handle, so a new value replaces the old and a negative one
  // clears it. Even 0 goes through the timer, because curl must not be called back into from this
  // callback.
  static int on_timer(CURLM*, long timeout_ms, void* userp) {
    auto* core = static_cast<Core*>(userp);
    core->timer.cancel();
    if (timeout_ms < 0) return 0;
    core->timer.expires_after(std::chrono::milliseconds(timeout_ms));
    core->timer.async_wait([weak = core->weak_from_this()](boost::system::error_code ec) {
      if (ec) return;
      auto self = weak.lock();
      if (!self) return;
      self->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  // Curl's pool may close a connection long after the transfer that opened it is gone, so the
  // callback data is the Core and not a Transfer. The watch ends before the close, while the
  // number still means this socket.
  static int on_close(void* clientp, curl_socket_t fd) {
    static_cast<Core*>(clientp)->forget(fd);
    return ::close(fd);
  }

  // Stops watching `fd` without closing it.
  void forget(curl_socket_t fd) {
    auto it = sockets.find(fd);
    if (it == sockets.end()) return;
    it->second->desc.release();  // pending waits complete with operation_aborted
    sockets.erase(it);
  }

  // Starts the waits that curl asked for and that are not already pending. An Asio wait fires
  // once, so the handler arms again after each event.
  void arm(curl_socket_t fd, Socket& s) {
    auto wait = [&](asio::posix::descriptor_base::wait_type type, bool& pending, int flag) {
      if (pending || (s.want & (type == asio::posix::descriptor_base::wait_read ? CURL_POLL_IN : CURL_POLL_OUT)) == 0) {
        return;
      }
      pending = true;
      s.desc.async_wait(type, [weak = weak_from_this(), fd, id = s.id, type, flag](boost::system::error_code ec) {
        // Comes from forget, which may already have erased the entry, so nothing is looked up.
        if (ec == asio::error::operation_aborted) return;
        auto self = weak.lock();
        if (!self) return;
        auto it = self->sockets.find(fd);
        if (it == self->sockets.end() || it->second->id != id) return;  // a later registration
        Socket& s = *it->second;
        (type == asio::posix::descriptor_base::wait_read ? s.reading : s.writing) = false;
        // An error on the descriptor is passed to curl, which decides what it means for the
        // transfer.
        self->act(fd, ec ? CURL_CSELECT_ERR : flag);
        // During act curl may have dropped or re-registered this descriptor, which makes the old
        // iterator invalid. Only the same registration is armed again; a newer one was armed in
        // on_socket.
        it = self->sockets.find(fd);
        if (it != self->sockets.end() && it->second->id == id) self->arm(fd, *it->second);
      });
    };
    wait(asio::posix::descriptor_base::wait_read, s.reading, CURL_CSELECT_IN);
    wait(asio::posix::descriptor_base::wait_write, s.writing, CURL_CSELECT_OUT);
  }

  // The one way in for socket events and timeouts. Finished transfers are collected right after,
  // since curl reports them in its message queue and not through a callback.
  void act(curl_socket_t fd, int flags) {
    int running = 0;
    curl_multi_socket_action(multi, fd, flags, &running);
    collect();
  }

  // Completes every finished transfer.
  void collect() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
      // Copied now, because the message is no longer valid once the handle is removed from the
      // multi handle below.
      const CURLcode rc = msg->data.result;
      auto it = transfers.find(raw->id);
      if (it == transfers.end()) continue;
      std::unique_ptr<Transfer> t = std::move(it->second);
      transfers.erase(it);
      curl_multi_remove_handle(multi, t->easy);
      finish(std::move(t), rc);
    }
  }

  // 30000 ms gives "30 s"; 1500 ms, not a whole number of seconds, gives "1500 ms".
  static std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
  }

  // Completes the caller (or ends the pipe of a streamed body) with `outcome`.
  static void deliver(std::unique_ptr<Transfer> t, Outcome outcome) {
    // No handler means that start_stream has already used it for the head, so what remains to be
    // told is how the body ended.
    if (!t->handler) {
      auto pipe = t->pipe;
      t.reset();
      if (pipe) pipe->end(outcome.ok() ? std::nullopt : std::optional<Error>(std::move(outcome.error())));
      return;
    }
    Handler handler = std::move(*t->handler);
    auto caller = std::move(t->caller);
    t.reset();  // the easy handle goes before the caller resumes
    complete(std::move(handler), caller, {}, std::move(outcome));
  }

  // Turns curl's result into the caller's outcome. The order matters: the cases where a callback
  // stopped the transfer come before the tests of rc, which would report them as plain write
  // errors.
  void finish(std::unique_ptr<Transfer> t, CURLcode rc) {
    Outcome outcome;
    if (t->redirect_refused) {
      outcome = platform::Failure(Error{"redirect to a host other than this machine refused"});
    } else if (t->stopped_after_head) {
      // Stopping here is a success, although curl reports an error. The status comes from the head
      // that on_header parsed.
      t->response.status = static_cast<std::uint16_t>(t->head_status);
      t->response.body.clear();
      outcome = std::move(t->response);
    } else if (t->over_cap || rc == CURLE_FILESIZE_EXCEEDED) {
      outcome =
          platform::Failure(Error{"reply body exceeds " + std::to_string(t->cap) + " bytes", /*body_too_large=*/true});
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      // Only the connect phase has a curl time limit.
      Error e{"no connection within " + duration_text(t->connect_timeout) + ": " +
              (t->errbuf[0] != '\0' ? std::string(t->errbuf) : std::string(curl_easy_strerror(rc)))};
      e.timed_out = true;
      outcome = platform::Failure(std::move(e));
    } else if (rc != CURLE_OK) {
      outcome = platform::Failure(
          Error{t->errbuf[0] != '\0' ? std::string(t->errbuf) : std::string(curl_easy_strerror(rc))});
    } else {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      t->response.status = static_cast<std::uint16_t>(status);
      outcome = std::move(t->response);
    }
    deliver(std::move(t), std::move(outcome));
  }

  // Ends a transfer that is still running with `error`.
  void fail(std::uint64_t id, Error error) {
    // The transfer may have finished between the posting of this call and its run; then there is
    // nothing left to end.
    auto it = transfers.find(id);
    if (it == transfers.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers.erase(it);
    curl_multi_remove_handle(multi, t->easy);
    deliver(std::move(t), platform::Failure(std::move(error)));
  }

  // The no-progress limit: checked when it could have run out since the
  // last byte moved.
  void arm_stall(Transfer& t, std::chrono::steady_clock::duration wait) {
    t.stall_timer->expires_after(wait);
    t.stall_timer->async_wait([weak = weak_from_this(), id = t.id](boost::system::error_code ec) {
      if (ec) return;
      auto self = weak.lock();
      if (!self) return;
      auto it = self->transfers.find(id);
      if (it == self->transfers.end()) return;
      Transfer& t = *it->second;
      // The timer is not reset for each byte. With a limit of 30 s and the last byte at 10 s, the
      // check at 30 s finds 20 s of quiet and arms another 10 s, so the limit strikes at 40 s if
      // nothing moves.
      const auto quiet = std::chrono::steady_clock::now() - t.last_progress;
      if (quiet < t.stall_timeout) {
        self->arm_stall(t, t.stall_timeout - quiet);
        return;
      }
      Error e{"no data moved for " + duration_text(t.stall_timeout)};
      e.timed_out = true;
      self->fail(id, std::move(e));
    });
  }

  // Curl also calls this when nothing has moved, so only a changed count is taken as progress.
  // Returning 0 lets the transfer go on.
  static int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    if (down != t->seen_down || up != t->seen_up) {
      t->seen_down = down;
      t->seen_up = up;
      t->last_progress = std::chrono::steady_clock::now();
    }
    return 0;
  }

  // Whether the Location of the redirect being read leads to this machine.
  static bool redirect_stays_on_loopback(Transfer& t) {
    CURLU* u = curl_url();
    if (u == nullptr) return false;
    char* current = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current);
    // Setting the Location on top of the current URL resolves a relative one: "/next" keeps the
    // current host, while a full URL replaces it. A URL that cannot be parsed counts as leading
    // elsewhere.
    bool ok = current != nullptr && curl_url_set(u, CURLUPART_URL, current, 0) == CURLUE_OK &&
              curl_url_set(u, CURLUPART_URL, t.location.c_str(), 0) == CURLUE_OK;
    char* host = nullptr;
    ok = ok && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr;
    if (ok) {
      const std::string_view h(host);
      in_addr v4{};
      ok = h == "localhost" || h == "[::1]" ||
           (inet_pton(AF_INET, host, &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127);
    }
    curl_free(host);
    curl_url_cleanup(u);
    return ok;
  }

  // The transfer's head is in and its body is to be streamed: the caller
  // gets the head now.
  void start_stream(Transfer& t) {
    // Runs inside curl's header callback, so the caller's handler is posted, not called. From here
    // on_body sends bytes to the pipe.
    t.pipe = std::make_shared<BodyStream::Pipe>();
    std::weak_ptr<Core> weak = shared_from_this();
    t.pipe->resume = [weak, id = t.id] {
      auto core = weak.lock();
      if (!core) return;
      asio::post(core->strand, [core, id] {
        auto it = core->transfers.find(id);
        if (it == core->transfers.end() || !it->second->paused) return;
        // Cleared before curl is called, because curl_easy_pause may hand over the held bytes at
        // once, and on_body may then set it again.
        it->second->paused = false;
        curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
        core->collect();
      });
    };
    t.pipe->stop = [weak, id = t.id] {
      auto core = weak.lock();
      if (!core) return;
      asio::post(core->strand, [core, id] { core->fail(id, Error{"the reader stopped"}); });
    };
    Response head;
    head.status = static_cast<std::uint16_t>(t.head_status);
    head.headers = std::move(t.response.headers);
    t.response.headers.clear();
    head.stream = std::make_shared<BodyStream>(t.pipe);
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Curl gives -1 when the reply does not state its length; then none is declared.
    if (length >= 0) head.stream->set_declared_length(static_cast<std::uint64_t>(length));
    Handler handler = std::move(*t.handler);
    // The empty handler marks the head as delivered: cancel then leaves the transfer alone and
    // deliver ends the pipe instead.
    t.handler.reset();
    complete(std::move(handler), t.caller, {}, std::move(head));
  }

  // Removes a transfer its caller gave up on; curl closes a connection whose
  // reply was not read to the end.
  void cancel(std::uint64_t id) {
    auto it = transfers.find(id);
    if (it == transfers.end() || !it->second->handler) return;  // a streamed body is stopped by its reader
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers.erase(it);
    curl_multi_remove_handle(multi, t->easy);
    Handler handler = std::move(*t->handler);
    auto caller = std::move(t->caller);
    t.reset();
    complete(std::move(handler), caller, asio::error::operation_aborted, Outcome{});
  }

  // Returning a number other than n makes curl end the transfer. The cap is tested before the
  // bytes are kept: with a cap of 100 and 60 held, a further 50 are refused whole.
  static size_t on_body(char* data, size_t size, size_t nmemb, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * nmemb;
    if (t->pipe) {
      if (t->received + n > t->cap) {
        t->over_cap = true;
        return 0;  // ends the transfer with a write error
      }
      switch (t->pipe->push(data, n)) {
        case BodyStream::Pipe::Push::Taken:
          t->received += n;
          t->last_progress = std::chrono::steady_clock::now();
          return n;
        case BodyStream::Pipe::Push::Full:
          // Curl keeps these bytes and passes them again after the pause, so they are not counted
          // in received yet.
          t->paused = true;
          return CURL_WRITEFUNC_PAUSE;
        case BodyStream::Pipe::Push::ReaderGone:
          return 0;
      }
    }
    if (t->response.body.size() + n > t->cap) {
      t->over_cap = true;
      return 0;  // ends the transfer with a write error
    }
    t->response.body.append(data, n);
    return n;
  }

  // Curl calls this once for each header line, including those of interim replies and redirects,
  // so the state gathered here must start afresh at every status line.
  static size_t on_header(char* data, size_t size, size_t nmemb, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * nmemb;
    t->last_progress = std::chrono::steady_clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      t->response.headers.clear();  // a new reply: an interim one or a redirect came before
      t->location.clear();
      t->head_status = 0;
      if (auto sp = line.find(' '); sp != std::string_view::npos && line.size() >= sp + 4) {
        // Reads up to three digits after the first space: "HTTP/1.1 200 OK" has it at index 8, and
        // indexes 9 to 11 give 2, 20, 200. Without digits the status stays 0, which matches none
        // of the ranges below.
        for (std::size_t i = sp + 1; i < sp + 4 && line[i] >= '0' && line[i] <= '9'; ++i) {
          t->head_status = t->head_status * 10 + static_cast<unsigned>(line[i] - '0');
        }
      }
    } else if (line == "\r\n" || line == "\n") {
      // The end of a head. A redirect or an interim reply goes on to the
      // next one; a final 2xx ends here when its body is not wanted.
      if (t->request.body_on_failure_only && t->head_status >= 200 && t->head_status < 300) {
        t->stopped_after_head = true;
        return 0;
      }
      if (t->head_status >= 300 && t->head_status < 400 && t->follow_redirects && t->loopback_redirects_only &&
          !t->location.empty() && !redirect_stays_on_loopback(*t)) {
        t->redirect_refused = true;
        return 0;
      }
      // The handler test keeps a further blank line from starting a second stream.
      if (t->request.stream_success_body && t->head_status >= 200 && t->head_status < 300 && t->handler) {
        auto* core = static_cast<Core*>(t->owner);
        core->start_stream(*t);
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                       std::string(text::trim_blanks_and_line_end(line.substr(colon + 1))));
      if (text::iequals(t->response.headers.back().first, "Location")) t->location = t->response.headers.back().second;
    }
    return n;
  }

  // Runs on the strand. The outcome goes through the handler on each failing path here too, so the
  // caller is not left waiting.
  void begin(std::unique_ptr<Transfer> t, const Options& options) {
    if (multi == nullptr) {
      Handler handler = std::move(*t->handler);
      complete(std::move(handler), t->caller, {}, platform::Failure(Error{"libcurl could not be initialised"}));
      return;
    }
    t->easy = curl_easy_init();
    if (t->easy == nullptr) {
      Handler handler = std::move(*t->handler);
      complete(std::move(handler), t->caller, {}, platform::Failure(Error{"libcurl could not be initialised"}));
      return;
    }
    CURL* e = t->easy;
    const Request& r = t->request;
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);  // "." and ".." segments go out as written
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, options.redirect_to_http ? "http,https" : "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Core::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Core::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Core::on_close);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->cap));
    // Limits connecting alone. No limit is set on the whole transfer, so a long body may take its
    // time as long as the stall timer sees bytes move.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // Curl calls the progress function only with this switched off.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Core::on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    t->owner = this;
    t->follow_redirects = options.follow_redirects;
    t->loopback_redirects_only = options.redirect_loopback_only;
    t->connect_timeout = options.connect_timeout;
    t->stall_timeout = options.stall_timeout;
    t->last_progress = std::chrono::steady_clock::now();
    t->stall_timer.emplace(strand);
    if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      // POSTFIELDS below makes curl send a POST; this puts the request's own method in its place.
      // A DELETE with an empty body skips those fields and goes out without one.
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      if (r.method == "POST" || !r.body.empty()) {
        // The explicit size lets a body contain NUL bytes. Curl does not copy the data, which
        // stays in the Transfer's request until the end.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
      }
    }
    for (const Header& h : r.headers) t->headers = curl_slist_append(t->headers, (h.name + ": " + h.value).c_str());
    for (const Header& d : options.default_headers) {
      bool set = false;
      // A default header gives way to one of the same name in the request.
      for (const Header& h : r.headers) set = set || text::iequals(h.name, d.name);
      if (!set) t->headers = curl_slist_append(t->headers, (d.name + ": " + d.value).c_str());
    }
    // curl would add these on its own; an empty value keeps them out.
    t->headers = curl_slist_append(t->headers, "Expect:");
    bool has_type = false;
    for (const Header& h : r.headers) has_type = has_type || text::iequals(h.name, "Content-Type");
    if (!has_type) t->headers = curl_slist_append(t->headers, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    const std::uint64_t id = t->id;
    Transfer& added = *t;
    // Stored before curl starts on it, so that collect and the stall timer can find it by id. The
    // reference taken above stays valid, as only the pointer moves.
    transfers.emplace(id, std::move(t));
    arm_stall(added, added.stall_timeout);
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
      auto it = transfers.find(id);
      std::unique_ptr<Transfer> failed = std::move(it->second);
      transfers.erase(it);
      Handler handler = std::move(*failed->handler);
      auto caller = std::move(failed->caller);
      failed.reset();
      complete(std::move(handler), caller, {}, platform::Failure(Error{"the transfer could not be started"}));
    }
  }
};

// What start needs beyond the call itself. The options are set in Client's constructor and only
// read here afterwards; the mutex covers the making of the core and the numbering of transfers.
struct Client::Shared {
  Options options;
  std::mutex mu;
  std::shared_ptr<Core> core;  // made by the first send
  std::uint64_t next_id = 1;
};

Client::Client(Options options) : shared_(std::make_shared<Shared>()) {
  ensure_curl_initialised();
  shared_->options = std::move(options);
}

Client::~Client() = default;

const Options& Client::options() const { return shared_->options; }

// Runs on the caller's thread and touches no curl handle. Requests that fail the checks are
// completed here, before any engine is made for them.
void Client::start(const std::shared_ptr<Shared>& shared, Request request, const asio::any_io_executor& caller,
                   Handler handler) {
  if (request.url.size() > shared->options.max_url_bytes) {
    complete(std::move(handler), caller, {},
             platform::Failure(Error{"request URL too long: " + std::to_string(request.url.size()) +
                                     " bytes, at most " + std::to_string(shared->options.max_url_bytes)}));
    return;
  }
  for (const Header& h : request.headers) {
    if (!valid_header_name(h.name)) {
      complete(std::move(handler), caller, {}, platform::Failure(Error{"invalid header name"}));
      return;
    }
    if (!valid_header_value(h.value)) {
      complete(std::move(handler), caller, {}, platform::Failure(Error{"invalid value for header " + h.name}));
      return;
    }
  }
  std::shared_ptr<Core> core;
  std::uint64_t id;
  {
    std::lock_guard lock(shared->mu);
    // The strand runs on the executor of whoever sends first, so that executor's context has to
    // keep running for the later senders as well.
    if (!shared->core) shared->core = std::make_shared<Core>(caller);
    core = shared->core;
    id = shared->next_id++;
  }
  auto t = std::make_unique<Transfer>();
  t->id = id;
  t->cap = request.max_body_bytes.value_or(shared->options.max_body_bytes);
  t->request = std::move(request);

  auto slot = asio::get_associated_cancellation_slot(handler);
  if (slot.is_connected()) {
    // The slot holds the core weakly and names the transfer by id, so a cancellation that comes
    // late finds nothing to do. The work is posted, as the transfers may be touched only on the
    // strand.
    slot.assign([weak = std::weak_ptr<Core>(core), id](asio::cancellation_type type) {
      if (type == asio::cancellation_type::none) return;
      if (auto c = weak.lock()) {
        asio::post(c->strand, [c, id] { c->cancel(id); });
      }
    });
  }
  t->handler.emplace(std::move(handler));
  t->caller = caller;
  t->engine = core;
  // Posted to the same strand as a later cancel, so the transfer is in the map before that cancel
  // looks for it. Capturing shared keeps the options alive until begin has read them, even if the
  // Client has gone.
  asio::post(core->strand, [core, t = std::move(t), shared]() mutable {
    core->begin(std::move(t), shared->options);
  });
}

}  // namespace platform::http_client
