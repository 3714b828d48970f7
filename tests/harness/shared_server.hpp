// A suite whose tests share one server: started before the suite's first test
// and stopped after its last. Each suite names itself, so that each has a
// server of its own:
//
//   class SearchRouteTest : public nima_test::SharedServerTest<SearchRouteTest> {};
//   TEST_F(SearchRouteTest, …) { nima_test::post_json(*server_, "/search", body); }
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/harness/harness.hpp"

namespace nima_test {

template <class Suite>
class SharedServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = ServerProcess::start(); }
  static void TearDownTestSuite() { server_.reset(); }

  static inline std::unique_ptr<ServerProcess> server_;
};

}  // namespace nima_test
