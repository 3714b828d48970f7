// The shared state every handler receives, and the assembly of the router.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nima-server/auth.hpp"
#include "nima-server/cancel.hpp"
#include "nima-server/lint_state.hpp"
#include "nima-server/law_links_state.hpp"
#include "platform/http/router.hpp"
#include "platform/http/server.hpp"

namespace nima_server {

struct BoxOperations;  // nima-server/box_operations.hpp

struct AppState {
  std::shared_ptr<CancelRegistry> cancel_registry;
  std::shared_ptr<LintState> lint;
  std::shared_ptr<LawLinksState> law_links;  // present only with --enable-tarn and a usable trk_config.json
  std::shared_ptr<BoxOperations> box_operations;  // present only with --enable-box-integration
};

// Port from argument 1: an optional "+" and decimal digits up to 65535;
// 50051 otherwise.
std::uint16_t parse_port(const std::vector<std::string>& args);
inline constexpr std::uint16_t kDefaultPort = 50051;

// The two flags, each matched as a whole argument, case and all.
inline constexpr std::string_view kTarnFlag = "--enable-tarn";
inline constexpr std::string_view kBoxFlag = "--enable-box-integration";

bool has_flag(const std::vector<std::string>& args, std::string_view flag);

// One warning text per argument the start-up does not use (argument 0, the
// program, aside): argument 1 that is neither a port nor a flag, and any later
// argument that is not a flag. Each names the argument, quoted and escaped,
// and says what the service does instead. Reading the arguments is unchanged:
// these only tell a user who mistyped one.
std::vector<std::string> argument_warnings(const std::vector<std::string>& args);

// Stops the process after a fatal failure: the message goes to standard
// error and, when error reporting is on, is reported (waiting at most the
// reporting shutdown timeout); then the process exits with status 1. The one
// stop path of the program.
[[noreturn]] void stop(const std::string& message);

// Test seams, read from the environment (never set in production):
//   NIMA_SERVER_TEST_FAULT=lint_state   building the linters fails
//   NIMA_SERVER_TEST_TIMEOUT_MS=<n>     every HTTP connection timeout is n ms
bool test_fault(std::string_view where);
void apply_test_timeouts(platform::http::ServerOptions& options);

// The whole router: API routes with the nonce check and the trace layer, the
// health route merged in.
platform::http::Router build_router(const std::shared_ptr<const AppState>& state, const auth::AuthNonce& nonce);

// Registers the API routes in route-table order.
void register_api_routes(platform::http::Router& api, const std::shared_ptr<const AppState>& state);

}  // namespace nima_server
