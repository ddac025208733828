/*
 * Turns an HttpReply into a WebKit scheme response. The body moves into a heap vector that the
 * GBytes deletes once its last reference drops, a memory stream reads from it, and the status and
 * headers are set before the request is finished.
 */
#include "runtime/gtk/http_reply.h"

#include <libsoup/soup.h>

#include "runtime/gtk/glib_ptr.h"

namespace pagewren::runtime::gtk {

void finish_request(WebKitURISchemeRequest* request, HttpReply reply) {
  // Read before the move, because reply.body is left empty afterwards.
  const auto size = static_cast<gint64>(reply.body.size());
  auto* owned_body = new std::vector<std::uint8_t>(std::move(reply.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      owned_body->data(), owned_body->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned_body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), reply.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace pagewren::runtime::gtk
