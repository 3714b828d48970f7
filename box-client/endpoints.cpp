/*
 * Works out the endpoints from environment variables, starting from the built-in defaults. read
 * passes each address variable through take, which replaces a default only if acceptable_override
 * agrees, and then looks at the test limits if a REST address was replaced. The lookup is a
 * parameter, so read works on any source of variables; current binds it to process_env and keeps
 * the result.
 */
#include "box-client/endpoints.hpp"

#include <cstdlib>

#include "platform/log/log.hpp"
#include "platform/url/url.hpp"

namespace box_client::endpoints {

namespace {
constexpr std::string_view kTarget = "box_client::endpoints";

void take(const EnvLookup& env, std::string_view variable, std::string& slot, bool* overridden) {
  auto value = env(variable);
  if (!value || value->empty()) return;
  if (!acceptable_override(*value)) {
    platform::log::warn(kTarget, "ignoring Box endpoint override: not a loopback URL",
                        {platform::log::display("variable", variable)});
    return;
  }
  platform::log::warn(kTarget, "Box endpoint override in use",
                      {platform::log::display("variable", variable), platform::log::display("url", *value)});
  // The move must follow the log line, which still needs the value. The flag is only ever raised,
  // so a refused upload address does not undo an accepted API one.
  slot = std::move(*value);
  if (overridden != nullptr) *overridden = true;
}
}  // namespace

std::optional<std::string> process_env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  // Copied because a later change to the environment may alter the buffer getenv points to.
  return std::string(v);
}

bool acceptable_override(std::string_view value) {
  auto url = platform::url::Url::parse(value);
  if (!url) return false;
  if (url->scheme() != "http" && url->scheme() != "https") return false;
  // take logs an accepted value in full, so refusing credentials also keeps a password out of the
  // log.
  if (url->has_credentials() || url->query() || url->fragment()) return false;
  auto host = url->host();
  return host && (*host == "127.0.0.1" || *host == "localhost" || *host == "[::1]");
}

Endpoints read(const EnvLookup& env) {
  Endpoints e;
  take(env, "NIMA_BOX_API_BASE_URL", e.api_base, &e.rest_overridden);
  take(env, "NIMA_BOX_UPLOAD_BASE_URL", e.upload_base, &e.rest_overridden);
  take(env, "NIMA_BOX_AUTH_URL", e.auth_url, nullptr);
  take(env, "NIMA_BOX_TOKEN_URL", e.token_url, nullptr);
  take(env, "NIMA_BOX_REDIRECT_URL", e.redirect_url, nullptr);
  if (e.rest_overridden) {
    // A positive whole number of at most 9 digits, else nothing.
    auto number = [&env](std::string_view name) -> std::optional<std::uint32_t> {
      auto text = env(name);
      // Nine digits reach at most 999999999, which fits in 32 bits, so neither stoul nor the cast
      // can overflow. A sign or space fails the digit check; "007" gives 7 and "0" gives nothing.
      if (!text || text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
      }
      const auto n = static_cast<std::uint32_t>(std::stoul(*text));
      return n > 0 ? std::optional<std::uint32_t>(n) : std::nullopt;
    };
    e.max_pages = number("NIMA_BOX_TEST_MAX_PAGES");
    if (auto ms = number("NIMA_BOX_TEST_CONNECT_TIMEOUT_MS")) e.connect_timeout = std::chrono::milliseconds(*ms);
    if (auto ms = number("NIMA_BOX_TEST_STALL_TIMEOUT_MS")) e.stall_timeout = std::chrono::milliseconds(*ms);
  }
  return e;
}

const Endpoints& current() {
  // Initialised once even when several threads call together, so its warnings are not repeated.
  static const Endpoints endpoints = read(process_env);
  return endpoints;
}

}  // namespace box_client::endpoints
