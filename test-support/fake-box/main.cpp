// The fake Box as a program, for trying the Box routes without a Box
// account: it serves a small fixed account on loopback until it is stopped.
//
//   build/test-support/fake-box/fake-box [port]        # port 0 or none: a free port
//
// It prints the line "FAKE_BOX_URL=http://127.0.0.1:<port>" first, then
// serves the user "Ann", the root folder "0" holding the folder "1"
// ("Contracts") and the file "2" ("nda.txt", with three versions and
// content), search, uploads (API base <url>/2.0, upload base <url>/upload),
// folder creation, renames, moves, locks, shared links and deletions, and
// the token endpoint at /oauth2/token. Any access token is taken.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "test-support/fake-box/box_api.hpp"
#include "test-support/fake-box/fake_box.hpp"

namespace {

// The root folder's listing: one page, no further marker.
std::string root_items_page() {
  return R"({"entries":[{"type":"folder","id":"1","etag":"0","name":"Contracts"},)"
         R"({"type":"file","id":"2","etag":"0","name":"nda.txt","sha1":"s-2",)"
         R"("file_version":{"type":"file_version","id":"v-2","sha1":"s-2"}}],"limit":100})";
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  if (argc > 2 || (argc == 2 && std::string(argv[1]).find_first_not_of("0123456789") != std::string::npos) ||
      (argc == 2 && (std::string(argv[1]).empty() || std::string(argv[1]).size() > 5 || std::atol(argv[1]) > 65535))) {
    std::cerr << "usage: fake-box [port]\n";
    return 2;
  }
  if (argc == 2) port = static_cast<std::uint16_t>(std::atol(argv[1]));

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the fake's thread inherits the mask

  fake_box::FakeBox box(port);
  fake_box::BoxApi api(box);
  api.user(fake_box::user_json("11", "Ann"));
  api.folder("0", fake_box::folder_json("0", "All Files"));
  api.folder("1", fake_box::folder_json("1", "Contracts"));
  api.folder_creation();
  api.file("2", fake_box::file_json("2", "nda.txt"));
  api.versions("2", 2);  // the earlier ones; the history also holds the current one
  api.content("2", "Hello, Box!\n");
  api.search(fake_box::search_page_json(fake_box::file_json("2", "nda.txt").insert(0, "[") + "]", 1));
  box.script_always("GET", "/2.0/folders/0/items", fake_box::Reply::json(200, root_items_page()));
  box.script_always("GET", "/2.0/folders/1/items", fake_box::Reply::json(200, R"({"entries":[],"limit":100})"));
  box.script_always("POST", "/oauth2/token",
                    fake_box::Reply::json(200, R"({"access_token":"fake-access","refresh_token":"fake-refresh",)"
                                               R"("expires_in":3600,"token_type":"bearer"})"));

  // Uploads and their preflight checks: every file is taken, and the upload
  // answers the new file "3" (a new version answers the file "2").
  const std::string uploaded = R"({"total_count":1,"entries":[)" + fake_box::file_json("3", "upload.txt") + "]}";
  const std::string new_version = R"({"total_count":1,"entries":[)" + fake_box::file_json("2", "nda.txt") + "]}";
  box.script_always("OPTIONS", "/2.0/files/content", fake_box::Reply::json(200, R"({"upload_url":"","upload_token":""})"));
  box.script_always("OPTIONS", "/2.0/files/2/content", fake_box::Reply::json(200, R"({"upload_url":"","upload_token":""})"));
  box.script_always("POST", "/upload/files/content", fake_box::Reply::json(201, uploaded));
  box.script_always("POST", "/upload/files/2/content", fake_box::Reply::json(201, new_version));

  std::cout << "FAKE_BOX_URL=" << box.base_url() << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
