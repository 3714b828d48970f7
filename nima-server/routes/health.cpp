/*
 * Answers the health request with a fixed JSON body and reads nothing from the request.
 */
#include "nima-server/envelope.hpp"
#include "nima-server/routes/routes.hpp"

namespace nima_server::routes {

boost::asio::awaitable<platform::http::Response> health(platform::http::Request&) {
  co_return platform::http::Response::json(std::string(kHealthBody));
}

}  // namespace nima_server::routes
