// How much address space the process has mapped, as an address-space limit
// (RLIMIT_AS, `prlimit --as`) counts it: for tests that put such a limit on
// just above what the process holds.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace platform::memory {

// The process's mapped addresses (VmSize of /proc/self/status), in bytes;
// 0 where the system does not say.
inline std::uint64_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

}  // namespace platform::memory
