// nima-server: the process from its entry to the accept loop.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "box-client/endpoints.hpp"
#include "nima-server/app.hpp"
#include "nima-server/box_operations.hpp"
#include "platform/http/server.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/parallel.hpp"
#include "platform/runtime/process.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/telemetry/otlp.hpp"
#include "platform/telemetry/reporting.hpp"

namespace {

namespace log = platform::log;
using nima_server::AppState;
using nima_server::stop;

// The exporter and the reporting sink are set up before the logger is installed. The warning about
// an unreadable filter waits until after the installation, so that it goes through the logger it
// concerns.
void init_tracing() {
  platform::telemetry::init_trace_export();
  platform::telemetry::add_reporting_sink();
  auto filter = log::filter_from_env();
  if (!log::install(std::move(filter.filter))) stop("failed to set global default subscriber");
  if (filter.unreadable) {
    log::warn("nima_server", "NIMA_SERVER_LOG is not a list of filter directives; the default filter applies",
              {log::text("value", *filter.unreadable)});
  }
}

// `args` is taken by value, so the coroutine frame owns it across suspensions; `rt` is a reference
// and must outlive the coroutine, which block_on in main ensures. The function does not return
// normally: when serving ends, the process is stopped with the failure text.
boost::asio::awaitable<void> async_main(std::vector<std::string> args, platform::runtime::Runtime& rt) {
  std::uint16_t port = nima_server::parse_port(args);
  for (const auto& warning : nima_server::argument_warnings(args)) log::warn("nima_server", warning);

  auto state = std::make_shared<AppState>();
  if (nima_server::has_flag(args, nima_server::kTarnFlag)) {
    // A failure here is logged and start-up continues with `law_links` left unset, whereas a
    // linter that cannot be built stops the process.
    auto law_links = nima_server::LawLinksState::create(nima_server::law_links_config_path());
    if (!law_links) {
      log::error_event("nima_server", "failed to initialize tarn", {log::error(law_links.error())});
    } else {
      state->law_links = std::move(law_links).value();
    }
  }
  if (nima_server::has_flag(args, nima_server::kBoxFlag)) {
    state->box_operations = std::make_shared<nima_server::BoxOperations>();
    box_client::endpoints::current();  // read once, warning about any override
  }
  state->cancel_registry = std::make_shared<nima_server::CancelRegistry>();
  state->lint = nima_server::LintState::create();

  auto nonce = nima_server::auth::generate_nonce();
  if (!nonce) stop(std::string(nima_server::auth::kEntropyMessage));
  // The router receives the state as const, so its members have to be filled in before this point.
  std::shared_ptr<const AppState> shared = state;
  auto router = std::make_shared<const platform::http::Router>(nima_server::build_router(shared, *nonce));

  std::string line = "NIMA_SERVER_NONCE=" + **nonce + "\n";
  // Flushed at once, because standard output is normally fully buffered when it is a pipe, and a
  // reader waiting for the nonce would get nothing. The line is written before the bind, so seeing
  // it does not mean that the port is open yet.
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    stop("failed to write the nonce line to standard output");
  }

  // The listening line names the address actually bound (port 0 binds a port
  // the system chooses), and only once it is bound: a start that fails at the
  // bind never claims to listen.
  auto listener = platform::http::bind_listener(rt.executor(), "127.0.0.1", port);
  if (!listener) {
    stop("failed to bind 127.0.0.1:" + std::to_string(port) + ": " + listener.error().message + " (os error " +
         std::to_string(listener.error().code) + ")");
  }
  // Failing to read the bound address is not fatal: the log line then falls back to the requested
  // port.
  boost::system::error_code endpoint_error;
  const auto bound = listener.value().local_endpoint(endpoint_error);
  const std::uint16_t bound_port = endpoint_error ? port : bound.port();
  log::info("nima_server", "nima-server listening on 127.0.0.1:" + std::to_string(bound_port));
  platform::http::ServerOptions server_options;
  server_options.one_thread = rt.worker_count() == 1;
  nima_server::apply_test_timeouts(server_options);
  std::string failure = co_await platform::http::serve(std::move(listener.value()), router, server_options);
  stop("server error: " + failure);
}

}  // namespace

int main(int argc, char** argv) {
  platform::runtime::prepare_process();  // before anything opens a descriptor
  std::vector<std::string> args(argv, argv + argc);
  auto reporting_options = platform::telemetry::reporting_options_from_env();
  if (!reporting_options) stop(reporting_options.error());
  // Held in a local so that it lives until main ends, and made before init_tracing, which adds the
  // reporting sink.
  auto reporting = platform::telemetry::init_reporting(std::move(*reporting_options));
  init_tracing();
  // The threads of /search and /find-numberings are made here, once: a limit
  // put on the running process later never leaves a request without them.
  platform::runtime::ParallelPool::shared();
  // Covers the construction of the runtime as well as what async_main lets through, so either
  // failure ends with its text through stop.
  try {
    platform::runtime::Runtime rt;
    rt.block_on(async_main(std::move(args), rt));
  } catch (const std::exception& e) {
    stop(e.what());
  }
  return 0;
}
