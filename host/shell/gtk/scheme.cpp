// The asset scheme quillon://localhost/...: answers from the embedded table,
// HTML pages under the completed policy.

#include "shell/gtk/app_impl.h"

#include "shell/asset_protocol.h"
#include "shell/bridge_protocol.h"

#include <libsoup/soup.h>

namespace quillon::shell {
namespace {

// The scheme stays registered with the web context for the whole process;
// it serves the application that exists now.
AppImpl* current_app = nullptr;

void serve(WebKitURISchemeRequest* request, gpointer) {
  AppImpl* app = current_app;
  if (!app) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no application"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetResponse answer = serve_asset(*app->context.assets, path ? path : "/", app->context.config.csp);

  auto* body = new std::string(std::move(answer.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Once a response has headers of its own, the page sees only those: without this one a
  // fetch() of an asset reads no Content-Type.
  soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  if (answer.content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(AppImpl& app) {
  current_app = &app;
  static bool registered = false;  // once per process and web context
  if (registered) return;
  registered = true;
  WebKitWebContext* context = web_context();
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void unregister_asset_scheme(AppImpl& app) {
  if (current_app == &app) current_app = nullptr;
}

}  // namespace quillon::shell
