#include "desktop/webhost/scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "desktop/webhost/asset_table.h"

namespace quarvel::desktop {
namespace {

// The page talks to any server the user picks (ws:// and wss://) and draws
// with canvas and WebGL; nothing else leaves the program's own origin.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self' ws: wss:; worker-src 'self' blob:; object-src 'none'; "
    "base-uri 'self'; frame-ancestors 'self'";

void respond(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body) {
  const gsize size = body.size();
  // WebKit may read the stream after this function has returned, so the body is copied into memory
  // that GBytes owns. An empty body gives a null copy of size 0, which GBytes accepts.
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // A prefix test, so that "text/html; charset=utf-8" gets the policy too.
  if (mime.starts_with("text/html")) soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  // Status, type and headers must be set by now. The unrefs below drop only this function's own
  // references.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Only the host "app" exists; the path comes without its query.
  if (!uri.starts_with("quarvel://app/") && uri != "quarvel://app") {
    respond(request, 404, "text/plain; charset=utf-8", "not found");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = find_asset(path ? path : "/");
  if (!asset) {
    respond(request, 404, "text/plain; charset=utf-8", "not found");
    return;
  }
  respond(request, 200, asset->mime, std::move(asset->bytes));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "quarvel", on_request, nullptr, nullptr);
}

}  // namespace quarvel::desktop
