#include "net/curl_handle.h"

#include <mutex>

namespace marlovent::net {

CurlHandle new_curl_handle() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!ready) return nullptr;
  return CurlHandle(curl_easy_init());
}

}  // namespace marlovent::net
