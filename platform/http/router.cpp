/*
 * Matches a request path against registered patterns and runs the handler chain of the chosen
 * method, answering 404 or 405 itself when there is none. Each pattern is parsed once into
 * segments at registration, and layers wrap the handlers that exist when they are added, so routes
 * registered later are not covered by them. Mistakes in patterns or duplicate methods abort the
 * process during setup. The router must outlive the requests it handles, which keep a view of the
 * matched pattern.
 */
#include "platform/http/router.hpp"

#include <boost/container/small_vector.hpp>

#include "platform/text/utf8.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform::http {

namespace {

struct Segment {
  bool param = false;
  std::string text;  // literal text, or the parameter name
};

// The pattern is a view without a guaranteed terminating null, so its length is passed as the
// print precision.
[[noreturn]] void route_error(std::string_view pattern, const char* what) {
  std::fprintf(stderr, "router: %s: %.*s\n", what, static_cast<int>(pattern.size()), pattern.data());
  std::abort();
}

// Splits at each "/" after the first, so "/" gives one empty literal segment and "/a/" gives "a"
// and an empty one. The result therefore has at least one segment.
std::vector<Segment> parse_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern[0] != '/') route_error(pattern, "a route pattern must start with \"/\"");
  std::vector<Segment> out;
  std::string_view rest = pattern.substr(1);
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    Segment s;
    // The size check keeps a lone "{" or "}" out of this branch; "{}" enters it and is rejected
    // for its empty name.
    if (seg.size() >= 2 && seg.front() == '{' && seg.back() == '}') {
      s.param = true;
      s.text = std::string(seg.substr(1, seg.size() - 2));
      if (s.text.empty() || s.text.find_first_of("{}") != std::string::npos)
        route_error(pattern, "malformed path parameter");
    } else {
      if (seg.find_first_of("{}") != std::string_view::npos)
        route_error(pattern, "a parameter must be a whole segment");
      s.text = std::string(seg);
    }
    out.push_back(std::move(s));
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return out;
}

using platform::text::percent_decode;

// Takes the response by value so that it lives in the coroutine frame until awaited.
boost::asio::awaitable<Response> ready(Response r) { co_return r; }

// The closure shares ownership of both the layer and the inner handler, because Next receives only
// a raw pointer to the latter.
std::shared_ptr<const Handler> wrap(const std::shared_ptr<const Layer>& layer,
                                    std::shared_ptr<const Handler> inner) {
  return std::make_shared<const Handler>(
      [layer, inner = std::move(inner)](Request& req) { return (*layer)(req, Next(inner.get())); });
}

}  // namespace

struct Router::Entry {
  struct Method {
    std::string name;
    std::shared_ptr<const Handler> chain;
    std::optional<std::size_t> max_body_bytes;
  };
  std::string pattern;
  std::vector<Segment> segments;
  std::vector<Method> methods;
  std::shared_ptr<const Handler> not_allowed;
  std::string allow;

  const Method* find(std::string_view method) const {
    for (const auto& m : methods) {
      if (m.name == method) return &m;
    }
    return nullptr;
  }

  // Must run after every change to the methods, since the 405 handler sends this string. GET then
  // POST gives "GET,HEAD,POST"; an explicit HEAD is listed once, in its own place.
  void update_allow() {
    allow.clear();
    const bool has_head = find("HEAD") != nullptr;
    for (const auto& m : methods) {
      if (!allow.empty()) allow += ',';
      allow += m.name;
      if (m.name == "GET" && !has_head) allow += ",HEAD";
    }
  }
};

Router::Router() = default;
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

Router& Router::route(std::string_view pattern, std::string_view method, Handler handler,
                      std::optional<std::size_t> max_body_bytes) {
  Entry* entry = nullptr;
  for (auto& e : entries_) {
    // Patterns are compared as text, so "/a/{x}" and "/a/{y}" become separate entries.
    if (e->pattern == pattern) entry = e.get();
  }
  if (entry == nullptr) {
    auto e = std::make_unique<Entry>();
    e->pattern = std::string(pattern);
    e->segments = parse_pattern(pattern);
    // The entry is on the heap, so this pointer survives growth of the list and a move into
    // another router. Reading the allow string at call time picks up methods added later.
    const Entry* self = e.get();
    e->not_allowed = std::make_shared<const Handler>([self](Request&) {
      Response r(405);
      r.headers.push_back(Header{"allow", self->allow});
      return ready(std::move(r));
    });
    entry = e.get();
    entries_.push_back(std::move(e));
  }
  if (entry->find(method) != nullptr) route_error(pattern, "the same method is registered twice on");
  entry->methods.push_back(
      Entry::Method{std::string(method), std::make_shared<const Handler>(std::move(handler)), max_body_bytes});
  entry->update_allow();
  return *this;
}

// Wraps method handlers only, leaving 405 answers outside the layer. The layer added last is the
// outermost and runs first.
Router& Router::route_layer(Layer layer) {
  auto l = std::make_shared<const Layer>(std::move(layer));
  for (auto& e : entries_) {
    for (auto& m : e->methods) m.chain = wrap(l, std::move(m.chain));
  }
  return *this;
}

Router& Router::layer(Layer layer) {
  auto l = std::make_shared<const Layer>(std::move(layer));
  for (auto& e : entries_) {
    for (auto& m : e->methods) m.chain = wrap(l, std::move(m.chain));
    // Unlike route_layer, this also covers 405 answers; the 404 from handle still bypasses every
    // layer.
    e->not_allowed = wrap(l, std::move(e->not_allowed));
  }
  return *this;
}

Router& Router::merge(Router other) {
  for (auto& theirs : other.entries_) {
    Entry* mine = nullptr;
    for (auto& e : entries_) {
      if (e->pattern == theirs->pattern) mine = e.get();
    }
    if (mine == nullptr) {
      entries_.push_back(std::move(theirs));
      continue;
    }
    // For a pattern both routers have, the methods move over with the layers already around them,
    // while this router's entry keeps its own 405 handler.
    for (auto& m : theirs->methods) {
      if (mine->find(m.name) != nullptr) route_error(mine->pattern, "the same method is registered twice on");
      mine->methods.push_back(std::move(m));
    }
    mine->update_allow();
  }
  other.entries_.clear();
  return *this;
}

// Chooses by path alone; the method plays no part, so a better pattern lacking the method leads to
// 405 rather than to another pattern.
const Router::Entry* Router::match(std::string_view path) const {
  if (path.empty() || path[0] != '/') return nullptr;
  // Split once; paths have few segments, kept without an allocation.
  boost::container::small_vector<std::string_view, 16> parts;
  std::string_view rest = path.substr(1);
  for (;;) {
    const auto slash = rest.find('/');
    parts.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }

  const Entry* best = nullptr;
  for (const auto& e : entries_) {
    if (e->segments.size() != parts.size()) continue;
    bool ok = true;
    for (std::size_t i = 0; i < parts.size() && ok; ++i) {
      const auto& s = e->segments[i];
      // A parameter needs a non-empty segment, so "/files/" does not match "/files/{id}". Literals
      // are compared with the path as sent, before any percent-decoding.
      ok = s.param ? !parts[i].empty() : s.text == parts[i];
    }
    if (!ok) continue;
    if (best == nullptr) {
      best = e.get();
      continue;
    }
    // At the first segment where one is literal and the other a parameter,
    // the literal wins.
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // For "/a/b", "/a/{x}" beats "/{y}/b" because the first segment decides. If no segment
      // differs in kind, the entry registered earlier stays.
      const bool a = e->segments[i].param;
      const bool b = best->segments[i].param;
      if (a != b) {
        if (!a) best = e.get();
        break;
      }
    }
  }
  return best;
}

boost::asio::awaitable<Response> Router::handle(Request& req) const {
  const Entry* e = match(req.path());
  req.clear_params();
  if (e == nullptr) {
    req.set_route({});
    return ready(Response(404));
  }
  req.set_route(e->pattern);
  if (!e->segments.empty()) {
    std::string_view rest = req.path().substr(1);
    for (const auto& s : e->segments) {
      const auto slash = rest.find('/');
      // Decoding after the split keeps an encoded slash inside its segment: "a%2Fb" is one
      // parameter with the value "a/b".
      if (s.param) req.add_param(s.text, percent_decode(rest.substr(0, slash)));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
  }
  const Entry::Method* m = e->find(req.method());
  // An explicit HEAD handler takes precedence; otherwise the GET chain runs and still sees "HEAD"
  // as the request's method.
  if (m == nullptr && req.method() == "HEAD") m = e->find("GET");
  if (m == nullptr) return (*e->not_allowed)(req);
  // Set before the chain starts, so layers that read the body are held to the route's limit too.
  if (m->max_body_bytes) req.set_body_limit(*m->max_body_bytes);
  return (*m->chain)(req);
}

}  // namespace platform::http
