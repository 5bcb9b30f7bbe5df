/*
 * Fetches one URL at a time into memory for library downloads. The agent settles its proxy once at
 * construction; each get then checks the stop token, hands file: URLs to the catalogue reader and
 * runs other URLs through a fresh libcurl handle. During the transfer on_data collects bytes up to
 * the limit and on_progress watches the token. The way the transfer ended is then sorted into a
 * body, a cut body, a stop or an error text.
 */
#include "scriptlib/http_client.h"

#include <curl/curl.h>

#include <fmt/format.h>

#include "core/log.h"
#include "core/utf8_lossy.h"
#include "scriptlib/local_catalogue.h"
#include "scriptlib/online_list.h"

namespace quarvel::scriptlib::library {
namespace {

// State shared between get and on_data. The bytes never outgrow the limit, so the subtraction in
// on_data cannot wrap.
struct Body {
  std::string bytes;
  std::size_t limit = 0;
  bool cut = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const size_t n = size * count;
  const size_t room = body->limit - body->bytes.size();
  // With a limit of 10 and a block of 100 bytes, 10 are kept and the body is marked cut. A block
  // that fits exactly is not a cut.
  if (n > room) {
    body->bytes.append(data, room);
    body->cut = true;
    return 0;  // stop reading; what follows is left unread
  }
  body->bytes.append(data, n);
  return n;
}

// Called by libcurl while a transfer runs (also while it connects); a
// non-zero answer ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

void curl_init_once() {
  // A static local is initialised once even when several threads build their first agent together.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

}  // namespace

struct HttpAgent::Impl {
  ResolvedProxy proxy;
  std::stop_token stop;
};

HttpAgent::HttpAgent(const ProxySettings& settings, std::stop_token stop) : impl_(std::make_unique<Impl>()) {
  curl_init_once();
  impl_->proxy = resolve_proxy(settings);
  impl_->stop = std::move(stop);
}

HttpAgent::~HttpAgent() = default;

Result<std::string, std::string> HttpAgent::get(std::string_view url, std::size_t max_bytes) {
  // Tested before the file: branch as well, so a stopped agent reads no catalogue file either.
  if (impl_->stop.stop_requested()) return err(std::string(kDownloadStopped));
  // The shipped catalogue: its own files only, never any other local one.
  if (is_file_url(url)) return read_catalogue_file(url, script_list_url(), max_bytes);
  CURL* curl = curl_easy_init();
  if (!curl) return err(std::string("cannot start an HTTP request"));
  Body body;
  // This must be set before the transfer: the default of 0 would cut the body at its first byte.
  body.limit = max_bytes;
  char error[CURL_ERROR_SIZE] = {};
  // A string_view need not end in a zero byte, which libcurl needs.
  const std::string address(url);
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are limited separately, so a server cannot lead the client on to a file: URL.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRequestSeconds);
  // Keeps libcurl from using signals for its timeouts, which does not suit a threaded process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "quarvel-server");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // Like the body and the stop token, the buffer is handed over by address and must outlive the
  // transfer.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Progress calls are off by default; without this on_progress would not run and a stop would go
  // unnoticed.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &impl_->stop);
  // Our own decision replaces curl's reading of the environment.
  const ResolvedProxy& p = impl_->proxy;
  bool proxied = false;
  if (p.address) {
    if (curl_easy_setopt(curl, CURLOPT_PROXY, p.proxy_url.c_str()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)) == CURLE_OK) {
      proxied = true;
      // Credentials are set apart from the proxy URL, so characters such as "@" or ":" in them
      // need no escaping.
      if (!p.user.empty() || !p.password.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, p.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, p.password.c_str());
      }
      if (p.no_proxy) curl_easy_setopt(curl, CURLOPT_NOPROXY, p.no_proxy->c_str());
    } else {
      log_info("library: unusable proxy: {}", p.display.value_or(""));
    }
  }
  // An empty string turns proxies off, even those named in environment variables. This also covers
  // a proxy that libcurl refused above.
  if (!proxied) curl_easy_setopt(curl, CURLOPT_PROXY, "");

  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // on_data ends an oversized transfer by returning 0, which libcurl reports as a write error;
  // with the cut mark set, the bytes so far are the result.
  if (rc == CURLE_WRITE_ERROR && body.cut) return std::move(body.bytes);
  if (rc == CURLE_ABORTED_BY_CALLBACK) return err(std::string(kDownloadStopped));
  if (rc != CURLE_OK) {
    // libcurl does not fill the buffer for every failure, so its general text for the code stands
    // in.
    std::string why = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    return err(mask_proxy_password(why));
  }
  // libcurl counts a completed 404 as success, so the status needs its own check.
  if (status >= 400) return err(fmt::format("{}: status code {}", address, status));
  return std::move(body.bytes);
}

Result<std::string, std::string> http_get(HttpAgent& agent, std::string_view url) { return agent.get(url); }

Result<std::string, std::string> http_get_text(std::string_view url, const ProxySettings& proxy,
                                               std::stop_token stop) {
  // The agent lives for this single request, so the proxy is resolved anew on each call.
  HttpAgent agent(proxy, std::move(stop));
  auto body = agent.get(url);
  if (!body) return err(body.error());
  return utf8_lossy(*body);
}

}  // namespace quarvel::scriptlib::library
