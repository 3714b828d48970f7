#include <gtest/gtest.h>

#include <thread>

#include "nima-server/auth.hpp"
#include "nima-server/cancel.hpp"
#include "nima-server/envelope.hpp"

namespace nima_server {
namespace {

TEST(AuthTest, NonceIsFreshLowerHex) {
  auto a = auth::generate_nonce();
  auto b = auth::generate_nonce();
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)->size(), 64u);
  EXPECT_EQ((*a)->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(**a, **b);
}

TEST(AuthTest, BearerCheck) {
  const std::string nonce(64, 'a');
  std::string upper(64, 'A');
  struct Case {
    std::optional<std::string> header;
    bool ok;
  };
  const Case cases[] = {
      {"Bearer " + nonce, true},
      {"bearer " + nonce, true},
      {" \tBearer " + nonce + "\t ", true},
      {std::nullopt, false},
      {"BEARER " + nonce, false},
      {"Bearer:" + nonce, false},
      {"Bearer  " + nonce, false},
      {"Bearer " + upper, false},
      {"Bearer " + nonce.substr(1), false},
      {"Bearer " + nonce + "a", false},
      {"Bearer " + nonce.substr(0, 63) + "\xc3", false},
      {"Bearer " + nonce.substr(0, 63) + "\x7f", false},
      {"Basic " + nonce, false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::string* h = c.header ? &*c.header : nullptr;
    EXPECT_EQ(auth::bearer_matches(h, nonce), c.ok) << (c.header ? *c.header : "<none>");
  }
}

TEST(EnvelopeTest, KeySequences) {
  std::string result = R"({"a":[]})";
  std::string empty_list = "[]";
  std::string null_result = "null";
  EXPECT_EQ(envelope_status(kStatusCancelled), R"({"status":"cancelled"})");
  EXPECT_EQ(envelope_success(result), R"({"status":"success","result":{"a":[]}})");
  EXPECT_EQ(envelope_success(empty_list), R"({"status":"success","result":[]})");
  EXPECT_EQ(envelope_success(null_result), R"({"status":"success","result":null})");
  EXPECT_EQ(envelope_error("bad \"x\"\n契約"), "{\"status\":\"error\",\"message\":\"bad \\\"x\\\"\\n契約\"}");
  EXPECT_EQ(write_envelope(kStatusError, &result, std::string("m")), R"({"status":"error","result":{"a":[]},"message":"m"})");
}

TEST(CancelRegistryTest, SharedFlagsAndRemoval) {
  auto reg = std::make_shared<CancelRegistry>();
  CancelFlag a = reg->get_or_create("id");
  CancelFlag b = reg->get_or_create("id");
  EXPECT_TRUE(a.same_as(b));
  EXPECT_FALSE(a.is_cancelled());
  reg->cancel("id");
  EXPECT_TRUE(b.is_cancelled());
  reg->remove("id");
  EXPECT_FALSE(reg->contains("id"));
  EXPECT_TRUE(a.is_cancelled());  // holders keep their clone
  reg->cancel("");                // the empty id is an id like any other
  EXPECT_TRUE(reg->get_or_create("").is_cancelled());
  EXPECT_FALSE(reg->get_or_create("ID").is_cancelled());  // case-sensitive
}

TEST(CancelGuardTest, DroppedUnfinishedCancelsAndAlwaysRemoves) {
  auto reg = std::make_shared<CancelRegistry>();
  CancelFlag f = reg->get_or_create("x");
  { LintCancelGuard g("x", reg); }
  EXPECT_TRUE(f.is_cancelled());
  EXPECT_FALSE(reg->contains("x"));

  CancelFlag h = reg->get_or_create("y");
  {
    SearchCancelGuard g("y", reg);
    g.mark_completed();
  }
  EXPECT_FALSE(h.is_cancelled());
  EXPECT_FALSE(reg->contains("y"));
}

TEST(CancelRegistryTest, ConcurrentRegistrationSharesOneFlag) {
  auto reg = std::make_shared<CancelRegistry>();
  std::vector<CancelFlag> flags(8, CancelFlag::make());
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { flags[i] = reg->get_or_create("same"); });
  for (auto& t : threads) t.join();
  for (auto& f : flags) EXPECT_TRUE(f.same_as(flags[0]));
}

}  // namespace
}  // namespace nima_server
