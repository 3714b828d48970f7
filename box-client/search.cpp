// Box search: the query pairs of a request and the one search operation.
#include "box-client/search.hpp"

#include "box-client/client.hpp"
#include "box-client/operation_support.hpp"
#include "platform/json/write.hpp"
#include "platform/log/log.hpp"

namespace box_client {

namespace {

namespace log = platform::log;
namespace asio = boost::asio;
constexpr std::string_view kTarget = "box_client::client::box_search";

void add_text(platform::url::QueryPairs& out, const char* key, const std::optional<std::string>& value) {
  if (value) out.emplace_back(key, *value);
}

void add_list(platform::url::QueryPairs& out, const char* key, const std::optional<std::vector<std::string>>& list) {
  if (!list || list->empty()) return;
  std::string joined = list->front();
  for (std::size_t i = 1; i < list->size(); ++i) {
    joined.push_back(',');
    joined += (*list)[i];
  }
  out.emplace_back(key, std::move(joined));
}

void add_range(platform::url::QueryPairs& out, const char* key, const std::optional<BoxSearchDateRange>& range) {
  if (!range || (!range->from && !range->to)) return;
  out.emplace_back(key, range->from.value_or("") + "," + range->to.value_or(""));
}

void add_range(platform::url::QueryPairs& out, const char* key, const std::optional<BoxSearchSizeRange>& range) {
  if (!range || (!range->from && !range->to)) return;
  std::string value = range->from ? std::to_string(*range->from) : std::string();
  value.push_back(',');
  if (range->to) value += std::to_string(*range->to);
  out.emplace_back(key, std::move(value));
}

// The filter as one compact object in its fixed key order (not the sorted
// order of an in-memory JSON object).
std::string mdfilters_text(const BoxSearchMetadataFilter& f) {
  namespace json = platform::json;
  std::string out = "{";
  json::write_key(out, "scope");
  json::write_string(out, f.scope);
  out.push_back(',');
  json::write_key(out, "template_key");
  json::write_string(out, f.template_key);
  out.push_back(',');
  json::write_key(out, "filters");
  out.push_back('[');
  for (std::size_t i = 0; i < f.filters.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::dump(out, f.filters[i]);
  }
  out += "]}";
  return out;
}

asio::awaitable<BoxResult<BoxSearchItemsPage>> search_items_op(BoxClient client, BoxSearchRequest request) {
  const std::string query_text = debug_optional(request.query);
  const std::string limit_text = debug_optional(request.limit);
  const std::string offset_text = debug_optional(request.offset);
  log::Span span("search_items", log::Level::Info, kTarget,
                 {log::display("query", query_text), log::display("limit", limit_text),
                  log::display("offset", offset_text)});
  detail::debug_in(span, kTarget, "search items",
                   {log::display("query", query_text), log::display("request.limit", limit_text),
                    log::display("request.offset", offset_text)});
  auto op = detail::record_request<BoxSearchItemsPage>(client, "GET", client.api_base() + "/search",
                                                       request.to_query_pairs(), std::nullopt, span);
  co_return co_await std::move(op);
}

}  // namespace

platform::url::QueryPairs BoxSearchRequest::to_query_pairs() const {
  platform::url::QueryPairs out;
  add_text(out, "query", query);
  add_text(out, "scope", scope);
  add_list(out, "file_extensions", file_extensions);
  add_range(out, "created_at_range", created_at_range);
  add_range(out, "updated_at_range", updated_at_range);
  add_range(out, "size_range", size_range);
  add_list(out, "owner_user_ids", owner_user_ids);
  add_list(out, "recent_updater_user_ids", recent_updater_user_ids);
  add_list(out, "ancestor_folder_ids", ancestor_folder_ids);
  add_list(out, "content_types", content_types);
  add_text(out, "type", type);
  add_text(out, "trash_content", trash_content);
  if (mdfilters) out.emplace_back("mdfilters", mdfilters_text(*mdfilters));
  add_text(out, "sort", sort);
  add_text(out, "direction", direction);
  if (limit) out.emplace_back("limit", std::to_string(*limit));
  if (include_recent_shared_links) {
    out.emplace_back("include_recent_shared_links", *include_recent_shared_links ? "true" : "false");
  }
  add_list(out, "fields", fields);
  if (offset) out.emplace_back("offset", std::to_string(*offset));
  add_list(out, "deleted_user_ids", deleted_user_ids);
  add_range(out, "deleted_at_range", deleted_at_range);
  return out;
}

asio::awaitable<BoxResult<BoxSearchItemsPage>> BoxSearch::search_items(BoxSearchRequest request) const {
  return search_items_op(client_, std::move(request));
}

}  // namespace box_client
