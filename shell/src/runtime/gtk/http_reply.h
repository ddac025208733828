#pragma once
// Finishing a scheme request with a status, headers and a body.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pagewren::runtime::gtk {

struct HttpReply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // the whole header set
  std::vector<std::uint8_t> body;
};

// Main thread only.
void finish_request(WebKitURISchemeRequest* request, HttpReply reply);

}  // namespace pagewren::runtime::gtk
