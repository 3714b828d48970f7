/*
 * Fills the router with path patterns, HTTP methods, handler coroutines and, for many routes, a
 * body size limit. Handlers that need the application state get it bound into a closure, which
 * turns their two parameters into the single request parameter the router calls with. Box handlers
 * get one more layer that checks the path parameters before the bound handler runs. Two members of
 * the state, law_links and box_operations, decide at registration whether their routes exist.
 */
#include "nima-server/app.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/routes.hpp"
#include "platform/text/utf8.hpp"

namespace nima_server::routes {

namespace http = platform::http;

namespace {

// Binds a handler that needs the shared state.
template <class F>
http::Handler with_state(F f, const std::shared_ptr<const AppState>& state) {
  // f and the shared_ptr are captured by copy, so the registered handler keeps the state alive for
  // as long as the router holds it. The lambda is no coroutine itself: it hands back the awaitable
  // that f creates.
  return [f, state](http::Request& req) { return f(req, state); };
}

// Path parameters are text: one whose percent-decoded bytes are not UTF-8
// is answered 400 before the handler runs, so nothing reaches Box or a log.
boost::asio::awaitable<http::Response> refuse_non_text_params(http::Request& req, const http::Handler& handler) {
  for (const auto& [name, value] : req.params()) {
    char32_t cp;
    // decode_utf8 sets len to the size of the sequence just read, so i moves from one code point
    // to the next. For the bytes 61 FF, i goes from 0 to 1 and the second decode fails, which
    // gives the 400. An empty value passes.
    for (std::size_t i = 0, len = 0; i < value.size(); i += len) {
      if (!platform::text::decode_utf8(value, i, cp, len)) {
        co_return http::Response::text(400, "path parameter " + name + " is not valid UTF-8");
      }
    }
  }
  // The handler is held by reference across this suspension, so the closure that owns it must
  // outlive the coroutine.
  co_return co_await handler(req);
}

// A Box handler with the shared state, behind the path parameter check.
template <class F>
http::Handler box_handler(F f, const std::shared_ptr<const AppState>& state) {
  // inner is already an http::Handler, so the reference parameter binds to the closure's own
  // member. A type that needed converting would leave the coroutine with a reference to a dead
  // temporary.
  return [inner = with_state(f, state)](http::Request& req) { return refuse_non_text_params(req, inner); };
}

// The Box routes, in this order; each row is added with its handler.
void register_box_routes(http::Router& api, const std::shared_ptr<const AppState>& state) {
  namespace box = box_integration;
  api.route("/box/get-access-token", "POST", box_handler(box::get_access_token, state), kSmallBodyLimit);
  api.route("/box/refresh-access-token", "POST", box_handler(box::refresh_access_token, state), kSmallBodyLimit);
  api.route("/box/list-root-items", "GET", box_handler(box::list_root_items, state));
  api.route("/box/list-folder-items/{folder_id}", "GET", box_handler(box::list_folder_items, state));
  api.route("/box/download-file/{file_id}", "GET", box_handler(box::download_file, state));
  api.route("/box/upload/preflight", "POST", box_handler(box::preflight_upload, state), kSmallBodyLimit);
  api.route("/box/upload", "POST", box_handler(box::upload_file, state));
  api.route("/box/upload/{file_id}/preflight", "POST", box_handler(box::preflight_version, state), kSmallBodyLimit);
  // A POST to /box/upload/preflight fits this pattern too, with "preflight" as the file_id; the
  // fixed path has its own route above.
  api.route("/box/upload/{file_id}", "POST", box_handler(box::upload_file_version, state));
  api.route("/box/search", "POST", box_handler(box::search_items, state), kSmallBodyLimit);
  api.route("/box/list-file-versions/{file_id}", "GET", box_handler(box::list_file_versions, state));
  api.route("/box/files/{file_id}", "GET", box_handler(box::get_file_info, state));
  api.route("/box/files/{file_id}", "DELETE", box_handler(box::delete_file, state));
  api.route("/box/files/{file_id}", "PUT", box_handler(box::update_file, state), kSmallBodyLimit);
  api.route("/box/files/{file_id}/lock", "POST", box_handler(box::lock_file, state), kSmallBodyLimit);
  api.route("/box/files/{file_id}/lock", "DELETE", box_handler(box::unlock_file, state));
  api.route("/box/files/{file_id}/shared-link", "PUT", box_handler(box::set_shared_link, state), kSmallBodyLimit);
  api.route("/box/files/{file_id}/shared-link", "DELETE", box_handler(box::remove_shared_link, state));
  api.route("/box/folders", "POST", box_handler(box::create_folder, state), kSmallBodyLimit);
  api.route("/box/folders/{folder_id}", "DELETE", box_handler(box::delete_folder, state));
  api.route("/box/folders/{folder_id}", "PUT", box_handler(box::update_folder, state), kSmallBodyLimit);
  api.route("/box/users/me", "GET", box_handler(box::get_current_user, state));
}

}  // namespace

// Each route's body limit: small records, texts to check (kTextBodyLimit),
// search requests and Word documents, or the server's default for uploads.
void register_all(http::Router& api, const std::shared_ptr<const AppState>& state) {
  // Handlers that read the state go through with_state; those that take just the request, such as
  // parse_ooxml, are passed as they are.
  api.route("/search", "POST", with_state(search, state), kSearchBodyLimit);
  api.route("/parse-ooxml", "POST", parse_ooxml, kDocumentBodyLimit);
  api.route("/find-numberings", "POST", find_numberings, kTextBodyLimit);
  api.route("/resolve-numbering-references", "POST", resolve_numbering_references, kTextBodyLimit);
  api.route("/plan-reference-renumbering", "POST", plan_reference_renumbering_route, kTextBodyLimit);
  api.route("/lint/check", "POST", with_state(lint_check, state), kTextBodyLimit);
  api.route("/lint/youjiyougo", "POST", with_state(word_usage_check, state), kTextBodyLimit);
  api.route("/lint/passive-voice", "POST", with_state(passive_voice_check, state), kTextBodyLimit);
  api.route("/prh/initialize", "POST", with_state(prh_initialize, state), kSmallBodyLimit);
  api.route("/prh/check", "POST", with_state(prh_check, state), kTextBodyLimit);
  // Tested once, while registering: with law_links null the path is not added, so a state that
  // gains it later does not bring the route into being.
  if (state->law_links) api.route("/tarn/parse", "POST", with_state(law_links_parse, state), kTextBodyLimit);
  if (state->box_operations) register_box_routes(api, state);
}

}  // namespace nima_server::routes
