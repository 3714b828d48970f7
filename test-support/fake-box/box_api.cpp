/*
 * Answers Box API calls from an in-memory map of JSON records, through endpoints registered on a
 * FakeBox. The record builders make the JSON text that a test hands to `file` or `folder`; these
 * parse it into the shared `State`, where the GET, PUT and DELETE closures then read, change or
 * erase it. The closures hold that state by shared_ptr, so the endpoints keep working after the
 * BoxApi object is gone. While a request is answered, the state's mutex is taken inside the
 * FakeBox's own lock, so code here must not call the FakeBox while holding it.
 */
#include "test-support/fake-box/box_api.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/json/write.hpp"

namespace fake_box {

namespace {

using Json = nlohmann::ordered_json;

// An item stored by `folder` under one of the ids counted from here is overwritten once folder
// creation reaches that id.
constexpr std::uint64_t kFirstCreatedFolder = 100;
// Bounds both the endpoints set up in advance and the ids handed out, so a created folder always
// has its endpoints.
constexpr std::uint64_t kCreatedFolders = 16;
constexpr std::string_view kTime = "2024-01-02T03:04:05-08:00";

Json user_value(std::string_view id, std::string_view name) {
  return Json{{"type", "user"}, {"id", id}, {"name", name}, {"login", std::string(name) + "@example.com"}};
}

// Holds the keys that files and folders share; file_json adds its own on top. The ordered JSON
// type keeps the keys as written here, so the dumped text is stable.
Json item_value(std::string_view type, std::string_view id, std::string_view name) {
  Json item{{"type", type},
            {"id", id},
            {"etag", "0"},
            {"name", name},
            {"created_at", kTime},
            {"modified_at", kTime},
            {"created_by", user_value("11", "Ann")},
            {"modified_by", user_value("11", "Ann")},
            {"owned_by", user_value("11", "Ann")},
            {"parent", Json{{"type", "folder"}, {"id", "0"}, {"name", "All Files"}}},
            {"item_status", "active"}};
  return item;
}

// A query value of a raw target (digits only are ever asked for).
std::optional<std::uint64_t> query_number(std::string_view target, std::string_view key) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // The first pair with this key decides. For "?limit=20&offset=40" and key "offset", the first
    // pass skips "limit=20" and the second builds 4, then 40. An empty value gives 0, a value with
    // a non-digit gives nullopt.
    if (eq != std::string_view::npos && pair.substr(0, eq) == key) {
      std::uint64_t n = 0;
      for (char c : pair.substr(eq + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
      }
      return n;
    }
    // Must come before the remove_prefix: npos + 1 wraps to 0, so the last pair would be looked at
    // forever.
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// The lock Box reports for a lock request.
Json lock_value(const Json& request) {
  // The request's `expires_at` comes back under the name `expired_at`, as an empty string when it
  // was not sent.
  Json lock{{"type", "lock"},
            {"id", "L1"},
            {"created_by", user_value("11", "Ann")},
            {"created_at", kTime},
            {"expired_at", request.value("expires_at", std::string())},
            {"is_download_prevented", request.value("is_download_prevented", false)},
            {"app_type", "gsuite"}};
  return lock;
}

// The shared link Box reports for a shared-link request.
Json shared_link_value(const Json& request, std::string_view id) {
  const std::string access = request.value("access", std::string("open"));
  // Downloads count as allowed unless a `permissions` object says otherwise. The result feeds both
  // `effective_permission` and `permissions`, so the two agree.
  bool can_download = true;
  if (auto p = request.find("permissions"); p != request.end() && p->is_object()) {
    can_download = p->value("can_download", true);
  }
  Json link{{"url", "https://app.box.com/s/" + std::string(id)},
            {"effective_access", access},
            {"effective_permission", can_download ? "can_download" : "can_preview"},
            {"is_password_enabled", request.contains("password")},
            {"download_count", 0},
            {"preview_count", 0},
            {"access", access}};
  if (auto u = request.find("unshared_at"); u != request.end()) link["unshared_at"] = *u;
  link["permissions"] = Json{{"can_download", can_download}, {"can_preview", true}, {"can_edit", false}};
  return link;
}

}  // namespace

// `mu` guards `items` and `next_folder`. The map holds files and folders together, so a file and a
// folder with the same id would share one record.
struct BoxApi::State {
  std::mutex mu;
  // The transparent comparison lets `record` look up a string_view without building a string.
  std::map<std::string, Json, std::less<>> items;
  std::uint64_t next_folder = kFirstCreatedFolder;

  // Applies a change request to the item and answers it.
  Reply change(const std::string& id, const std::string& body) {
    // With exceptions switched off, broken JSON gives a discarded value. That is not an object, so
    // it gets the same 400 as an array or a number.
    Json request = Json::parse(body, nullptr, false);
    if (!request.is_object()) return box_error(400, "bad_request", "Invalid JSON");
    std::lock_guard lock(mu);
    auto it = items.find(id);
    if (it == items.end()) return box_error(404, "not_found", "Not Found");
    Json& item = it->second;
    for (auto& [key, value] : request.items()) {
      if (key == "name") {
        item["name"] = value;
      } else if (key == "parent") {
        const std::string parent = value.value("id", std::string());
        item["parent"] = Json{{"type", "folder"}, {"id", parent}, {"name", "folder " + parent}};
      } else if (key == "lock") {
        // A null leaves the key in the record with a null value instead of erasing it;
        // `shared_link` below works the same way.
        item["lock"] = value.is_null() ? Json(nullptr) : lock_value(value);
      } else if (key == "shared_link") {
        item["shared_link"] = value.is_null() ? Json(nullptr) : shared_link_value(value, id);
      } else {
        return box_error(400, "bad_request", "Unknown field " + key);
      }
    }
    return Reply::json(200, item.dump());
  }

  Reply read(const std::string& id) {
    std::lock_guard lock(mu);
    auto it = items.find(id);
    if (it == items.end()) return box_error(404, "not_found", "Not Found");
    return Reply::json(200, it->second.dump());
  }

  Reply remove(const std::string& id) {
    std::lock_guard lock(mu);
    // Only the record goes; the endpoints stay registered, so a later GET, PUT or DELETE of the
    // same id finds nothing and answers 404.
    if (items.erase(id) == 0) return box_error(404, "not_found", "Not Found");
    return Reply::text(204, "", "text/plain");
  }
};

Reply box_error(unsigned status, std::string_view code, std::string_view message) {
  return Reply::error(status, code, message, "fake");
}

std::string user_json(std::string_view id, std::string_view name) { return user_value(id, name).dump(); }

std::string file_json(std::string_view id, std::string_view name) {
  Json item = item_value("file", id, name);
  item["sha1"] = "s-" + std::string(id);
  // The version carries the file's own sha1: for id "7" both say "s-7".
  item["file_version"] = Json{{"type", "file_version"}, {"id", "v-" + std::string(id)}, {"sha1", "s-" + std::string(id)}};
  item["size"] = 12;
  item["version_number"] = "1";
  return item.dump();
}

std::string folder_json(std::string_view id, std::string_view name) { return item_value("folder", id, name).dump(); }

std::string version_json(std::uint64_t n) {
  const std::string num = std::to_string(n);
  return Json{{"type", "file_version"}, {"id", "v" + num}, {"sha1", "s" + num}, {"name", "a.txt"}, {"size", n}}
      .dump();
}

std::string search_page_json(std::string_view entries, std::uint64_t total_count) {
  std::string page;
  {
    platform::json::ObjectWriter object(page);
    // The entries are appended as raw JSON, so they must already be a valid array text.
    object.key("entries") += entries;
    object.field("total_count", total_count);
    object.field("limit", 30);
    object.field("offset", 0);
  }
  return page;
}

BoxApi::BoxApi(FakeBox& box, std::string prefix)
    : box_(box), prefix_(std::move(prefix)), state_(std::make_shared<State>()) {}

void BoxApi::user(std::string user_record) {
  box_.script_always("GET", prefix_ + "/users/me", Reply::json(200, std::move(user_record)));
}

void BoxApi::search(std::string page) {
  // Endpoints are matched without their query, so the search text and paging values make no
  // difference to the answer.
  box_.script_always("GET", prefix_ + "/search", Reply::json(200, std::move(page)));
}

void BoxApi::serve_item(std::string_view collection, const std::string& id) {
  const std::string path = prefix_ + "/" + std::string(collection) + "/" + id;
  box_.script_fn("GET", path, [s = state_, id](const Seen&) { return s->read(id); });
  box_.script_fn("PUT", path, [s = state_, id](const Seen& seen) { return s->change(id, seen.body); });
  box_.script_fn("DELETE", path, [s = state_, id](const Seen&) { return s->remove(id); });
}

void BoxApi::file(std::string id, std::string record) {
  {
    // The block releases the state's lock before serve_item takes the FakeBox's. Holding both here
    // would reverse the order used while answering a request and could deadlock.
    std::lock_guard lock(state_->mu);
    state_->items[id] = Json::parse(record);
  }
  serve_item("files", id);
}

void BoxApi::folder(std::string id, std::string record) {
  {
    std::lock_guard lock(state_->mu);
    state_->items[id] = Json::parse(record);
  }
  serve_item("folders", id);
}

void BoxApi::folder_creation() {
  // The fake answers under its own lock, so the new folders' endpoints are
  // set up now; they answer 404 until their folder exists.
  for (std::uint64_t n = 0; n < kCreatedFolders; ++n) serve_item("folders", std::to_string(kFirstCreatedFolder + n));
  box_.script_fn("POST", prefix_ + "/folders", [s = state_](const Seen& seen) {
    Json request = Json::parse(seen.body, nullptr, false);
    if (!request.is_object() || !request.contains("name") || !request.contains("parent")) {
      return box_error(400, "bad_request", "name and parent are required");
    }
    std::lock_guard lock(s->mu);
    // The 17th creation is refused, because no endpoints were set up for id "116".
    if (s->next_folder >= kFirstCreatedFolder + kCreatedFolders) {
      return box_error(507, "insufficient_storage", "Too many folders for the fake");
    }
    const std::string id = std::to_string(s->next_folder++);
    Json item = item_value("folder", id, request["name"].get<std::string>());
    const std::string parent = request["parent"].value("id", std::string());
    item["parent"] = Json{{"type", "folder"}, {"id", parent}, {"name", "folder " + parent}};
    s->items[id] = item;
    return Reply::json(201, item.dump());
  });
}

void BoxApi::versions(std::string id, std::uint64_t count, bool hold_for_file) {
  std::optional<std::pair<std::string, std::string>> hold;
  // The path carries no query, which is how the FakeBox compares it with the requests that have
  // arrived.
  if (hold_for_file) hold.emplace("GET", prefix_ + "/files/" + id);
  box_.script_fn("GET", prefix_ + "/files/" + id + "/versions", [count, hold](const Seen& seen) {
    const std::uint64_t limit = query_number(seen.target, "limit").value_or(100);
    const std::uint64_t offset = query_number(seen.target, "offset").value_or(0);
    // The inner min keeps offset + limit from overflowing on a huge limit. With count 2500, offset
    // 2000 and limit 1000 it takes 500, so end is 2500. An offset at or past the count gives end =
    // offset and an empty page.
    const std::uint64_t end = offset >= count ? offset : std::min(count, offset + std::min(limit, count - offset));
    std::string body;
    {
      platform::json::ObjectWriter page(body);
      page.field("total_count", count);
      {
        // The array writer has its own block so that it is finished before the next field of the
        // page is written.
        platform::json::ArrayWriter entries(page.key("entries"));
        for (std::uint64_t n = offset; n < end; ++n) entries.element() += version_json(n);
      }
      page.field("limit", limit);
      page.field("offset", offset);
      // Declared after `page`, so it is destroyed first and the order object ends inside the page
      // object.
      platform::json::ObjectWriter order(page.key("order"));
      order.field("by", "created_at");
      order.field("direction", "DESC");
    }
    Reply reply = Reply::json(200, std::move(body));
    reply.hold_until = hold;
    return reply;
  });
}

void BoxApi::content(std::string id, std::string bytes, bool redirect) {
  const std::string path = prefix_ + "/files/" + id + "/content";
  Reply data = Reply::text(200, std::move(bytes), "application/octet-stream");
  if (!redirect) {
    box_.script_always("GET", path, std::move(data));
    return;
  }
  const std::string elsewhere = "/content/" + id;
  // The second listener has another port, so the client must follow to a different origin. The
  // FakeBox checks its token on the first listener only, so the bytes are served there without
  // one.
  box_.script_always("GET", path, Reply::redirect(302, box_.base_url(1) + elsewhere));
  box_.script_always("GET", elsewhere, std::move(data), 1);
}

std::optional<std::string> BoxApi::record(std::string_view id) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->items.find(id);
  if (it == state_->items.end()) return std::nullopt;
  return it->second.dump();
}

}  // namespace fake_box
