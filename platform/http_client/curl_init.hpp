// libcurl's process-wide initialisation, shared by every user of libcurl.
#pragma once

namespace platform::http_client {

// Initialises libcurl once for the process; call before any other libcurl use.
void ensure_curl_initialised();

}  // namespace platform::http_client
