// What a hostile or unlucky client cannot do to the real service: make it hold
// a body beyond the route's limit (HTTP/1.1 and h2c, declared or streamed),
// or keep it reading an h2c body it has already refused,
// load another file than the one named by slipping a NUL into a path, take the
// machine's memory with a prh rule of many capture groups, or forge a log line
// with a file name.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <nghttp2/nghttp2.h>
#include <nlohmann/json.hpp>

#include "test-support/temp-dir/temp_dir.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/raw_connection.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nima_test::ServerProcess;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kGiB = std::size_t{1} << 30;

std::string limit_text(std::size_t limit) {
  return "Failed to buffer the request body: length limit exceeded (this route takes at most " +
         std::to_string(limit) + " bytes)";
}

using Connection = nima_test::RawConnection;

std::string head(const ServerProcess& server, std::string_view path, std::string_view framing) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
         server.bearer() + "\r\n" + std::string(framing) + "\r\n";
}

// Sends a chunked body of `total` bytes (on its own thread, until the server
// stops taking it) and returns the answer.
Connection::Reply stream_chunked_http1(const ServerProcess& server, std::string_view path, std::size_t total) {
  Connection c(server.port());
  EXPECT_TRUE(c.send(head(server, path, "Transfer-Encoding: chunked\r\n")));
  std::thread sender([&c, total] {
    const std::string chunk = "100000\r\n" + std::string(1u << 20, ' ') + "\r\n";
    for (std::size_t sent = 0; sent < total; sent += 1u << 20) {
      if (!c.send(chunk)) return;
    }
    c.send("0\r\n\r\n");
  });
  Connection::Reply reply = c.read_reply(60s);
  ::shutdown(c.fd(), SHUT_RDWR);  // the sender stops at once
  sender.join();
  return reply;
}

// An h2c client (prior knowledge) on a non-blocking socket, driven by hand:
// it uploads bodies as fast as the server's flow-control windows let it and
// records what each stream got back, how it ended and what it sent.
class H2Uploads {
 public:
  struct Stream {
    int status = 0;
    std::string body;
    std::uint64_t sent = 0;  // body bytes handed to the connection
    std::uint64_t total = 0;
    bool closed = false;
    bool reset_received = false;  // RST_STREAM came from the server
    std::uint32_t reset_code = 0;
  };

  explicit H2Uploads(const ServerProcess& server) : server_(server), connection_(server.port()) {
    nghttp2_session_callbacks* cbs = nullptr;
    nghttp2_session_callbacks_new(&cbs);
    nghttp2_session_callbacks_set_on_header_callback(
        cbs, [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* n, size_t nl, const uint8_t* v, size_t vl,
                uint8_t, void* u) {
          if (std::string_view(reinterpret_cast<const char*>(n), nl) == ":status")
            static_cast<H2Uploads*>(u)->streams_[f->hd.stream_id].status =
                std::atoi(std::string(reinterpret_cast<const char*>(v), vl).c_str());
          return 0;
        });
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        cbs, [](nghttp2_session*, uint8_t, int32_t id, const uint8_t* d, size_t len, void* u) {
          static_cast<H2Uploads*>(u)->streams_[id].body.append(reinterpret_cast<const char*>(d), len);
          return 0;
        });
    nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, [](nghttp2_session*, const nghttp2_frame* f, void* u) {
      if (f->hd.type == NGHTTP2_RST_STREAM) {
        Stream& s = static_cast<H2Uploads*>(u)->streams_[f->hd.stream_id];
        s.reset_received = true;
        s.reset_code = f->rst_stream.error_code;
      }
      return 0;
    });
    nghttp2_session_callbacks_set_on_stream_close_callback(cbs, [](nghttp2_session*, int32_t id, uint32_t, void* u) {
      static_cast<H2Uploads*>(u)->streams_[id].closed = true;
      return 0;
    });
    nghttp2_session_client_new(&session_, cbs, this);
    nghttp2_session_callbacks_del(cbs);
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
  }
  ~H2Uploads() { nghttp2_session_del(session_); }
  H2Uploads(const H2Uploads&) = delete;
  H2Uploads& operator=(const H2Uploads&) = delete;

  // Starts a POST of `total` bytes: `prefix`, then spaces; the length is
  // declared in a content-length field when `declare` is set.
  int32_t post(const std::string& path, std::string prefix, std::uint64_t total, bool declare = false) {
    const std::string bearer = server_.bearer();
    const std::string auth_value = bearer.substr(bearer.find(": ") + 2);
    const std::string authority = "127.0.0.1";
    const std::string length = std::to_string(total);
    nghttp2_nv nva[] = {nv(":method", "POST"),          nv(":scheme", "http"),
                        nv(":authority", authority),    nv(":path", path),
                        nv("authorization", auth_value), nv("content-type", "application/json"),
                        nv("content-length", length)};
    nghttp2_data_provider provider;
    provider.source.ptr = this;
    provider.read_callback = [](nghttp2_session*, int32_t id, uint8_t* buf, size_t len, uint32_t* flags,
                                nghttp2_data_source*, void* u) -> ssize_t {
      auto* self = static_cast<H2Uploads*>(u);
      Stream& s = self->streams_[id];
      const std::string& prefix = self->prefixes_[id];
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, s.total - s.sent));
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t at = s.sent + i;
        buf[i] = at < prefix.size() ? static_cast<uint8_t>(prefix[at]) : ' ';
      }
      s.sent += n;
      if (s.sent == s.total) *flags |= NGHTTP2_DATA_FLAG_EOF;
      return static_cast<ssize_t>(n);
    };
    const int32_t id =
        nghttp2_submit_request(session_, nullptr, nva, std::size(nva) - (declare ? 0 : 1), &provider, nullptr);
    streams_[id].total = total;
    prefixes_[id] = std::move(prefix);
    return id;
  }

  // Sends and receives until stream `id` is closed, the connection ends or
  // `timeout` passes; true when the stream closed.
  bool run_until_closed(int32_t id, std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!streams_[id].closed && std::chrono::steady_clock::now() < deadline) {
      const uint8_t* data = nullptr;
      ssize_t n = 0;
      while (out_.size() < (1u << 20) && (n = nghttp2_session_mem_send(session_, &data)) > 0)
        out_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
      pollfd p{connection_.fd(), POLLIN, 0};
      if (!out_.empty()) p.events |= POLLOUT;
      if (::poll(&p, 1, 100) < 0) return false;
      if (p.revents & POLLOUT) {
        const auto sent = ::send(connection_.fd(), out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN) return false;
        if (sent > 0) out_.erase(0, static_cast<std::size_t>(sent));
      }
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[64 * 1024];
        const auto got = ::recv(connection_.fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN)) return streams_[id].closed;
        if (got > 0 &&
            nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(got)) < 0)
          return false;
      }
    }
    return streams_[id].closed;
  }

  const Stream& stream(int32_t id) { return streams_[id]; }

 private:
  static nghttp2_nv nv(std::string_view n, std::string_view v) {
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(n.data())),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), n.size(), v.size(),
                      NGHTTP2_NV_FLAG_NONE};
  }

  const ServerProcess& server_;
  Connection connection_;
  nghttp2_session* session_ = nullptr;
  std::string out_;
  std::map<int32_t, Stream> streams_;
  std::map<int32_t, std::string> prefixes_;
};

struct H2Reply {
  int status = 0;
  std::string body;
  std::string error;
  std::uint64_t sent = 0;  // body bytes the client could send
};

// POSTs `total` bytes (`prefix`, then spaces) over h2c on a connection of its
// own: without a declared length, or declaring it when `declare` is set.
H2Reply stream_h2(const ServerProcess& server, std::string_view path, std::uint64_t total, bool declare,
                  std::string prefix = "") {
  H2Uploads c(server);
  const int32_t id = c.post(std::string(path), std::move(prefix), total, declare);
  H2Reply out;
  if (!c.run_until_closed(id)) out.error = "the stream did not close";
  out.status = c.stream(id).status;
  out.body = c.stream(id).body;
  out.sent = c.stream(id).sent;
  return out;
}

using nima_test::TempDir;

nima_test::Response initialize(const ServerProcess& server, const std::string& path) {
  return nima_test::post_json(server, "/prh/initialize", nlohmann::json{{"path", path}}.dump());
}

std::string error_reply(const std::string& message) {
  return R"({"status":"error","message":)" + nlohmann::json(message).dump() + "}";
}

constexpr const char* kPdfRules = R"({"rules":[{"expected":"PDF"}]})";
constexpr const char* kPdfCheck = R"({"texts":["pdfとPDF"]})";
constexpr const char* kPdfFound =
    R"({"status":"success","result":{"lints":[)"
    R"({"level":"Warning","message":null,"name":"PrhLint","span":{"block":0,"end":3,"start":0},"word":"pdf"}]}})";

// 20,000 capture groups nested in one another around "a".
std::string nested_groups_rule(const std::string& expected) {
  constexpr std::size_t kGroups = 20000;
  const std::string pattern = "/" + std::string(kGroups, '(') + "a" + std::string(kGroups, ')') + "/";
  return nlohmann::json{{"rules", {{{"pattern", pattern}, {"expected", expected}}}}}.dump();
}

class LimitsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = ServerProcess::start().release();
    dir_ = new TempDir("nima-limits");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }
  static ServerProcess* server_;
  static TempDir* dir_;
};
ServerProcess* LimitsTest::server_ = nullptr;
TempDir* LimitsTest::dir_ = nullptr;

struct RouteLimit {
  std::string path;
  std::size_t limit;
};
const RouteLimit kRouteLimits[] = {
    {"/prh/initialize", 1 * kMiB},   // a small record
    {"/search", 16 * kMiB},          // a pattern and the folders to search
    {"/lint/check", 64 * kMiB},      // texts to check
    {"/parse-ooxml", 256 * kMiB},    // a whole Word document
};

TEST_F(LimitsTest, DeclaredLengthBeyondTheRouteLimitIsRefusedAtOnce) {
  for (const RouteLimit& route : kRouteLimits) {
    for (const bool expect_continue : {false, true}) {
      SCOPED_TRACE(route.path + (expect_continue ? " with Expect: 100-continue" : ""));
      // Not one byte of the body is sent: the answer comes from the length alone.
      Connection c(server_->port());
      std::string framing = "Content-Length: " + std::to_string(route.limit + 1) + "\r\n";
      if (expect_continue) framing += "Expect: 100-continue\r\n";
      ASSERT_TRUE(c.send(head(*server_, route.path, framing)));
      const auto reply = c.read_reply(10s);
      EXPECT_EQ(reply.status, 413);
      EXPECT_EQ(reply.body, limit_text(route.limit));
      EXPECT_FALSE(reply.interim) << "no 100 Continue for a body that is refused";
      EXPECT_NE(reply.head.find("Connection: close"), std::string::npos) << reply.head;
      EXPECT_TRUE(c.closed_within(10s));
    }
    // The same over h2c, the length declared in its header.
    const H2Reply h2 = stream_h2(*server_, route.path, route.limit + 1, /*declare=*/true);
    EXPECT_EQ(h2.status, 413) << route.path << " " << h2.error;
    EXPECT_EQ(h2.body, limit_text(route.limit)) << route.path;
  }
}

TEST_F(LimitsTest, BodiesUpToTheLimitAreTaken) {
  // /prh/initialize takes 1 MiB: a record padded to exactly that is read and
  // answered; one byte more is refused.
  const std::string record = nlohmann::json{{"path", dir_->file("missing.json")}}.dump();
  const std::string exact = record + std::string(kMiB - record.size(), ' ');
  for (const bool http2 : {false, true}) {
    SCOPED_TRACE(http2 ? "h2c" : "HTTP/1.1");
    auto r = nima_test::post_json(*server_, "/prh/initialize", exact, http2);
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, error_reply("Failed to read file: No such file or directory (os error 2)"));
  }
  auto r = nima_test::post_json(*server_, "/prh/initialize", exact + " ");
  EXPECT_EQ(r.status, 413) << r.error;
  EXPECT_EQ(r.body, limit_text(kMiB));
  // Over h2c the refusal comes while the body is still being sent, and the
  // stream is reset after it: through a client that honours that reset.
  const H2Reply h2 = stream_h2(*server_, "/prh/initialize", kMiB + 1, /*declare=*/true, record);
  EXPECT_EQ(h2.status, 413) << h2.error;
  EXPECT_EQ(h2.body, limit_text(kMiB));
  // A chunked body has no declared length: it is refused once it passes.
  const auto reply = stream_chunked_http1(*server_, "/prh/initialize", 2 * kMiB);
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.body, limit_text(kMiB));
  // The service goes on serving.
  EXPECT_EQ(nima_test::post_json(*server_, "/lint/check", R"({"lintId":"after","texts":["a"]})").status, 200);
}

TEST_F(LimitsTest, H2UploadPastTheLimitIsResetOnceRefused) {
  // 256 MiB streamed to a route that takes 1 MiB, without a declared length:
  // after the 413 the server resets the stream with NO_ERROR, so the client
  // stops within about the limit and the stream's window, far from the whole.
  constexpr std::uint64_t kTotal = 256 * kMiB;
  H2Uploads c(*server_);
  const int32_t upload = c.post("/prh/initialize", "", kTotal);
  ASSERT_TRUE(c.run_until_closed(upload)) << "sent " << c.stream(upload).sent;
  const auto& refused = c.stream(upload);
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, limit_text(kMiB));
  EXPECT_TRUE(refused.reset_received);
  EXPECT_EQ(refused.reset_code, static_cast<std::uint32_t>(NGHTTP2_NO_ERROR));
  EXPECT_LT(refused.sent, 8 * kMiB) << "body bytes the client could send";
  std::printf("body bytes sent before the reset: %llu of %llu\n", static_cast<unsigned long long>(refused.sent),
              static_cast<unsigned long long>(kTotal));

  // The connection serves the next stream: a whole body within the limit.
  const std::string record = nlohmann::json{{"path", dir_->file("missing.json")}}.dump();
  const int32_t next = c.post("/prh/initialize", record, record.size());
  ASSERT_TRUE(c.run_until_closed(next));
  EXPECT_EQ(c.stream(next).status, 200);
  EXPECT_EQ(c.stream(next).body, error_reply("Failed to read file: No such file or directory (os error 2)"));
  EXPECT_FALSE(c.stream(next).reset_received);
}

TEST(BodyMemoryTest, StreamedBodiesBeyondTheLimitAreNeverHeldMemory) {
  NIMA_TEST_MEASURES_MEMORY();
  // A gigabyte sent to /lint/check (64 MiB) over each protocol, without a
  // declared length: refused once 64 MiB have come, the rest never held.
  auto server = ServerProcess::start();
  ASSERT_EQ(nima_test::post_json(*server, "/lint/check", R"({"lintId":"warm","texts":["a"]})").status, 200);
  const long before_kb = nima_test::status_kb(server->pid(), "VmHWM");
  ASSERT_GT(before_kb, 0);

  const auto http1 = stream_chunked_http1(*server, "/lint/check", kGiB);
  EXPECT_EQ(http1.status, 413);
  EXPECT_EQ(http1.body, limit_text(64 * kMiB));
  const H2Reply h2 = stream_h2(*server, "/lint/check", kGiB, /*declare=*/false);
  EXPECT_EQ(h2.status, 413) << h2.error;
  EXPECT_EQ(h2.body, limit_text(64 * kMiB));

  // Within a few times the limit beyond the start (the body, the copy made
  // when its buffer last grew, what the allocator keeps of the first request
  // on another thread), where the whole gigabyte was held before bodies had
  // a limit.
  const long growth_kb = nima_test::status_kb(server->pid(), "VmHWM") - before_kb;
  EXPECT_LT(growth_kb, 3 * (64L << 10)) << "peak resident memory growth, kB";
  std::printf("peak resident memory growth: %ld kB\n", growth_kb);
  EXPECT_EQ(nima_test::post_json(*server, "/lint/check", R"({"lintId":"after","texts":["a"]})").status, 200);
}

TEST(OoxmlMemoryTest, ReadingADocumentHoldsAFewTimesItsBodyMemory) {
  NIMA_TEST_MEASURES_MEMORY();
  // The tree, the paragraph records and the reply of 500,000 paragraphs
  // (23 MiB of body, a reply of about 190 MB) together stay within ten
  // times the body, where they once took 27 times it.
  constexpr std::size_t kParagraphs = 500000;
  auto server = ServerProcess::start();
  ASSERT_EQ(
      nima_test::post_json(*server, "/parse-ooxml", nima_test::parse_ooxml_request(nima_test::paragraphs_xml(3))).status,
      200);
  std::string xml = nima_test::paragraphs_xml(kParagraphs);
  std::string request = nima_test::parse_ooxml_request(xml);
  const std::size_t body_bytes = request.size();
  const long before_kb = nima_test::status_kb(server->pid(), "VmHWM");
  ASSERT_GT(before_kb, 0);

  const auto r = nima_test::post_json(*server, "/parse-ooxml", request);
  ASSERT_EQ(r.status, 200) << r.error;
  const long growth_kb = nima_test::status_kb(server->pid(), "VmHWM") - before_kb;
  std::string().swap(request);
  const std::size_t xml_bytes = xml.size();
  std::string().swap(xml);
  // The whole reply, checked at its ends and counted, without a tree of it.
  const std::string first =
      R"({"status":"success","result":{"paragraphs":[{"para_id":null,"deleted_texts":[],"text":"第1条 本契約\r",)"
      R"("revision_applied_text":"第1条 本契約","text_direction":null,"indent":null,"with_in_table":false,)"
      R"("numbering_text":"","accepted_numbering_text":"","numbering_detection":{"numbering_type":"Jou","number":1,)"
      R"("text":"1","marker_text":"第1条"},"list_value":null,"list_level_number":null,"start":0,"end":8,)"
      R"("hidden_ranges":[]},)";
  EXPECT_EQ(r.body.substr(0, first.size()), first);
  const std::string last_start = std::to_string(8 * (kParagraphs - 1));
  const std::string last_end = std::to_string(8 * kParagraphs);
  const std::string tail = R"("start":)" + last_start + R"(,"end":)" + last_end +
                           R"(,"hidden_ranges":[]}],"toc_ranges":[],"indent_groups":[{"numbering_type":"Jou",)"
                           R"("indent":{"start":0,"start_chars":null,"end":null,"end_chars":null,"special":null}}]}})";
  ASSERT_GE(r.body.size(), tail.size());
  EXPECT_EQ(r.body.substr(r.body.size() - tail.size()), tail);
  std::size_t records = 0;
  for (std::size_t at = r.body.find("{\"para_id\""); at != std::string::npos; at = r.body.find("{\"para_id\"", at + 1)) {
    ++records;
  }
  EXPECT_EQ(records, kParagraphs);
  EXPECT_TRUE(server->wait_for_log("parse-ooxml completed xml_len=" + std::to_string(xml_bytes) +
                                   " para_count=" + std::to_string(kParagraphs)));

  EXPECT_LT(growth_kb, static_cast<long>(10 * body_bytes / 1024)) << "peak resident memory growth, kB";
  std::printf("body %zu kB, reply %zu kB, peak resident memory growth %ld kB (%.1f times the body)\n",
              body_bytes / 1024, r.body.size() / 1024, growth_kb, growth_kb * 1024.0 / body_bytes);
}

// A refusal of a field's value names the field and what was wrong with it,
// and shows the value only as far as its first 128 bytes: a 1 MiB value
// gets a refusal of a few hundred bytes, whatever route reads it.
TEST_F(LimitsTest, RefusalsOfLongValuesStayShort) {
  const std::string long_text(kMiB, 'x');
  const std::string shown = std::string(128, 'x') + "\"...[1048576 bytes]";
  struct Case {
    std::string name;
    std::string path;
    std::string body;
    std::string refusal;  // after "Failed to deserialize the JSON body into the target type: "
  };
  const Case cases[] = {
      {"a locale", "/find-numberings", R"({"paragraphs":[],"locale":")" + long_text + R"("})",
       "locale: unknown variant `" + std::string(128, 'x') + "...[1048576 bytes]`, expected one of `ja`, `en`, `auto`"},
      {"texts as one text", "/lint/check", R"({"lintId":"a","texts":")" + long_text + R"("})",
       "texts: invalid type: string \"" + shown + ", expected a sequence"},
      {"a path as a list", "/prh/initialize", R"({"path":[")" + std::string(kMiB / 2, 'x') + R"("]})",
       "path: invalid type: sequence, expected a string"},
      {"a search's folders", "/search", R"({"searchId":"s","pattern":"p","paths":")" + long_text + R"("})",
       "paths: invalid type: string \"" + shown + ", expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = nima_test::post_json(*server_, c.path, c.body);
    EXPECT_EQ(r.status, 422) << r.error;
    EXPECT_LT(r.body.size(), 512u);
    EXPECT_EQ(r.body.substr(0, r.body.find(" at line ")),
              "Failed to deserialize the JSON body into the target type: " + c.refusal);
  }
}

TEST_F(LimitsTest, PathWithANulIsRefusedAndNothingIsLoaded) {
  ASSERT_EQ(initialize(*server_, dir_->write("good.json", kPdfRules)).body, R"({"status":"success"})");
  dir_->write("good2.json", R"({"rules":[{"expected":"XYZ"}]})");
  const std::string cut = dir_->file("good2.json") + std::string(1, '\0') + "/../../etc/passwd";
  auto r = initialize(*server_, cut);
  ASSERT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, error_reply("Failed to read file: file name contained an unexpected NUL byte"));
  // The rules loaded before are still the ones in use.
  EXPECT_EQ(nima_test::post_json(*server_, "/prh/check", kPdfCheck).body, kPdfFound);
  // The log names the path with the NUL escaped, never raw.
  EXPECT_TRUE(server_->wait_for_log("good2.json\\0/../../etc/passwd"));
  EXPECT_EQ(server_->stderr_text().find('\0'), std::string::npos);

  // A search root with a NUL names no folder either: nothing is searched.
  const std::string root = dir_->file("search-root");
  fs::create_directories(root);
  std::ofstream(root + "/hit.txt") << "needle";
  auto search = [&](const std::string& path) {
    const auto reply = nima_test::post_json(
        *server_, "/search", nlohmann::json{{"searchId", "nul"}, {"pattern", "needle"}, {"paths", {path}}}.dump());
    EXPECT_EQ(reply.status, 200) << reply.error;
    return nlohmann::json::parse(reply.body);
  };
  EXPECT_EQ(search(root)["results"].size(), 1u);
  const auto refused = search(root + std::string(1, '\0') + "/../nowhere");
  EXPECT_EQ(refused, nlohmann::json::parse(R"({"status":"success"})"));
}

TEST_F(LimitsTest, RuleWhoseMatchingPassesTheMemoryBudgetIsRefusedAndTheOldRulesKept) {
  ASSERT_EQ(initialize(*server_, dir_->write("pdf.json", kPdfRules)).body, R"({"status":"success"})");
  // The correction uses the innermost of 20,000 groups: every match would ask
  // the engine for all of them.
  const std::string path = dir_->write("deep.json", nested_groups_rule("$20000"));
  const auto r = initialize(*server_, path);
  ASSERT_EQ(r.status, 200) << r.error;
  const auto reply = nlohmann::json::parse(r.body);
  EXPECT_EQ(reply["status"], "error");
  const std::string message = reply["message"];
  EXPECT_EQ(message.rfind("Failed to compile rules from " + path + ": rule 1, pattern \"/((((", 0), 0u) << message;
  EXPECT_NE(message.find("\": matching with the 20000 capture groups the rule uses would need about "),
            std::string::npos);
  EXPECT_NE(message.find(" MiB, more than the 64 MiB allowed"), std::string::npos);
  EXPECT_EQ(nima_test::post_json(*server_, "/prh/check", kPdfCheck).body, kPdfFound);
}

TEST(PrhMemoryTest, MatchingAsksOnlyForTheGroupsTheRuleUsesMemory) {
  NIMA_TEST_MEASURES_MEMORY();
  // The same 20,000 groups, the correction using only the outermost: loaded,
  // and a check costs little memory (every group asked for took gigabytes).
  auto server = ServerProcess::start();
  TempDir dir("nima-limits");
  ASSERT_EQ(initialize(*server, dir.write("deep.json", nested_groups_rule("<$1>"))).body, R"({"status":"success"})");
  ASSERT_EQ(nima_test::post_json(*server, "/lint/check", R"({"lintId":"warm","texts":["a"]})").status, 200);
  const long before_kb = nima_test::status_kb(server->pid(), "VmHWM");
  const auto r = nima_test::post_json(*server, "/prh/check", R"({"texts":["あaいa"]})");
  ASSERT_EQ(r.status, 200) << r.error;
  const auto lints = nlohmann::json::parse(r.body)["result"]["lints"];
  ASSERT_EQ(lints.size(), 2u) << r.body;
  EXPECT_EQ(lints[0]["word"], "a");
  EXPECT_EQ(lints[1]["span"]["start"], 3);
  const long growth_kb = nima_test::status_kb(server->pid(), "VmHWM") - before_kb;
  EXPECT_LT(growth_kb, 128L << 10) << "peak resident memory growth, kB";
  std::printf("peak resident memory growth: %ld kB\n", growth_kb);
}

TEST_F(LimitsTest, FileNameCannotForgeALogLine) {
  const std::string forged = "2026-01-01T00:00:00Z ERROR forged line.json";
  const std::string path = dir_->write("x\n" + forged, kPdfRules);
  ASSERT_EQ(initialize(*server_, path).body, R"({"status":"success"})");
  EXPECT_TRUE(server_->wait_for_log("prh linter initialized from " + dir_->file("x") + "\\n" + forged));
  const std::string log = server_->stderr_text();
  EXPECT_EQ(log.find("\n" + forged), std::string::npos) << log;
  EXPECT_NE(log.find("prh/initialize started path=" + dir_->file("x") + "\\n" + forged), std::string::npos);
}

}  // namespace
