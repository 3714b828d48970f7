// Stock endpoints of the Box API on a FakeBox: the records Box sends, and
// endpoints that answer like Box does (pages cut by limit and offset, changes
// reflected in the item they answer). A test queues a failure in front of
// any of them with FakeBox::script, which is served first:
//
//   fake_box::FakeBox box;
//   fake_box::BoxApi api(box);
//   api.file("7", fake_box::file_json("7", "a.txt"));      // GET, PUT, DELETE /2.0/files/7
//   api.versions("7", 2500, /*hold_for_file=*/true);        // GET /2.0/files/7/versions
//   box.script("DELETE", "/2.0/files/7", fake_box::box_error(404, "not_found", "Not Found"));
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "test-support/fake-box/fake_box.hpp"

namespace fake_box {

// Box's error object with that status, code and message, as JSON.
Reply box_error(unsigned status, std::string_view code, std::string_view message);

// A user record: id, type "user", name and login.
std::string user_json(std::string_view id, std::string_view name);
// A file's full record: every key an item needs, a parent folder "0", size
// 12, version number "1" and its current version {id "v-<id>", sha1 "s-<id>"}.
std::string file_json(std::string_view id, std::string_view name);
// A folder's full record under folder "0".
std::string folder_json(std::string_view id, std::string_view name);
// The version entry number `n`: id "v<n>", sha1 "s<n>".
std::string version_json(std::uint64_t n);
// A search page of these entries (a JSON array's text) with Box's total.
std::string search_page_json(std::string_view entries, std::uint64_t total_count);

class BoxApi {
 public:
  // Endpoints under `prefix` (the path of the API base address).
  explicit BoxApi(FakeBox& box, std::string prefix = "/2.0");

  // GET /users/me answers this record.
  void user(std::string user_record);
  // GET /search answers this page.
  void search(std::string page);

  // A file: GET answers the record as it stands; PUT answers it with the
  // body's changes applied and keeps them (name, parent, lock, shared_link;
  // null removes); DELETE answers 204 with no body.
  void file(std::string id, std::string record);
  // A folder: GET, PUT and DELETE as for a file.
  void folder(std::string id, std::string record);
  // POST /folders answers 201 with a new folder named and placed as the body
  // says (ids "100" to "115"); the new folder then answers GET, PUT and
  // DELETE too.
  void folder_creation();

  // GET /files/{id}/versions: a history of `count` versions (version_json 0
  // to count-1), each request answered with the slice its limit and offset
  // ask for (limit 100 when absent) and total_count `count`. With
  // `hold_for_file`, each page waits until GET /files/{id} has arrived.
  void versions(std::string id, std::uint64_t count, bool hold_for_file = false);

  // GET /files/{id}/content answers these bytes as application/octet-stream
  // (also with a version query). With `redirect`, it answers 302 to the
  // fake's second listener, which serves them at /content/{id}.
  void content(std::string id, std::string bytes, bool redirect = false);

  // The record of an item as it stands now (after the PUTs it answered).
  std::optional<std::string> record(std::string_view id) const;

  struct State;

 private:
  void serve_item(std::string_view collection, const std::string& id);

  FakeBox& box_;
  std::string prefix_;
  std::shared_ptr<State> state_;
};

}  // namespace fake_box
