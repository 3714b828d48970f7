/*
 * Extracts the name conflict from a failed upload's error, giving up with an empty result as soon
 * as one step finds nothing.
 */
#include "box-client/upload.hpp"
#include "nima-server/records/box_replies.hpp"

namespace nima_server::records::box_integration {

namespace {
constexpr std::string_view kNameInUse = "item_name_in_use";
}  // namespace

std::optional<BoxUploadConflict> BoxUploadConflict::from_upload_error(const box_client::BoxClientError& error) {
  const auto* api = error.api();
  if (api == nullptr) return std::nullopt;
  const nlohmann::json* context_info = api->error.extra.find("context_info");
  if (context_info == nullptr) return std::nullopt;
  auto conflict = box_client::conflict_in(*context_info);
  if (!conflict) return std::nullopt;
  // The id and hash are moved out of the local `conflict`, while the code is copied because
  // `error` is const. The explicit `std::string` is needed since a string view doesn't convert
  // implicitly.
  return BoxUploadConflict{std::move(conflict->id), std::move(conflict->sha1),
                           api->code ? *api->code : std::string(kNameInUse)};
}

}  // namespace nima_server::records::box_integration
