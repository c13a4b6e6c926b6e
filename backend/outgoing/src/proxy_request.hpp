// ProxySendRequest and DownloadRequest, read and checked: what the transfer
// needs, or a 400 that says which field is wrong.
#pragma once

#include <optional>
#include <string>

#include "headers.hpp"
#include "quillon/outgoing.hpp"

namespace outgoing {

enum class BodyType { None, RawJson, RawText, FormData, Urlencoded, Binary };
enum class HttpVersion { Http11, Http2, Http3 };

struct ProxyRequest {
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  BodyType bodyType = BodyType::None;
  Json auth = Json::object();
  HttpVersion httpVersion = HttpVersion::Http11;
  long timeoutMs = 0;            // 0: none
  double maxResponseSizeMb = 0;  // 0: any size
  double maxDisplaySizeMb = 30;
  bool sslVerification = true;
  bool sendNoCacheHeader = false;
};

Result<ProxyRequest> parseProxyRequest(const Json& json);

}  // namespace outgoing
