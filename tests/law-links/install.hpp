// A temporary folder holding a link to (or a copy of) the server binary and,
// when given, a trk_config.json, from which the server is started with
// --enable-tarn.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "law-links/test-support/config_builder.hpp"
#include "test-support/temp-dir/temp_dir.hpp"
#include "tests/harness/harness.hpp"

namespace law_links_e2e {

class Install {
 public:
  explicit Install(const std::optional<std::string>& trk_config) : binary_(dir_.path() / "nima-server") {
    std::error_code ec;
    std::filesystem::create_hard_link(NIMA_SERVER_BINARY, binary_, ec);
    if (ec) std::filesystem::copy_file(NIMA_SERVER_BINARY, binary_);
    if (trk_config) law_links::test_config::write_file(dir_.file("trk_config.json"), *trk_config);
  }

  // The program's link (or copy) inside the folder.
  const std::filesystem::path& binary() const { return binary_; }

  std::unique_ptr<nima_test::ServerProcess> start(std::map<std::string, std::string> env = {}) const {
    nima_test::ServerOptions o;
    o.binary = binary_.string();
    o.args = {"--enable-tarn"};
    o.env = std::move(env);
    return nima_test::ServerProcess::start(o);
  }

 private:
  nima_test::TempDir dir_{"nima-tarn"};
  std::filesystem::path binary_;
};

}  // namespace law_links_e2e
