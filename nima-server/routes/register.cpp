#include "nima-server/app.hpp"
#include "nima-server/routes/routes.hpp"

namespace nima_server::routes {

namespace http = platform::http;

namespace {

// Binds a handler that needs the shared state.
template <class F>
http::Handler with_state(F f, const std::shared_ptr<const AppState>& state) {
  return [f, state](http::Request& req) { return f(req, state); };
}

}  // namespace

void register_all(http::Router& api, const std::shared_ptr<const AppState>& state) {
  api.route("/search", "POST", with_state(search, state));
  api.route("/parse-ooxml", "POST", parse_ooxml);
  api.route("/find-numberings", "POST", find_numberings);
  api.route("/resolve-numbering-references", "POST", resolve_numbering_references);
  api.route("/plan-reference-renumbering", "POST", plan_reference_renumbering_route);
  api.route("/lint/check", "POST", with_state(lint_check, state));
  api.route("/lint/youjiyougo", "POST", with_state(youjiyougo_check, state));
  api.route("/lint/passive-voice", "POST", with_state(passive_voice_check, state));
  api.route("/prh/initialize", "POST", with_state(prh_initialize, state));
  api.route("/prh/check", "POST", with_state(prh_check, state));
  if (state->tarn) api.route("/tarn/parse", "POST", with_state(tarn_parse, state));
}

}  // namespace nima_server::routes
