// law_links_test_config: writes the law-reference configuration the end-to-end
// tests use (two municipalities with their laws, built by the test fixture)
// as a trk_config.json, so the service can be tried with --enable-tarn on a
// machine without real law tables.
//
//   law_links_test_config <file or folder>
//
// A folder gets a trk_config.json inside it; the service reads the one beside
// its program (build/nima-server/ for scripts/run).
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "law-links/test-support/config_builder.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: law_links_test_config <file or folder>\n"
                 "writes the test configuration, e.g. law_links_test_config build/nima-server/trk_config.json\n";
    return 2;
  }
  std::filesystem::path target = argv[1];
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) target /= "trk_config.json";
  try {
    law_links::test_config::write_file(target.string(), law_links::test_config::realistic_trk_config());
  } catch (const std::exception& e) {
    std::cerr << "law_links_test_config: " << e.what() << "\n";
    return 1;
  }
  std::cout << "wrote " << target.string() << "\n";
  return 0;
}
