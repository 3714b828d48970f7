// The Word reader against pugixml on one generated 3,000-paragraph contract,
// in the same run:
//   BM_Ours          ooxml_parser::parse + JSON of the Flat OPC text
//   BM_Pugixml       pugixml parsing the same Flat OPC text
//   BM_OursRoundTrip POST /parse-ooxml (the service's own route, served over
//                    loopback HTTP/1.1) with that text, reply read
//   BM_UnzipPugixml  the same parts as a .docx in memory: unzip each part
//                    with libzip and parse it with pugixml
// Rates are bytes of the Flat OPC text per second; the ratios at the end say
// how many times pugixml's time ours takes.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <zip.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "bench/ooxml/contract.hpp"
#include "bench/rate_reporter.hpp"
#include "nima-server/routes/routes.hpp"
#include "ooxml-parser/json.hpp"
#include "ooxml-parser/parse.hpp"
#include "platform/http/server.hpp"
#include "platform/runtime/runtime.hpp"

namespace {

constexpr int kPages = 65;  // about 46 paragraphs a page: 2,990

const ooxml_bench::Parts& parts() {
  static const ooxml_bench::Parts p = ooxml_bench::contract_parts(kPages);
  return p;
}

const std::string& flat() {
  static const std::string text = ooxml_bench::flat_opc(parts());
  return text;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * flat().size()));
  state.counters["xml_bytes"] = static_cast<double>(flat().size());
}

void BM_Ours(benchmark::State& state) {
  std::string out;
  std::size_t paragraphs = 0;
  for (auto _ : state) {
    auto r = ooxml_parser::parse(flat());
    if (!r.ok()) {
      state.SkipWithError(r.error().fmt().c_str());
      return;
    }
    out.clear();
    ooxml_parser::write_json(out, r.value());
    paragraphs = r.value().paragraphs.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["paragraphs"] = static_cast<double>(paragraphs);
  report(state);
}

void BM_Pugixml(benchmark::State& state) {
  for (auto _ : state) {
    pugi::xml_document doc;
    const auto result = doc.load_buffer(flat().data(), flat().size());
    if (!result) {
      state.SkipWithError(result.description());
      return;
    }
    benchmark::DoNotOptimize(doc);
  }
  report(state);
}

// The service's /parse-ooxml route on a loopback port of this process.
class Server {
 public:
  Server() : rt_(2) {
    platform::http::Router router;
    router.route("/parse-ooxml", "POST", nima_server::routes::parse_ooxml);
    auto bound = platform::http::bind_listener(rt_.executor(), "127.0.0.1", 0);
    if (!bound) throw std::runtime_error(bound.error().message);
    port_ = bound.value().local_endpoint().port();
    boost::asio::co_spawn(rt_.executor(),
                          platform::http::serve(std::move(bound.value()),
                                                std::make_shared<const platform::http::Router>(std::move(router))),
                          boost::asio::detached);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/parse-ooxml"; }

 private:
  platform::runtime::Runtime rt_;
  std::uint16_t port_ = 0;
};

void BM_OursRoundTrip(benchmark::State& state) {
  static Server server;
  const std::string body = nlohmann::json{{"xml", flat()}}.dump();
  const std::string url = server.url();
  CURL* c = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  std::string reply;
  auto write = +[](char* data, std::size_t size, std::size_t n, void* user) -> std::size_t {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
  };
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  for (auto _ : state) {
    reply.clear();
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK || status != 200 || reply.rfind("{\"status\":\"success\"", 0) != 0) {
      state.SkipWithError(("round trip failed: " + reply.substr(0, 200)).c_str());
      break;
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
  report(state);
}

// The parts zipped (deflate) as a .docx would hold them.
const std::string& docx() {
  static const std::string bytes = [] {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    const std::pair<const char*, const std::string*> entries[] = {
        {"word/document.xml", &parts().document},
        {"word/numbering.xml", &parts().numbering},
        {"word/styles.xml", &parts().styles},
        {"word/_rels/document.xml.rels", &parts().relationships},
    };
    for (const auto& [name, text] : entries) {
      zip_source_t* s = zip_source_buffer(archive, text->data(), text->size(), 0);
      zip_file_add(archive, name, s, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const auto size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size), '\0');
    zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    return out;
  }();
  return bytes;
}

void BM_UnzipPugixml(benchmark::State& state) {
  const std::string& zipped = docx();
  for (auto _ : state) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zipped.data(), zipped.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
      state.SkipWithError("the .docx does not open");
      zip_source_free(source);
      return;
    }
    for (const char* name :
         {"word/document.xml", "word/numbering.xml", "word/styles.xml", "word/_rels/document.xml.rels"}) {
      zip_stat_t st;
      zip_stat(archive, name, 0, &st);
      std::string text(static_cast<std::size_t>(st.size), '\0');
      zip_file_t* f = zip_fopen(archive, name, 0);
      zip_fread(f, text.data(), st.size);
      zip_fclose(f);
      pugi::xml_document doc;
      doc.load_buffer_inplace(text.data(), text.size());
      benchmark::DoNotOptimize(doc);
    }
    zip_discard(archive);
  }
  state.counters["docx_bytes"] = static_cast<double>(zipped.size());
  report(state);
}

void register_benchmarks() {
  benchmark::RegisterBenchmark("BM_Ours/doc3000", BM_Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Pugixml/doc3000", BM_Pugixml)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_OursRoundTrip/doc3000", BM_OursRoundTrip)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_UnzipPugixml/doc3000", BM_UnzipPugixml)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

void print_ratios(const nima_bench::RateReporter& reporter) {
  // The library figures are CPU time; the round trips' real time, since the
  // server does its work on its own threads.
  auto line = [&](const char* what, const char* ours, const char* peer, const char* run) {
    const double a = reporter.rate(ours, run);
    const double b = reporter.rate(peer, run);
    if (a > 0 && b > 0) {
      std::printf("%-11s ours %6.1f ms, %s %6.1f ms: ours takes %.2fx its time\n", what, flat().size() / a * 1e3,
                  peer + 3, flat().size() / b * 1e3, b / a);
    }
  };
  line("library", "BM_Ours", "BM_Pugixml", "doc3000");
  line("round trip", "BM_OursRoundTrip", "BM_UnzipPugixml", "doc3000/real_time");
}

}  // namespace

int main(int argc, char** argv) {
  register_benchmarks();
  return nima_bench::run_and_print(argc, argv, print_ratios);
}
