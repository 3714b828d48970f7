// Box reply records: decoding a 1000-entry folder page and a large file item
// from their reply text, and writing them back in the Box routes' form,
// beside nlohmann-json parsing (and dumping) the same bodies. At the end the
// program prints our rates against the peer's.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench/rate_reporter.hpp"
#include "box-client/item.hpp"
#include "box-client/pages.hpp"

namespace {

// Measures decoding and writing of Box JSON records against nlohmann-json on the same bodies. Two
// bodies are built once as text and kept in statics: a folder page of many short entries and a
// single file item with every part filled. Templated loops decode them into the client's types or
// write the decoded value back, while the peer benchmarks parse and dump a generic value. The
// reporter gathers the rates during the run, and main prints the ratios afterwards. The benchmark
// and capture names tie the registrations to that final lookup, so they must change together.
std::string mini_item(int k) {
  const std::string id = std::to_string(100000 + k);
  // The parity of k picks the kind, odd for a folder and even for a file, and callers rely on this
  // to get the kind they need.
  if (k % 2) {
    return R"({"type":"folder","id":")" + id + R"(","sequence_id":"1","etag":"1","name":"フォルダ )" + id + R"("})";
  }
  return R"({"type":"file","id":")" + id + R"(","file_version":{"type":"file_version","id":")" + id +
         R"(1","sha1":"85136c79cbf9fe36bb9d05d0639c70c265c18d37"},"sequence_id":"3","etag":"3",)"
         R"("sha1":"85136c79cbf9fe36bb9d05d0639c70c265c18d37","name":"Contract )" +
         id + R"(.docx","size":629644,"modified_at":"2024-02-03T04:05:06-08:00"})";
}

const std::string& folder_page() {
  // Built on the first call and kept for the whole program, so later calls return the same text at
  // no cost.
  static const std::string body = [] {
    std::string s = R"({"total_count":1000,"entries":[)";
    for (int k = 0; k < 1000; ++k) {
      // The comma goes before each entry but the first, as JSON allows no trailing comma.
      if (k) s += ',';
      s += mini_item(k);
    }
    s += R"(],"limit":1000,"order":[{"by":"type","direction":"ASC"}],"next_marker":"abc"})";
    return s;
  }();
  return body;
}

std::string user(int k) {
  return R"({"type":"user","id":")" + std::to_string(k) + R"(","name":"利用者 )" + std::to_string(k) +
         R"(","login":"user)" + std::to_string(k) + R"(@example.com"})";
}

// A file with every part, its path 100 folders deep, 40 representations,
// 100 tags and 200 metadata templates.
const std::string& large_item() {
  static const std::string body = [] {
    std::string s = R"({"type":"file","id":"12345","sequence_id":"3","etag":"3","name":"契約書.docx",)"
                    R"("sha1":"85136c79cbf9fe36bb9d05d0639c70c265c18d37","file_version":{"type":"file_version",)"
                    R"("id":"900","sha1":"85136c79cbf9fe36bb9d05d0639c70c265c18d37"},"description":"業務委託契約書",)"
                    R"("size":629644,"path_collection":{"total_count":100,"entries":[)";
    // 2 * k + 1 is odd for each k, running from 1 to 199, so mini_item yields folders only, as a
    // path must hold.
    for (int k = 0; k < 100; ++k) {
      if (k) s += ',';
      s += mini_item(2 * k + 1);
    }
    // The parent is mini_item(7), a folder because 7 is odd.
    s += R"(]},"created_at":"2024-01-02T03:04:05-08:00","modified_at":"2024-02-03T04:05:06-08:00",)"
         R"("trashed_at":null,"purged_at":null,"content_created_at":"2024-01-01T00:00:00-08:00",)"
         R"("content_modified_at":"2024-01-01T00:00:00-08:00","created_by":)" +
         user(1) + R"(,"modified_by":)" + user(2) + R"(,"owned_by":)" + user(1) +
         R"(,"shared_link":{"url":"https://app.box.com/s/abc","download_url":null,"vanity_url":null,)"
         R"("vanity_name":null,"effective_access":"open","effective_permission":"can_download",)"
         R"("is_password_enabled":false,"unshared_at":null,"download_count":3,"preview_count":9,"access":"open",)"
         R"("permissions":{"can_download":true,"can_preview":true,"can_edit":false}},"parent":)" +
         mini_item(7) +
         R"(,"item_status":"active","version_number":"2","comment_count":4,)"
         R"("permissions":{"can_delete":true,"can_download":true,"can_invite_collaborator":false,"can_rename":true,)"
         R"("can_set_share_access":false,"can_share":true,"can_annotate":false,"can_comment":true,"can_preview":true,)"
         R"("can_upload":false,"can_view_annotations_all":false,"can_view_annotations_self":true},"tags":[)";
    // The conditional puts the comma inside the opening quote's literal, giving "tag0","tag1" and
    // so on up to "tag99".
    for (int k = 0; k < 100; ++k) s += (k ? ",\"tag" : "\"tag") + std::to_string(k) + "\"";
    // The restricted_to object is mini_item(0), a file because 0 is even.
    s += R"(],"lock":{"type":"lock","id":"5","created_by":)" + user(3) +
         R"(,"created_at":"2024-02-01T00:00:00Z","expired_at":"2024-03-01T00:00:00Z","is_download_prevented":true,)"
         R"("app_type":"gsuite"},"extension":"docx","is_package":false,"expiring_embed_link":{"access_token":"tok",)"
         R"("expires_in":3600,"token_type":"bearer","restricted_to":[{"scope":"item_preview","object":)" +
         mini_item(0) +
         R"(}],"url":"https://cloud.app.box.com/preview/expiring_embed/x"},"watermark_info":{"is_watermarked":false},)"
         R"("is_accessible_via_shared_link":true,"allowed_invitee_roles":["editor","viewer","previewer"],)"
         R"("is_externally_owned":false,"has_collaborations":true,"metadata":{)";
    // Each template sits under its own scope key, enterprise_0 to enterprise_199, because repeated
    // keys in one object would collapse to a single entry in a map-based parser. The values mix
    // strings, a fraction, a boolean and an array.
    for (int k = 0; k < 200; ++k) {
      if (k) s += ',';
      s += "\"enterprise_" + std::to_string(k) + R"(":{"contract":{"$id":")" + std::to_string(k) +
           R"(","$type":"contract-1","party":"株式会社サンプル","amount":1000000.5,"signed":true,"pages":[1,2,3]}})";
    }
    s += R"(},"expires_at":null,"representations":{"entries":[)";
    // Each representation differs only in the number in its info URL; the long content template is
    // the same in all 40.
    for (int k = 0; k < 40; ++k) {
      if (k) s += ',';
      s += R"({"representation":"png","properties":{"dimensions":"2048x2048","paged":"true","thumb":"false"},)"
           R"("info":{"url":"https://api.box.com/2.0/internal_files/12345/versions/900/representations/png_)" +
           std::to_string(k) +
           R"("},"status":{"state":"success"},"content":{"url_template":"https://dl.boxcloud.com/api/2.0/)"
           R"(internal_files/12345/versions/900/representations/png_paged_2048x2048/content/{+asset_path}"}})";
    }
    s += R"(]},"classification":{"name":"Top Secret","definition":"Content that must not leave","color":"#FF0000"},)"
         R"("uploader_display_name":"利用者 1","disposition_at":null,"shared_link_permission_options":["can_preview"],)"
         R"("is_associated_with_app_item":false})";
    return s;
  }();
  return body;
}

// Sets the rate from input bytes: the body's size times the iterations run. The writing benchmarks
// don't use it, since they count output bytes.
void report(benchmark::State& state, const std::string& b) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

template <class T>
void decode_loop(benchmark::State& state, const std::string& b) {
  for (auto _ : state) {
    // The result lives inside the loop body, so freeing the decoded record is timed along with
    // decoding it, as it is for the value in BM_NlohmannParse.
    auto result = platform::json::from_text<T>(b);
    if (!result) {
      // SkipWithError only marks the run as failed; the break keeps the rest of this pass from
      // using a result without a value.
      state.SkipWithError(result.error().positioned().c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  report(state, b);
}

// The rate counts the bytes written.
template <class T>
void write_loop(benchmark::State& state, const std::string& b) {
  // Decoding happens once, before the timed loop, so only writing is measured.
  auto decoded = platform::json::from_text<T>(b);
  if (!decoded) {
    state.SkipWithError("body refused");
    return;
  }
  std::string out;
  // This untimed write gives the size of the output for the rate and also grows the buffer to its
  // final capacity.
  box_client::write_json(out, *decoded);
  const std::size_t size = out.size();
  for (auto _ : state) {
    // clear() keeps the capacity, so the timed writes append into memory already allocated. It is
    // needed because otherwise each pass would add another copy to the string.
    out.clear();
    box_client::write_json(out, *decoded);
    benchmark::DoNotOptimize(out.data());
  }
  // Uses the size written, which need not equal the size of the body read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

enum class Body { FolderPage, LargeItem };

// Builds only the body asked for, on first use; callers take it before their timed loop, so its
// construction is not measured.
const std::string& body_of(Body b) { return b == Body::FolderPage ? folder_page() : large_item(); }

// The record type is a template argument while the body is a runtime value, so the branch picks
// the matching type: a page for FolderPage, a single entry for LargeItem.
void BM_Decode(benchmark::State& state, Body b) {
  if (b == Body::FolderPage) {
    decode_loop<box_client::BoxFolderItemsPage>(state, body_of(b));
  } else {
    decode_loop<box_client::BoxItemEntry>(state, body_of(b));
  }
}

void BM_Write(benchmark::State& state, Body b) {
  if (b == Body::FolderPage) {
    write_loop<box_client::BoxFolderItemsPage>(state, body_of(b));
  } else {
    write_loop<box_client::BoxItemEntry>(state, body_of(b));
  }
}

void BM_NlohmannParse(benchmark::State& state, Body which) {
  const std::string& b = body_of(which);
  // parse throws on malformed text, so there is no error branch here, unlike decode_loop.
  for (auto _ : state) {
    auto value = nlohmann::json::parse(b);
    benchmark::DoNotOptimize(value);
  }
  report(state, b);
}

void BM_NlohmannDump(benchmark::State& state, Body which) {
  const auto value = nlohmann::json::parse(body_of(which));
  // The peer's rate uses its own output length, since its text may differ in length from ours. The
  // dump here is outside the timing.
  const std::size_t size = value.dump().size();
  for (auto _ : state) {
    // dump() returns a new string each time, so its allocation is part of the peer's time, whereas
    // write_loop reuses one buffer.
    std::string out = value.dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Registers fn once per body under names such as BM_Decode/folder_page. The capture names are what
// print_ratios passes to the reporter, so renaming one here means renaming it there. The last
// registration has no semicolon because the line using the macro supplies it.
#define NIMA_BOX_BODIES(fn)                                                                      \
  BENCHMARK_CAPTURE(fn, folder_page, Body::FolderPage)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(fn, large_item, Body::LargeItem)->Unit(benchmark::kMicrosecond)

NIMA_BOX_BODIES(BM_Decode);
NIMA_BOX_BODIES(BM_Write);
NIMA_BOX_BODIES(BM_NlohmannParse);
NIMA_BOX_BODIES(BM_NlohmannDump);

// Our rates against nlohmann-json's, per body.
void print_ratios(const nima_bench::RateReporter& reporter) {
  struct Pair {
    const char* what;
    const char* ours;
    const char* peer;
  };
  for (const char* b : {"folder_page", "large_item"}) {
    // Pairs each of our benchmarks with the peer doing the same work: decoding against parsing,
    // writing against dumping.
    for (Pair p : {Pair{"decode", "BM_Decode", "BM_NlohmannParse"}, Pair{"write", "BM_Write", "BM_NlohmannDump"}}) {
      const double ours = reporter.rate(p.ours, b), theirs = reporter.rate(p.peer, b);
      // A zero rate means there is nothing to compare, and skipping it also avoids dividing by
      // zero. With 800 MB/s against 200 MB/s the line shows a ratio of 4.00x.
      if (ours == 0 || theirs == 0) continue;
      std::printf("%-12s %-6s ours %7.0f MB/s  nlohmann %7.0f MB/s  (ratio %.2fx)\n", b, p.what, ours / 1e6,
                  theirs / 1e6, ours / theirs);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv, so whatever remains for the next check
  // is unknown and ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  nima_bench::RateReporter reporter;
  // The reporter must be passed in here and outlive the run, since print_ratios reads what it
  // collected.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter);
  benchmark::Shutdown();
  return 0;
}
