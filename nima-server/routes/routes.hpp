// Every route handler of the service.
#pragma once

#include <memory>

#include "platform/http/router.hpp"

namespace nima_server {
// A forward declaration is enough here, because the handlers take the state through a shared_ptr,
// which may point to an incomplete type. A source that reads its members needs app.hpp.
struct AppState;
}

namespace nima_server::routes {

// Needs no state, and is not among the routes that register_all adds.
boost::asio::awaitable<platform::http::Response> health(platform::http::Request& req);

// The state comes by value so that the coroutine frame owns a reference to it across suspensions;
// req is a plain reference and must outlive the awaitable. The same holds for the other handlers
// with this signature. A cancelled or failed search is reported in the JSON body as status
// "cancelled" or "error", while a body that cannot be extracted gets a refusal response.
boost::asio::awaitable<platform::http::Response> search(platform::http::Request& req,
                                                        std::shared_ptr<const AppState> state);

// Registered with kTextBodyLimit, like the two checks after it, so a longer text needs that limit
// raised in register_all and not here.
boost::asio::awaitable<platform::http::Response> lint_check(platform::http::Request& req,
                                                            std::shared_ptr<const AppState> state);
// Served as /lint/youjiyougo: the path and the function name differ, so search for the handler
// name to find its route.
boost::asio::awaitable<platform::http::Response> word_usage_check(platform::http::Request& req,
                                                                  std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> passive_voice_check(platform::http::Request& req,
                                                                     std::shared_ptr<const AppState> state);

// Its route takes a small record, while prh_check takes a whole text under kTextBodyLimit. The
// state is const for both, so whatever they change in it has to sit behind a pointer or be
// mutable.
boost::asio::awaitable<platform::http::Response> prh_initialize(platform::http::Request& req,
                                                                std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> prh_check(platform::http::Request& req,
                                                           std::shared_ptr<const AppState> state);

// Reached through register_all's table only when law_links was set at registration. Parses that go
// through run_tarn_parse on one TarnState run one after another, since its lock is held for the
// whole parse.
boost::asio::awaitable<platform::http::Response> law_links_parse(platform::http::Request& req,
                                                            std::shared_ptr<const AppState> state);

// Without a state parameter this already has the shape of a route handler, so register_all passes
// it directly; adding the parameter means wrapping it in with_state there. It has a limit of its
// own, kDocumentBodyLimit.
boost::asio::awaitable<platform::http::Response> parse_ooxml(platform::http::Request& req);
// This and the next two take the request alone as well, but share kTextBodyLimit with the lint
// checks.
boost::asio::awaitable<platform::http::Response> find_numberings(platform::http::Request& req);
boost::asio::awaitable<platform::http::Response> resolve_numbering_references(platform::http::Request& req);
boost::asio::awaitable<platform::http::Response> plan_reference_renumbering_route(platform::http::Request& req);

// The Box routes (registered only with the Box marker); their frame is in
// routes/box_integration.hpp.
namespace box_integration {
// Like the other handlers in this namespace, it is registered through box_handler, so by the time
// its body runs the path parameters have been found to be valid UTF-8. A handler registered with
// plain with_state would lose that guarantee.
boost::asio::awaitable<platform::http::Response> get_access_token(platform::http::Request& req,
                                                                  std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> refresh_access_token(platform::http::Request& req,
                                                                      std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> list_root_items(platform::http::Request& req,
                                                                 std::shared_ptr<const AppState> state);
// The route pattern supplies the parameter folder_id; the name in the pattern and the name looked
// up on the request have to match.
boost::asio::awaitable<platform::http::Response> list_folder_items(platform::http::Request& req,
                                                                   std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> get_current_user(platform::http::Request& req,
                                                                  std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> search_items(platform::http::Request& req,
                                                              std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> get_file_info(platform::http::Request& req,
                                                               std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> list_file_versions(platform::http::Request& req,
                                                                    std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> download_file(platform::http::Request& req,
                                                               std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> delete_file(platform::http::Request& req,
                                                             std::shared_ptr<const AppState> state);
// Shares its path with get_file_info and delete_file; the method, here PUT, tells them apart.
boost::asio::awaitable<platform::http::Response> update_file(platform::http::Request& req,
                                                             std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> lock_file(platform::http::Request& req,
                                                           std::shared_ptr<const AppState> state);
// The DELETE counterpart of lock_file on the same path; its route sets no body limit of its own.
boost::asio::awaitable<platform::http::Response> unlock_file(platform::http::Request& req,
                                                             std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> set_shared_link(platform::http::Request& req,
                                                                 std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> remove_shared_link(platform::http::Request& req,
                                                                    std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> create_folder(platform::http::Request& req,
                                                               std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> delete_folder(platform::http::Request& req,
                                                               std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> update_folder(platform::http::Request& req,
                                                               std::shared_ptr<const AppState> state);
// Its route names no body limit, so the server's default applies, as for upload_file_version. A
// small limit here would turn away ordinary file contents.
boost::asio::awaitable<platform::http::Response> upload_file(platform::http::Request& req,
                                                             std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> upload_file_version(platform::http::Request& req,
                                                                     std::shared_ptr<const AppState> state);
boost::asio::awaitable<platform::http::Response> preflight_upload(platform::http::Request& req,
                                                                  std::shared_ptr<const AppState> state);
// Answers under the path of one file, /box/upload/{file_id}/preflight, whereas preflight_upload
// has no file_id to go by. Both take kSmallBodyLimit.
boost::asio::awaitable<platform::http::Response> preflight_version(platform::http::Request& req,
                                                                   std::shared_ptr<const AppState> state);
}  // namespace box_integration

// Registers the API routes that exist, in route-table order.
void register_all(platform::http::Router& api, const std::shared_ptr<const AppState>& state);

}  // namespace nima_server::routes
