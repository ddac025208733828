/*
 * Connects the two custom schemes to the app. Asset requests are answered from the asset table
 * with its status, media type and, when given, a Content-Security-Policy header. Bridge requests
 * are handed to receive_bridge_call. Both schemes are marked secure and CORS-enabled in the
 * context's security manager.
 */
#include "runtime/gtk/schemes.h"

#include <libsoup/soup.h>

#include "assets/asset_table.h"
#include "runtime/gtk/bridge_call.h"
#include "runtime/gtk/glib_ptr.h"
#include "runtime/gtk/gtk_app.h"
#include "runtime/gtk/http_reply.h"

namespace pagewren::runtime::gtk {
namespace {


// Answers 404 with an empty body when the host is not the app origin or there is no asset table.
void serve_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  const AppContext& context = app.context();
  // Only the app's own origin is served; another host under the scheme
  // would be another origin with the same pages.
  if (origin_of(webkit_uri_scheme_request_get_uri(request)) != context.app_origin ||
      !context.assets) {
    finish_request(request, {404, {{"Content-Type", "text/plain"}}, {}});
    return;
  }
  AssetResponse asset =
      serve_asset(*context.assets, context.content_security_policy,
                  webkit_uri_scheme_request_get_path(request));
  // The asset's status and media type are passed through unchanged.
  HttpReply reply{static_cast<unsigned>(asset.status), {{"Content-Type", asset.media_type}},
                  std::move(asset.body)};
  if (asset.content_security_policy) {
    reply.headers.emplace_back("Content-Security-Policy", *asset.content_security_policy);
  }
  finish_request(request, std::move(reply));
}

void serve_bridge_request(WebKitURISchemeRequest* request, gpointer data) {
  receive_bridge_call(*static_cast<GtkApp*>(data), request);
}

}  // namespace


void register_schemes(WebKitWebContext* context, GtkApp& app) {
  // The app is passed with no destroy notify, so it must outlive the context that calls these
  // handlers.
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve_asset_request, &app, nullptr);
  webkit_web_context_register_uri_scheme(context, kBridgeScheme, serve_bridge_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Both schemes get the same two security flags.
  for (const char* scheme : {kAssetScheme, kBridgeScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace pagewren::runtime::gtk
