#include "box-client/shared_link.hpp"

#include <string>

#include <gtest/gtest.h>

#include "box-client/test_support.hpp"

namespace box_client {
namespace {

using testing::outcome;
using testing::run_cases;

constexpr auto link = outcome<SharedLink>;
constexpr auto perms = outcome<SharedLinkPermissions>;

// The eight required keys; `rest` is added before the closing brace.
std::string link_with(std::string_view rest) {
  std::string body =
      R"({"url":"u","effective_access":"open","effective_permission":"can_preview","is_password_enabled":true,)"
      R"("download_count":0,"preview_count":5,"access":"open","permissions":{})";
  if (!rest.empty()) {
    body += ',';
    body += rest;
  }
  return body + "}";
}

TEST(SharedLink, Decodes) {
  SharedLink l = testing::decoded<SharedLink>(link_with(""));
  EXPECT_TRUE(l.is_password_enabled);
  EXPECT_EQ(l.preview_count, 5u);
  EXPECT_FALSE(l.download_url || l.vanity_url || l.vanity_name || l.unshared_at);
  EXPECT_FALSE(l.permissions.can_download || l.permissions.can_preview || l.permissions.can_edit);
  EXPECT_TRUE(l.extra.empty() && l.permissions.extra.empty());
  EXPECT_EQ(testing::written(l),
            R"({"url":"u","effective_access":"open","effective_permission":"can_preview","is_password_enabled":true,)"
            R"("download_count":0,"preview_count":5,"download_url":null,"vanity_url":null,"vanity_name":null,)"
            R"("access":"open","unshared_at":null,"permissions":{"can_download":null,"can_preview":null,"can_edit":null}})");

  auto p = testing::decoded<SharedLinkPermissions>(R"({"can_download":false,"can_edit":null,"can_share":true})");
  EXPECT_EQ(p.can_download, false);
  EXPECT_FALSE(p.can_preview || p.can_edit);
  EXPECT_EQ(testing::written(p), R"({"can_download":false,"can_preview":null,"can_edit":null,"can_share":true})");
}

TEST(SharedLink, Refuses) {
  run_cases({
      {link, link_with(R"("download_count":1)"), "duplicate field `download_count`"},
      {link, R"({"url":"u","download_count":-1})", "invalid value: integer `-1`, expected u64"},
      {link, R"({"url":"u","download_count":2.0})", "invalid type: floating point `2.0`, expected u64"},
      {link, R"({"url":"u","download_count":2e3})", "invalid type: floating point `2000.0`, expected u64"},
      {link, R"({"url":"u","download_count":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {link, R"({"url":"u","preview_count":18446744073709551615,"x":1})", "missing field `effective_access`"},
      {link, R"({"is_password_enabled":"true"})", "invalid type: string \"true\", expected a boolean"},
      {link, R"({"is_password_enabled":1})", "invalid type: integer `1`, expected a boolean"},
      {link, R"({"effective_access":"a"})", "missing field `url`"},
      {link, R"({"url":"u","effective_access":"o","effective_permission":"p","is_password_enabled":false,)"
             R"("download_count":0,"preview_count":0})",
       "missing field `access`"},
      {link, R"({"url":"u","effective_access":"o","effective_permission":"p","is_password_enabled":false,)"
             R"("download_count":0,"preview_count":0,"access":"a"})",
       "missing field `permissions`"},
      {link, R"({"permissions":null})", "invalid type: null, expected struct SharedLinkPermissions"},
      {link, R"({"vanity_name":null,"vanity_name":"v"})", "duplicate field `vanity_name`"},
      {link, R"({"\u0075rl":"u","url":"v"})", "duplicate field `url`"},
      {perms, R"({"can_edit":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {perms, R"({"can_edit":true,"can_edit":true})", "duplicate field `can_edit`"},
      {perms, "{}", "ok"},
  });
}

}  // namespace
}  // namespace box_client
