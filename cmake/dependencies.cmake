# Every outside library the project uses, found once here and linked
# everywhere by the one imported name given beside it. A folder's CMakeLists
# never looks a dependency up itself.
#
#   Threads::Threads                threads
#   GTest::gtest, GTest::gmock      the unit-test framework
#   Boost::headers                  Asio, Beast (HTTP server and client loops)
#   CURL::libcurl                   outgoing HTTP (telemetry, Box, tests)
#   nlohmann_json::nlohmann_json    JSON documents
#   EXPAT::EXPAT                    XML (platform/xml, its one user)
#   PkgConfig::UTF8PROC             Unicode properties and case (platform/text)
#   PkgConfig::SIMDJSON             fast UTF-8 validation (platform/text)
#   PkgConfig::PCRE2                PCRE2 regular expressions (platform/regex)
#   PkgConfig::RE2                  RE2 regular expressions
#   PkgConfig::ZIP                  libzip (platform/zip, the law-reference test
#                                   fixtures and the Word-reader peer benchmark;
#                                   through pkg-config: Debian's CMake package
#                                   also wants the zipcmp tools)
#   PkgConfig::NGHTTP2              HTTP/2 framing (platform/http)
#   PkgConfig::ZSTD                 the compressed dictionary image
#   PkgConfig::JEMALLOC             the memory allocator (platform/allocator: the
#                                   service and the benchmarks)
#   benchmark::benchmark            Google Benchmark (benchmarks only)
#   PkgConfig::PUGIXML              the XML peer of the Word-reader benchmark

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(EXPAT REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(ZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
if(NIMA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
endif()
