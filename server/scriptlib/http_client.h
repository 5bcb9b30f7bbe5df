// The HTTP client of library downloads: http and https (redirects
// included), and file: for the files of the shipped catalogue only, TLS verification on, 15 seconds per request, bodies cut at
// 16 MiB, the proxy from resolve_proxy with its credentials kept apart. A
// request stops soon after its agent's stop token is raised.
#pragma once

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result.h"
#include "scriptlib/proxy.h"

namespace quarvel::scriptlib::library {

inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
inline constexpr long kRequestSeconds = 15;

class HttpAgent {
 public:
  explicit HttpAgent(const ProxySettings& proxy, std::stop_token stop = {});
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // The body, or the client's error text (without any proxy password).
  Result<std::string, std::string> get(std::string_view url, std::size_t max_bytes = kMaxBodyBytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Result<std::string, std::string> http_get(HttpAgent& agent, std::string_view url);
Result<std::string, std::string> http_get_text(std::string_view url, const ProxySettings& proxy,
                                               std::stop_token stop = {});

// The error text of a request its stop token ended.
inline constexpr std::string_view kDownloadStopped = "download stopped";

}  // namespace quarvel::scriptlib::library
