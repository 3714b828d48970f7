// A test suite of /tarn/parse that shares one installed server: the derived
// suite starts it in SetUpTestSuite with its trk_config.json and stops it in
// TearDownTestSuite. Suites of one program run one after another, so one
// server slot serves them all.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"
#include "tests/law-links/install.hpp"
#include "tests/law-links/reply.hpp"

namespace law_links_e2e {

class ServerSuite : public ::testing::Test {
 protected:
  static void start_server(const std::string& trk_config, std::map<std::string, std::string> env = {}) {
    install_ = std::make_unique<Install>(trk_config);
    server_ = install_->start(std::move(env));
  }
  static void stop_server() {
    server_.reset();
    install_.reset();
  }
  static const nima_test::ServerProcess& server() { return *server_; }

  // The paragraphs of the reply to `text` parsed as one document, with the
  // content date and, when given, the law code of the text.
  static nlohmann::json parse(const std::string& text, const std::optional<std::string>& law_code,
                              const std::string& date = "5060501") {
    nlohmann::json body = {{"parseText", text}, {"jkgStyle", ""}, {"naiyoGzYmd", date}};
    if (law_code) body["houCd"] = *law_code;
    return law_links_reply::parse_paragraphs(*server_, body);
  }

 private:
  inline static std::unique_ptr<Install> install_;
  inline static std::unique_ptr<nima_test::ServerProcess> server_;
};

}  // namespace law_links_e2e
