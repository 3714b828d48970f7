/*
 * Tests the exporter from its settings to delivery: environment variables become an OtlpConfig, a
 * Sampler decides on spans, SpanData becomes ExportSpan, and a background thread posts the encoded
 * batches. Encoded bodies are read back with decode_export_request and compared field by field,
 * not byte by byte. The TraceExporter tests post to a loopback Receiver or to a closed port, with
 * a schedule so long that a full batch or force_flush triggers each send. Because sending happens
 * on another thread, they wait for force_flush before they check what was exported. The test that
 * lowers the memory limit does so in a forked child, so the other tests keep theirs.
 */
#include "platform/telemetry/otlp.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "platform/memory/address_space.hpp"
#include "platform/memory/sanitizer.hpp"
#include "platform/telemetry/test_support.hpp"

namespace platform::telemetry {
namespace {

namespace log = platform::log;
using testing::decode_export_request;
using testing::env_of;
using testing::Receiver;

// Expects 32 hex digits and takes two per byte: "0af7..." gives 0x0a, then 0xf7. A shorter string
// or a pair that does not start with a hex digit makes the standard library throw, which fails the
// test.
std::array<std::uint8_t, 16> trace_id_from(std::string_view hex) {
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return out;
}

TEST(OtlpConfig, EndpointsFromTheStandardVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* endpoint;  // null: building fails
    const char* error_part;
  };
  const Case cases[] = {
      {{}, "http://localhost:4318/v1/traces", nullptr},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector:4318"}}, "http://collector:4318/v1/traces", nullptr},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector:4318/"}}, "http://collector:4318/v1/traces", nullptr},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "https://c/base"}}, "https://c/base/v1/traces", nullptr},
      // The signal's own variable is used as is and wins over the base.
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://a:1"}, {"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "http://b:2/custom"}},
       "http://b:2/custom", nullptr},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", ""}}, "http://localhost:4318/v1/traces", nullptr},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "not a url"}}, nullptr, "OTEL_EXPORTER_OTLP_ENDPOINT"},
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "ftp://x/y"}}, nullptr, "OTEL_EXPORTER_OTLP_TRACES_ENDPOINT"},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://"}}, nullptr, "OTEL_EXPORTER_OTLP_ENDPOINT"},
      {{{"OTEL_EXPORTER_OTLP_COMPRESSION", "gzip"}}, nullptr, "compression"},
      {{{"OTEL_EXPORTER_OTLP_TRACES_COMPRESSION", "zstd"}}, nullptr, "compression"},
      {{{"OTEL_EXPORTER_OTLP_COMPRESSION", "none"}}, "http://localhost:4318/v1/traces", nullptr},
  };
  for (const auto& c : cases) {
    auto r = otlp_config_from_env(env_of(c.env));
    if (c.endpoint != nullptr) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->endpoint, c.endpoint);
    } else {
      ASSERT_FALSE(r.ok()) << r->endpoint;
      // The message has to name the variable or setting at fault, so that an operator can tell
      // which of the two endpoint variables to correct.
      EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    }
  }
}

TEST(OtlpConfig, TimeoutHeadersBatchAndResource) {
  // Mixes good and bad values to show that a bad one costs only itself. The malformed traces
  // timeout falls back to the general 2500, and the malformed export timeout to the default 30000.
  // Header entries without "=" or without a key are skipped.
  auto r = otlp_config_from_env(env_of({
      {"OTEL_EXPORTER_OTLP_TIMEOUT", "2500"},
      {"OTEL_EXPORTER_OTLP_TRACES_TIMEOUT", "nonsense"},
      {"OTEL_EXPORTER_OTLP_HEADERS", "api-key=abc%20def, x-team = core ,malformed,=nokey"},
      {"OTEL_EXPORTER_OTLP_TRACES_HEADERS", "API-KEY=override,bad=a%0Db"},
      {"OTEL_BSP_MAX_QUEUE_SIZE", "100"},
      {"OTEL_BSP_MAX_EXPORT_BATCH_SIZE", "512"},
      {"OTEL_BSP_SCHEDULE_DELAY", "250"},
      {"OTEL_BSP_EXPORT_TIMEOUT", "x"},
      {"OTEL_RESOURCE_ATTRIBUTES", "deployment.environment=test,service.name=other"},
  }));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->timeout, std::chrono::milliseconds(2500));
  // The traces header replaces the general one although its name differs in case, and the entry
  // keeps its first spelling and place. "bad" is missing because %0D decodes to a carriage return,
  // which could break up the request's header lines.
  KeyValues expected_headers{{"api-key", "override"}, {"x-team", "core"}};
  EXPECT_EQ(r->headers, expected_headers);
  EXPECT_EQ(r->batch.max_queue_size, 100u);
  EXPECT_EQ(r->batch.max_export_batch_size, 100u);  // never above the queue
  EXPECT_EQ(r->batch.schedule_delay, std::chrono::milliseconds(250));
  EXPECT_EQ(r->batch.export_timeout, std::chrono::milliseconds(30000));
  ASSERT_FALSE(r->resource.empty());
  // The fixed name wins over service.name=other from OTEL_RESOURCE_ATTRIBUTES, and it comes first.
  EXPECT_EQ(r->resource.front(), (std::pair<std::string, std::string>{"service.name", "nima-server"}));
  // Counted rather than searched for, since a second service.name entry would otherwise go
  // unnoticed.
  int service_names = 0;
  bool env_attr = false;
  for (const auto& [k, v] : r->resource) {
    service_names += k == "service.name";
    env_attr = env_attr || (k == "deployment.environment" && v == "test");
  }
  EXPECT_EQ(service_names, 1);
  EXPECT_TRUE(env_attr);
}

TEST(Sampler, HonoursTheStandardSamplers) {
  // A root span: its parent_span_id stays zero and it has no parent pointer.
  auto root = std::make_shared<log::SpanData>();
  root->context.trace_id = trace_id_from("0af7651916cd43dd8448eb211c80319c");
  root->context.span_id = {1, 2, 3, 4, 5, 6, 7, 8};
  root->context.flags = 1;

  // A parent id without a parent pointer marks a caller in another process. Its decision arrives
  // in the span's own flags, here 0 for not sampled.
  auto remote_unsampled = std::make_shared<log::SpanData>();
  remote_unsampled->context = root->context;
  remote_unsampled->context.flags = 0;
  remote_unsampled->parent_span_id = {9, 9, 9, 9, 9, 9, 9, 9};

  // The same remote case with flags 1, copied from root, so this caller did sample.
  auto remote_sampled = std::make_shared<log::SpanData>();
  remote_sampled->context = root->context;
  remote_sampled->parent_span_id = {9, 9, 9, 9, 9, 9, 9, 9};

  auto child_of_unsampled = std::make_shared<log::SpanData>();
  child_of_unsampled->context = remote_unsampled->context;
  child_of_unsampled->context.flags = 1;  // whatever the child carries, the parent decides
  child_of_unsampled->parent = remote_unsampled;
  child_of_unsampled->parent_span_id = remote_unsampled->context.span_id;

  struct Case {
    std::optional<std::string> name, arg;
    bool root, remote_sampled, remote_unsampled, child_of_unsampled;
  };
  // Each row gives the expected decision for the four spans above. Under the parent-based samplers
  // the named rule affects the root column alone, and the other three follow their parent:
  // parentbased_traceidratio with 0 rejects the root but still admits remote_sampled. The plain
  // samplers ignore the parent, so their rows are the same in all columns. Names match in either
  // case.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, true, false, false},
      {"parentbased_always_on", std::nullopt, true, true, false, false},
      {"PARENTBASED_ALWAYS_OFF", std::nullopt, false, true, false, false},
      {"always_on", std::nullopt, true, true, true, true},
      {"always_off", std::nullopt, false, false, false, false},
      {"traceidratio", "0", false, false, false, false},
      {"traceidratio", "1", true, true, true, true},
      {"traceidratio", "2", true, true, true, true},  // out of range: 1.0
      {"parentbased_traceidratio", "0", false, true, false, false},
      {"no_such_sampler", std::nullopt, true, true, false, false},
  };
  for (const auto& c : cases) {
    Sampler s = Sampler::parse(c.name, c.arg);
    std::string label = c.name.value_or("(unset)") + " " + c.arg.value_or("");
    EXPECT_EQ(s.should_sample(*root), c.root) << label;
    EXPECT_EQ(s.should_sample(*remote_sampled), c.remote_sampled) << label;
    EXPECT_EQ(s.should_sample(*remote_unsampled), c.remote_unsampled) << label;
    EXPECT_EQ(s.should_sample(*child_of_unsampled), c.child_of_unsampled) << label;
  }
}

// With 0.5, an id is admitted when its last eight bytes, read as a number, lie in the lower half
// of the 64-bit range; 7fffffffffffffff is the last such value. The first eight bytes of low and
// top are set to the opposite extreme, so a sampler that looked at them would get both wrong.
TEST(Sampler, RatioSplitsTraceIdsByTheirLowerHalf) {
  Sampler s = Sampler::parse(std::string("traceidratio"), std::string("0.5"));
  auto low = trace_id_from("ffffffffffffffff0000000000000001");
  auto high = trace_id_from("00000000000000007fffffffffffffff");
  auto top = trace_id_from("0000000000000000ffffffffffffffff");
  EXPECT_TRUE(s.ratio_admits(low));
  EXPECT_TRUE(s.ratio_admits(high));
  EXPECT_FALSE(s.ratio_admits(top));
}

// A span with every part filled in, for tests to copy and vary. It lasts 100 ms, has a remote
// parent, and carries one attribute for each kind of value, among them 2^64 - 1, which a signed
// 64-bit integer cannot hold.
ExportSpan sample_span() {
  ExportSpan s;
  s.trace_id = trace_id_from("4bf92f3577b34da6a3ce929d0e0e4736");
  s.span_id = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x11};
  s.parent_span_id = {0x00, 0xf0, 0x67, 0xaa, 0x0b, 0xa9, 0x02, 0xb7};
  s.parent_remote = true;
  s.trace_flags = 1;
  s.trace_state = "congo=t61rcWkgMzE";
  s.name = "POST /x";
  s.kind = SpanKind::Server;
  s.start_unix_nanos = 1700000000123456789ull;
  s.end_unix_nanos = 1700000000223456789ull;
  s.attributes = {log::display("http.method", "POST"), log::uint("n", 42), log::sint("neg", -7),
                  log::boolean("ok", true), log::uint("huge", 18446744073709551615ull), log::text("t", "quoted")};
  return s;
}

TEST(OtlpEncoding, RoundTripsEverySpanPart) {
  std::vector<ExportSpan> spans{sample_span(), sample_span()};
  // The second span takes the other branch of each choice: no parent, no trace state, a different
  // kind and an error status. Encoding both in one request also shows that nothing carries over
  // from one span to the next.
  spans[1].parent_span_id = {};
  spans[1].parent_remote = false;
  spans[1].trace_state.clear();
  spans[1].kind = SpanKind::Internal;
  spans[1].status = StatusCode::Error;
  spans[1].status_message = "boom";
  KeyValues resource{{"service.name", "nima-server"}, {"telemetry.sdk.language", "cpp"}};
  auto decoded = decode_export_request(encode_export_request(spans, resource));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->resource.at("service.name"), "nima-server");
  EXPECT_EQ(decoded->scope_names, std::vector<std::string>{"nima-server"});
  ASSERT_EQ(decoded->spans.size(), 2u);
  const auto& a = decoded->spans[0];
  EXPECT_EQ(a.trace_id, "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(a.span_id, "aabbccddeeff0011");
  EXPECT_EQ(a.parent_span_id, "00f067aa0ba902b7");
  EXPECT_EQ(a.trace_state, "congo=t61rcWkgMzE");
  EXPECT_EQ(a.name, "POST /x");
  EXPECT_EQ(a.kind, 2u);
  EXPECT_EQ(a.start, 1700000000123456789ull);
  EXPECT_EQ(a.end, 1700000000223456789ull);
  EXPECT_EQ(a.string_attributes.at("http.method"), "POST");
  EXPECT_EQ(a.int_attributes.at("n"), 42);
  EXPECT_EQ(a.int_attributes.at("neg"), -7);
  EXPECT_TRUE(a.bool_attributes.at("ok"));
  EXPECT_EQ(a.string_attributes.at("huge"), "18446744073709551615");  // beyond int64
  EXPECT_EQ(a.string_attributes.at("t"), "quoted");
  EXPECT_EQ(a.status_code, 0u);
  // The low byte holds the trace flags, 0x01 for sampled. OTLP adds 0x100 to say that it is known
  // whether the parent is remote, and 0x200 when it is.
  EXPECT_EQ(a.flags, 0x301u);
  const auto& b = decoded->spans[1];
  EXPECT_EQ(b.parent_span_id, "");
  EXPECT_EQ(b.kind, 1u);
  EXPECT_EQ(b.status_code, 2u);
  EXPECT_EQ(b.status_message, "boom");
  // Without a remote parent 0x200 is absent, but 0x100 stays: 0x100 + 0x01.
  EXPECT_EQ(b.flags, 0x101u);
}

TEST(OtlpEncoding, LongNestedMessagesKeepTheirLengths) {
  // Lengths above 127 and 16383 need two- and three-byte varints.
  ExportSpan s = sample_span();
  // The long value sits inside an attribute, a span, a scope and a resource, and each of these
  // levels writes its own length. One wrong length would shift everything after it, which is why
  // three such spans follow one another.
  s.attributes = {log::display("big", std::string(20000, 'x'))};
  s.name = std::string(300, 'n');
  std::vector<ExportSpan> spans(3, s);
  auto decoded = decode_export_request(encode_export_request(spans, {{"service.name", "nima-server"}}));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->spans.size(), 3u);
  for (const auto& d : decoded->spans) {
    EXPECT_EQ(d.name.size(), 300u);
    EXPECT_EQ(d.string_attributes.at("big").size(), 20000u);
  }
}

TEST(ExportSpanFrom, NameKindAndStatusComeFromTheOtelFields) {
  auto parent = std::make_shared<log::SpanData>();
  parent->context.span_id = {7, 7, 7, 7, 7, 7, 7, 7};
  log::SpanData span;
  span.name = "http.request";
  span.fields = {log::display("otel.name", "POST /x"), log::text("otel.kind", "server"),
                 log::display("http.method", "POST"), log::display("otel.status_code", "ERROR"),
                 log::display("otel.status_message", "bad")};
  // Set while the parent pointer stays null, which is what makes the parent count as remote.
  span.parent_span_id = {1, 1, 1, 1, 1, 1, 1, 1};  // a remote parent
  span.start = std::chrono::system_clock::time_point(std::chrono::seconds(100));
  ExportSpan e = ExportSpan::from(span, span.start + std::chrono::milliseconds(5));
  EXPECT_EQ(e.name, "POST /x");
  EXPECT_EQ(e.kind, SpanKind::Server);
  EXPECT_EQ(e.status, StatusCode::Error);
  EXPECT_EQ(e.status_message, "bad");
  EXPECT_TRUE(e.parent_remote);
  // Four of the five fields were used for name, kind and status, so http.method alone is left as
  // an attribute.
  ASSERT_EQ(e.attributes.size(), 1u);
  EXPECT_EQ(e.attributes[0].name, "http.method");
  // 5 ms are 5,000,000 ns.
  EXPECT_EQ(e.end_unix_nanos - e.start_unix_nanos, 5000000u);

  log::SpanData plain;
  plain.name = "lint_check";
  // A parent in this process is known by its pointer, so the same kind of parent id no longer
  // means a remote one.
  plain.parent = parent;
  plain.parent_span_id = parent->context.span_id;
  ExportSpan p = ExportSpan::from(plain, std::chrono::system_clock::now());
  EXPECT_EQ(p.name, "lint_check");
  EXPECT_EQ(p.kind, SpanKind::Internal);
  EXPECT_FALSE(p.parent_remote);
}

// The queue and batch sizes stay at their defaults, 2048 and 512, unless a test changes them. The
// request timeout of 5 s is shorter than the 10 s the tests allow a flush, so one stalled request
// cannot use up that wait.
OtlpConfig config_for(const std::string& endpoint) {
  OtlpConfig c;
  c.endpoint = endpoint;
  c.resource = {{"service.name", "nima-server"}};
  c.batch.schedule_delay = std::chrono::hours(1);  // only flushes and full batches send
  c.timeout = std::chrono::seconds(5);
  return c;
}

TEST(TraceExporter, PostsProtobufBatchesWithTheConfiguredHeaders) {
  Receiver receiver;
  auto c = config_for(receiver.url("/v1/traces"));
  c.headers = {{"x-api-key", "k1"}};
  // Three spans at two per batch give two requests: "span 0" with "span 1", then "span 2" alone.
  c.batch.max_export_batch_size = 2;
  TraceExporter exporter(c);
  for (int i = 0; i < 3; ++i) {
    ExportSpan s = sample_span();
    s.name = "span " + std::to_string(i);
    EXPECT_TRUE(exporter.enqueue(std::move(s)));
  }
  // A full batch goes without waiting for the timer; the rest on flush.
  ASSERT_TRUE(receiver.wait_count(1));
  ASSERT_TRUE(exporter.force_flush(std::chrono::seconds(10)));
  auto reqs = receiver.requests();
  ASSERT_EQ(reqs.size(), 2u);
  std::vector<std::string> names;
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/traces");
    ASSERT_NE(r.header("content-type"), nullptr);
    EXPECT_EQ(*r.header("content-type"), "application/x-protobuf");
    ASSERT_NE(r.header("x-api-key"), nullptr);
    EXPECT_EQ(*r.header("x-api-key"), "k1");
    auto d = decode_export_request(r.body);
    ASSERT_TRUE(d);
    for (const auto& s : d->spans) names.push_back(s.name);
  }
  // Spans leave in the order they were queued, within a batch and across batches.
  EXPECT_EQ(names, (std::vector<std::string>{"span 0", "span 1", "span 2"}));
  EXPECT_EQ(exporter.exported(), 3u);
  EXPECT_EQ(exporter.dropped(), 0u);
}

TEST(TraceExporter, FullQueueDropsAndCountsWithoutWaiting) {
  // Nothing listens on port 9 of the loopback: the connection is refused.
  auto c = config_for("http://127.0.0.1:9/v1/traces");
  c.batch.max_queue_size = 3;
  // Set directly on the config, since otlp_config_from_env would lower it to the queue size of 3.
  // If the worker took spans out during the loop, room would appear and more than 3 of the 50
  // would be accepted.
  c.batch.max_export_batch_size = 4;  // the worker never starts a batch on its own
  TraceExporter exporter(c);
  int accepted = 0;
  for (int i = 0; i < 50; ++i) accepted += exporter.enqueue(sample_span()) ? 1 : 0;
  EXPECT_EQ(accepted, 3);
  EXPECT_EQ(exporter.dropped(), 47u);
  // The unreachable collector costs a flush nothing but a failed attempt.
  EXPECT_TRUE(exporter.force_flush(std::chrono::seconds(10)));
  EXPECT_EQ(exporter.exported(), 0u);
  // The failed batch was removed from the queue and not put back, so there is room again.
  EXPECT_TRUE(exporter.enqueue(sample_span()));
}



// In a child process: a span whose encoding needs more memory than an
// address-space limit leaves is dropped and counted, and the exporter goes
// on exporting. The exit code says which step failed; a thread that let the
// failure escape ends the child with SIGABRT.
int export_under_a_limit() {
  auto c = config_for("http://127.0.0.1:9/v1/traces");
  // Above one, so the single big span waits in the queue until the limit is in place and
  // force_flush asks for it.
  c.batch.max_export_batch_size = 8;
  TraceExporter exporter(c);
  ExportSpan big = sample_span();
  // 96 MiB, allocated before the limit is lowered. The span is moved into the queue, so no second
  // copy of it is made here.
  big.attributes.push_back(log::text("body", std::string(std::size_t{96} << 20, 'x')));
  if (!exporter.enqueue(std::move(big))) return 10;
  rlimit before{};
  if (::getrlimit(RLIMIT_AS, &before) != 0) return 11;
  rlimit tight = before;
  // Leaves 32 MiB above what is mapped now, too little for an encoding that must hold the 96 MiB
  // value again. Only the soft limit changes, because a process may raise that back to its hard
  // limit without privileges.
  tight.rlim_cur = platform::memory::mapped_bytes() + (std::size_t{32} << 20);
  if (::setrlimit(RLIMIT_AS, &tight) != 0) return 12;
  const bool flushed = exporter.force_flush(std::chrono::seconds(20));
  // Restored before any result is looked at, so that the later steps run with normal memory.
  if (::setrlimit(RLIMIT_AS, &before) != 0) return 13;
  // A flush succeeds once the queue has been dealt with, even if the span was lost; the loss shows
  // in unexported().
  if (!flushed) return 14;
  if (exporter.unexported() != 1) return 15;
  if (!exporter.enqueue(sample_span())) return 16;
  if (!exporter.force_flush(std::chrono::seconds(20))) return 17;
  // The small span was encoded but refused by the closed port. A failed delivery does not count as
  // unexported, so the total stays at 1.
  if (exporter.unexported() != 1) return 18;
  return 0;
}

TEST(TraceExporter, ASpanThatCannotBeEncodedForWantOfMemoryIsDroppedAndTheThreadGoesOn) {
#ifdef NIMA_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#else
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The exporter and its thread are created in the child, since a fork copies just the calling
  // thread. _exit ends the child without running exit handlers or flushing output buffers
  // inherited from the test program.
  if (pid == 0) ::_exit(export_under_a_limit());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The two cases are told apart first, because the exit code below means something only after a
  // normal exit.
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(TraceExporter, RejectedExportIsNotCountedAsExported) {
  // The collector answers with status 503, so the request arrives but is not accepted.
  Receiver receiver(503);
  TraceExporter exporter(config_for(receiver.url("/v1/traces")));
  exporter.enqueue(sample_span());
  ASSERT_TRUE(exporter.force_flush(std::chrono::seconds(10)));
  // Exactly one request: the rejected batch has not been sent again by the time the flush returns.
  EXPECT_EQ(receiver.requests().size(), 1u);
  EXPECT_EQ(exporter.exported(), 0u);
}

}  // namespace
}  // namespace platform::telemetry
