// Prints contract prose from the lint benchmarks' generator, one paragraph a
// line, for the scripts that send real-sized documents to the service:
//   lint_contract_prose BYTES SEED
// Documents of different seeds share no paragraph.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "contract.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BYTES SEED\n", argv[0]);
    return 2;
  }
  const std::size_t bytes = std::strtoull(argv[1], nullptr, 10);
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  for (const std::string& line : bench_lint::generate_prose(bytes, seed)) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}
