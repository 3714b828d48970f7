// The fake Box as a program, for trying the Box routes without a Box
// account: it serves a small fixed account on loopback until it is stopped.
//
//   build/test-support/fake-box/fake-box [port]        # port 0 or none: a free port
//
// It prints the line "FAKE_BOX_URL=http://127.0.0.1:<port>" first, then
// serves the user "Ann", the root folder "0" holding the folder "1"
// ("Contracts") and the file "2" ("nda.txt", with three versions and
// content), search, uploads (API base <url>/2.0, upload base <url>/upload;
// a new file is "3", named as the upload names it, and a new version renames
// "2" when it names it),
// folder creation, renames, moves, locks, shared links and deletions, and
// the token endpoint at /oauth2/token. Any access token is taken. A port it
// cannot listen on (already taken) ends it with one line on standard error
// and status 1.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <boost/system/system_error.hpp>
#include <nlohmann/json.hpp>

#include "platform/json/write.hpp"
#include "test-support/fake-box/box_api.hpp"
#include "test-support/fake-box/fake_box.hpp"
#include "test-support/fake-box/multipart.hpp"

namespace {

using platform::json::ArrayWriter;
using platform::json::ObjectWriter;

// The type, id, etag and name an entry of a folder listing starts with.
void write_listed_item(ObjectWriter& item, std::string_view type, std::string_view id, std::string_view name) {
  item.field("type", type);
  item.field("id", id);
  item.field("etag", "0");
  item.field("name", name);
}

// A folder's listing: one page, no further marker. The root holds the
// folder "1" and the file "2"; any other folder is empty.
std::string items_page(bool root) {
  std::string page;
  {
    ObjectWriter object(page);
    {
      ArrayWriter entries(object.key("entries"));
      if (root) {
        {
          ObjectWriter folder(entries.element());
          write_listed_item(folder, "folder", "1", "Contracts");
        }
        ObjectWriter file(entries.element());
        write_listed_item(file, "file", "2", "nda.txt");
        file.field("sha1", "s-2");
        ObjectWriter version(file.key("file_version"));
        version.field("type", "file_version");
        version.field("id", "v-2");
        version.field("sha1", "s-2");
      }
    }
    object.field("limit", 100);
  }
  return page;
}

// An upload's answer: the one file record (file_json text) it made.
std::string upload_answer(const std::string& file_record) {
  std::string answer;
  {
    ObjectWriter object(answer);
    object.field("total_count", 1);
    ArrayWriter entries(object.key("entries"));
    entries.element() += file_record;
  }
  return answer;
}

// The name an upload gives its file, as Box reads it: the "name" of the
// JSON in the form's "attributes" part; none when the form holds no name.
std::optional<std::string> uploaded_name(const fake_box::Seen& seen) {
  const auto parts = fake_box::multipart_parts(seen);
  if (!parts) return std::nullopt;
  for (const auto& part : *parts) {
    if (part.name != "attributes") continue;
    const auto attributes = nlohmann::json::parse(part.body, nullptr, false);
    if (!attributes.is_object()) return std::nullopt;
    const auto name = attributes.find("name");
    if (name == attributes.end() || !name->is_string()) return std::nullopt;
    return name->get<std::string>();
  }
  return std::nullopt;
}

// An upload's answer: the file `id`, named as the upload names it, or
// `kept_name` when it names none (a new file must be named: 400 then).
fake_box::Reply answer_upload(const fake_box::Seen& seen, std::string_view id,
                              std::optional<std::string_view> kept_name) {
  const auto name = uploaded_name(seen);
  if (!name && !kept_name) return fake_box::box_error(400, "bad_request", "the upload names no file");
  return fake_box::Reply::json(201, upload_answer(fake_box::file_json(id, name ? std::string_view(*name) : *kept_name)));
}

std::string token_answer() {
  std::string answer;
  {
    ObjectWriter object(answer);
    object.field("access_token", "fake-access");
    object.field("refresh_token", "fake-refresh");
    object.field("expires_in", 3600);
    object.field("token_type", "bearer");
  }
  return answer;
}

// A preflight check's answer: the upload may go ahead.
std::string preflight_answer() {
  std::string answer;
  {
    ObjectWriter object(answer);
    object.field("upload_url", "");
    object.field("upload_token", "");
  }
  return answer;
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

  std::unique_ptr<fake_box::FakeBox> listening;
  try {
    listening = std::make_unique<fake_box::FakeBox>(port);
  } catch (const boost::system::system_error& e) {
    // Most often the port is taken: say so on one line rather than abort.
    std::cerr << "fake-box: cannot serve on 127.0.0.1:" << port << ": " << e.code().message() << "\n";
    return 1;
  }
  fake_box::FakeBox& box = *listening;
  fake_box::BoxApi api(box);
  api.user(fake_box::user_json("11", "Ann"));
  api.folder("0", fake_box::folder_json("0", "All Files"));
  api.folder("1", fake_box::folder_json("1", "Contracts"));
  api.folder_creation();
  api.file("2", fake_box::file_json("2", "nda.txt"));
  api.versions("2", 2);  // the earlier ones; the history also holds the current one
  api.content("2", "Hello, Box!\n");
  api.search(fake_box::search_page_json(fake_box::file_json("2", "nda.txt").insert(0, "[") + "]", 1));
  box.script_always("GET", "/2.0/folders/0/items", fake_box::Reply::json(200, items_page(true)));
  box.script_always("GET", "/2.0/folders/1/items", fake_box::Reply::json(200, items_page(false)));
  box.script_always("POST", "/oauth2/token", fake_box::Reply::json(200, token_answer()));

  // Uploads and their preflight checks: every file is taken; an upload
  // answers the new file "3" under the name it gave, a new version the file
  // "2" (renamed when the version names it, as Box does).
  box.script_always("OPTIONS", "/2.0/files/content", fake_box::Reply::json(200, preflight_answer()));
  box.script_always("OPTIONS", "/2.0/files/2/content", fake_box::Reply::json(200, preflight_answer()));
  box.script_fn("POST", "/upload/files/content",
                [](const fake_box::Seen& seen) { return answer_upload(seen, "3", std::nullopt); });
  box.script_fn("POST", "/upload/files/2/content",
                [](const fake_box::Seen& seen) { return answer_upload(seen, "2", "nda.txt"); });

  std::cout << "FAKE_BOX_URL=" << box.base_url() << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
