#pragma once

// One libcurl easy handle, owned. Every request gets its own handle, so no
// connection, cookie or credential outlives the request that made it.

#include <curl/curl.h>

#include <memory>

namespace marlovent::net {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// A fresh handle, or null when libcurl cannot start (its global set-up
// runs once per process, on the first call).
CurlHandle new_curl_handle();

}  // namespace marlovent::net
