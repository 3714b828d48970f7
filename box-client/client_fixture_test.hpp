// The fixture of the Box client's tests against the loopback fake Box: a
// runtime, the fake, a client pointed at it, and small record bodies.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "box-client/client.hpp"
#include "box-client/log_capture_test.hpp"
#include "box-client/test_support.hpp"
#include "platform/runtime/runtime.hpp"
#include "test-support/fake-box/fake_box.hpp"

namespace box_client::testing {

namespace asio = boost::asio;
using fake_box::FakeBox;
using fake_box::Reply;
using testing_log::Capture;

inline std::string item(std::string_view id, std::string_view type = "folder") { return item_with(id, type, "n"); }

// Common ground for the client tests: box answers the scripted requests and keeps a journal of
// them, client() builds a client aimed at it, and run() blocks the test until an operation is
// done, so the journal and the captured log can be read afterwards.
class BoxClientTest : public ::testing::Test {
 protected:
  // The capture is shared between tests, so what an earlier one logged has to go first.
  void SetUp() override { Capture::get().clear(); }

  BoxClient client(std::string token = "tok", std::size_t max_body = platform::http_client::kDefaultMaxBodyBytes,
                   std::uint32_t max_pages = 10000, std::size_t max_download = std::size_t{1} << 30) {
    ClientSettings s;
    s.api_base = box.base_url() + "/2.0";
    s.upload_base = box.base_url() + "/api/2.0";
    // The fake is reached over plain http, so its redirects would be refused without this.
    s.redirect_to_http = true;
    s.max_body_bytes = max_body;
    s.max_pages = max_pages;
    s.max_download_bytes = max_download;
    return BoxClient::with_settings(std::move(token), std::move(s));
  }

  template <class T>
  T run(asio::awaitable<T> op) {
    return rt.block_on(std::move(op));
  }

  // Request targets in journal order, query included.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& seen : box.journal()) out.push_back(seen.target);
    return out;
  }

  std::vector<testing_log::Event> events_at(platform::log::Level level) const {
    std::vector<testing_log::Event> out;
    for (auto& e : Capture::get().events()) {
      if (e.level == level) out.push_back(e);
    }
    return out;
  }

  platform::runtime::Runtime rt{2};
  FakeBox box;
};

}  // namespace box_client::testing
