#include "platform/http_client/client.hpp"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <unordered_map>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <curl/curl.h>

namespace platform::http_client {

namespace asio = boost::asio;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == ':' || c == '(' || c == ')' || c == ',' || c == '/' || c == ';' ||
        c == '<' || c == '=' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' ||
        c == '{' || c == '}' || c == '"') {
      return false;
    }
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

void ensure_curl_initialised() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

bool valid_header_value(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The engine: one curl multi handle, its sockets and its timer, all touched
// only on one strand.

namespace {

using Handler = asio::any_completion_handler<Client::Signature>;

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
  bool over_cap = false;
  // The status of the reply whose head is being read.
  unsigned head_status = 0;
  // Stopped after a 2xx head (Request::body_on_failure_only).
  bool stopped_after_head = false;
  char errbuf[CURL_ERROR_SIZE] = {0};
  // The engine, kept alive (with its connection pool) while the transfer runs.
  std::shared_ptr<void> engine;

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headers != nullptr) curl_slist_free_all(headers);
  }
};

// Delivers the outcome on the handler's own executor, after letting go of
// its cancellation slot.
void complete(Handler handler, const asio::any_io_executor& ex, boost::system::error_code ec, Outcome outcome) {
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
    for (auto& [fd, socket] : sockets) socket->desc.release();
  }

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
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers;
  std::uint64_t next_socket_id = 1;

  // curl tells which sockets to watch. A socket reported again is registered
  // afresh: curl may have closed a descriptor of its own (a resolver's) and
  // reused its number in between, which leaves the old registration dead.
  static int on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* core = static_cast<Core*>(userp);
    core->forget(fd);
    if (what == CURL_POLL_REMOVE) return 0;
    auto socket = std::make_unique<Socket>(core->strand, fd, core->next_socket_id++);
    socket->want = what;
    Socket& s = *socket;
    core->sockets.emplace(fd, std::move(socket));
    core->arm(fd, s);
    return 0;
  }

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

  void arm(curl_socket_t fd, Socket& s) {
    auto wait = [&](asio::posix::descriptor_base::wait_type type, bool& pending, int flag) {
      if (pending || (s.want & (type == asio::posix::descriptor_base::wait_read ? CURL_POLL_IN : CURL_POLL_OUT)) == 0) {
        return;
      }
      pending = true;
      s.desc.async_wait(type, [weak = weak_from_this(), fd, id = s.id, type, flag](boost::system::error_code ec) {
        if (ec == asio::error::operation_aborted) return;
        auto self = weak.lock();
        if (!self) return;
        auto it = self->sockets.find(fd);
        if (it == self->sockets.end() || it->second->id != id) return;  // a later registration
        Socket& s = *it->second;
        (type == asio::posix::descriptor_base::wait_read ? s.reading : s.writing) = false;
        self->act(fd, ec ? CURL_CSELECT_ERR : flag);
        it = self->sockets.find(fd);
        if (it != self->sockets.end() && it->second->id == id) self->arm(fd, *it->second);
      });
    };
    wait(asio::posix::descriptor_base::wait_read, s.reading, CURL_CSELECT_IN);
    wait(asio::posix::descriptor_base::wait_write, s.writing, CURL_CSELECT_OUT);
  }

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
      const CURLcode rc = msg->data.result;
      auto it = transfers.find(raw->id);
      if (it == transfers.end()) continue;
      std::unique_ptr<Transfer> t = std::move(it->second);
      transfers.erase(it);
      curl_multi_remove_handle(multi, t->easy);
      finish(std::move(t), rc);
    }
  }

  void finish(std::unique_ptr<Transfer> t, CURLcode rc) {
    Outcome outcome;
    if (t->stopped_after_head) {
      t->response.status = static_cast<std::uint16_t>(t->head_status);
      t->response.body.clear();
      outcome = std::move(t->response);
    } else if (t->over_cap || rc == CURLE_FILESIZE_EXCEEDED) {
      outcome = Error{"reply body exceeds " + std::to_string(t->cap) + " bytes", /*body_too_large=*/true};
    } else if (rc != CURLE_OK) {
      outcome = Error{t->errbuf[0] != '\0' ? std::string(t->errbuf) : std::string(curl_easy_strerror(rc))};
    } else {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      t->response.status = static_cast<std::uint16_t>(status);
      outcome = std::move(t->response);
    }
    Handler handler = std::move(*t->handler);
    auto caller = std::move(t->caller);
    t.reset();  // the easy handle goes before the caller resumes
    complete(std::move(handler), caller, {}, std::move(outcome));
  }

  // Removes a transfer its caller gave up on; curl closes a connection whose
  // reply was not read to the end.
  void cancel(std::uint64_t id) {
    auto it = transfers.find(id);
    if (it == transfers.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers.erase(it);
    curl_multi_remove_handle(multi, t->easy);
    Handler handler = std::move(*t->handler);
    auto caller = std::move(t->caller);
    t.reset();
    complete(std::move(handler), caller, asio::error::operation_aborted, Outcome{});
  }

  static size_t on_body(char* data, size_t size, size_t nmemb, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * nmemb;
    if (t->response.body.size() + n > t->cap) {
      t->over_cap = true;
      return 0;  // ends the transfer with a write error
    }
    t->response.body.append(data, n);
    return n;
  }

  static size_t on_header(char* data, size_t size, size_t nmemb, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * nmemb;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      t->response.headers.clear();  // a new reply: an interim one or a redirect came before
      t->head_status = 0;
      if (auto sp = line.find(' '); sp != std::string_view::npos && line.size() >= sp + 4) {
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
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    return n;
  }

  void begin(std::unique_ptr<Transfer> t, const Options& options) {
    if (multi == nullptr) {
      Handler handler = std::move(*t->handler);
      complete(std::move(handler), t->caller, {}, Error{"libcurl could not be initialised"});
      return;
    }
    t->easy = curl_easy_init();
    if (t->easy == nullptr) {
      Handler handler = std::move(*t->handler);
      complete(std::move(handler), t->caller, {}, Error{"libcurl could not be initialised"});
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
    if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      if (r.method == "POST" || !r.body.empty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
      }
    }
    for (const Header& h : r.headers) t->headers = curl_slist_append(t->headers, (h.name + ": " + h.value).c_str());
    for (const Header& d : options.default_headers) {
      bool set = false;
      for (const Header& h : r.headers) set = set || iequals(h.name, d.name);
      if (!set) t->headers = curl_slist_append(t->headers, (d.name + ": " + d.value).c_str());
    }
    // curl would add these on its own; an empty value keeps them out.
    t->headers = curl_slist_append(t->headers, "Expect:");
    bool has_type = false;
    for (const Header& h : r.headers) has_type = has_type || iequals(h.name, "Content-Type");
    if (!has_type) t->headers = curl_slist_append(t->headers, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    const std::uint64_t id = t->id;
    transfers.emplace(id, std::move(t));
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
      auto it = transfers.find(id);
      std::unique_ptr<Transfer> failed = std::move(it->second);
      transfers.erase(it);
      Handler handler = std::move(*failed->handler);
      auto caller = std::move(failed->caller);
      failed.reset();
      complete(std::move(handler), caller, {}, Error{"the transfer could not be started"});
    }
  }
};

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

void Client::start(const std::shared_ptr<Shared>& shared, Request request, const asio::any_io_executor& caller,
                   Handler handler) {
  if (request.url.size() > shared->options.max_url_bytes) {
    complete(std::move(handler), caller, {},
             Error{"request URL too long: " + std::to_string(request.url.size()) + " bytes, at most " +
                   std::to_string(shared->options.max_url_bytes)});
    return;
  }
  for (const Header& h : request.headers) {
    if (!valid_header_name(h.name)) {
      complete(std::move(handler), caller, {}, Error{"invalid header name"});
      return;
    }
    if (!valid_header_value(h.value)) {
      complete(std::move(handler), caller, {}, Error{"invalid value for header " + h.name});
      return;
    }
  }
  std::shared_ptr<Core> core;
  std::uint64_t id;
  {
    std::lock_guard lock(shared->mu);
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
  asio::post(core->strand, [core, t = std::move(t), shared]() mutable {
    core->begin(std::move(t), shared->options);
  });
}

}  // namespace platform::http_client
