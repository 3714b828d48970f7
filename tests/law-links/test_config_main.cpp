// law_links_test_config: writes the law-reference configuration the end-to-end
// tests use (two municipalities with their laws, built by the test fixture)
// as a trk_config.json, so the service can be tried with --enable-tarn on a
// machine without real law tables.
//
//   law_links_test_config [--and-or-only] <file or folder>
//
// A folder gets a trk_config.json inside it; the service reads the one beside
// its program (build/nima-server/ for scripts/run). With --and-or-only the
// configuration lists only 及び and 又は as conjunctions, as the tests of a
// table that leaves joiners out build it.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "law-links/test-support/config_builder.hpp"

int main(int argc, char** argv) {
  using law_links::test_config::Conjunctions;
  Conjunctions conjunctions = Conjunctions::MunicipalityTable;
  int at = 1;
  if (argc == 3 && std::string_view(argv[1]) == "--and-or-only") {
    conjunctions = Conjunctions::AndOrOnly;
    at = 2;
  }
  if (argc != at + 1) {
    std::cerr << "usage: law_links_test_config [--and-or-only] <file or folder>\n"
                 "writes the test configuration, e.g. law_links_test_config build/nima-server/trk_config.json\n";
    return 2;
  }
  std::filesystem::path target = argv[at];
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) target /= "trk_config.json";
  try {
    law_links::test_config::write_file(target.string(), law_links::test_config::realistic_trk_config(conjunctions));
  } catch (const std::exception& e) {
    std::cerr << "law_links_test_config: " << e.what() << "\n";
    return 1;
  }
  std::cout << "wrote " << target.string() << "\n";
  return 0;
}
