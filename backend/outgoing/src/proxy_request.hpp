// ProxySendRequest and DownloadRequest, read and checked: what the transfer
// needs, or a 400 that says which field is wrong.
#pragma once

#include <optional>
#include <string>

#include "headers.hpp"
#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

enum class BodyType { None, RawJson, RawText, FormData, Urlencoded, Binary };
enum class HttpVersion { Http11, Http2, Http3 };

struct ProxyRequest {
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  BodyType body_type = BodyType::None;
  Json auth = Json::object();
  HttpVersion http_version = HttpVersion::Http11;
  long timeout_ms = 0;              // 0: none
  double max_response_size_mb = 0;  // 0: any size
  double max_display_size_mb = 30;
  bool ssl_verification = true;
  bool send_no_cache_header = false;
};

Result<ProxyRequest> parse_proxy_request(const Json& json);

}  // namespace quillon::outgoing
