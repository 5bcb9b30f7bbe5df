/*
 * Wraps a report in a JSON chat message and posts it with libcurl, turning every failure into a
 * short error text. The public entry point only supplies the configured address; the function
 * taking an address does the work, so tests can aim it elsewhere. Each call uses its own curl
 * handle, freed on every return path, while libcurl's global set-up is shared and done once.
 */
#include "app/report_sender.h"

#include <mutex>

#include <curl/curl.h>

#include "app/server_replies.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/text.h"
#include "json/writer.h"

namespace quarvel::app {
namespace {

// The reply body is not needed, but without a callback libcurl would write it to stdout. Returning
// fewer bytes than were offered would abort the transfer.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// call_once covers reports sent from several threads at the same time.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The header list must live as long as the transfer, because libcurl keeps only the pointer; that
// is why it sits beside the handle.
struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  ~Easy() {
    curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
};

}  // namespace

std::string report_body(std::string_view report) {
  std::string out = "{\"text\":";
  json::write_string(out, "```\n" + std::string(report) + "\n```");
  out += "}";
  return out;
}

Result<void, std::string> send_report(std::string_view report, const ProxySettings& proxy) {
  return send_report_to(crash_webhook_address(), report, proxy);
}

Result<void, std::string> send_report_to(std::string_view address_in, std::string_view report,
                                         const ProxySettings& proxy) {
  const std::string address(trim(address_in));
  if (address.empty()) return err(std::string("this build has no address to send a report to"));
  global_init();
  Easy e;
  if (!e.h) return err(std::string("the HTTP client could not be started"));
  // CURLOPT_POSTFIELDS does not copy its data, so this string has to stay alive and unchanged
  // until the transfer ends.
  const std::string body = report_body(report);
  curl_easy_setopt(e.h, CURLOPT_URL, address.c_str());
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a threaded server.
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e.h, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e.h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e.h, CURLOPT_MAXREDIRS, 5L);
  // By default a 301, 302 or 303 redirect turns the POST into a GET, which would lose the report.
  curl_easy_setopt(e.h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  e.headers = curl_slist_append(e.headers, "Content-Type: application/json; charset=UTF-8");
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, &discard);

  const ResolvedProxy resolved = resolve_proxy(proxy);
  std::string proxy_address = resolved.effective.value_or("");
  if (!proxy_address.empty()) {
    CURLcode rc = curl_easy_setopt(e.h, CURLOPT_PROXY, proxy_address.c_str());
    if (rc == CURLE_OK && proxy.mode == ProxyMode::manual && !proxy.user.empty()) {
      curl_easy_setopt(e.h, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
      curl_easy_setopt(e.h, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
    }
    if (rc != CURLE_OK) {
      log_line(false, std::string("report: unusable proxy: ") + curl_easy_strerror(rc));
      curl_easy_setopt(e.h, CURLOPT_PROXY, "");
    }
  } else {
    curl_easy_setopt(e.h, CURLOPT_PROXY, "");  // no proxy from the environment either
  }

  // curl_easy_strerror's texts are generic: unlike the error buffer they
  // never carry the host or the address.
  const CURLcode rc = curl_easy_perform(e.h);
  if (rc != CURLE_OK) return err(std::string(curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error still counts as a completed transfer for curl_easy_perform, so the status is
  // tested here: 204 succeeds, 500 gives "status code 500".
  if (status >= 400) return err("status code " + std::to_string(status));
  return {};
}

}  // namespace quarvel::app
