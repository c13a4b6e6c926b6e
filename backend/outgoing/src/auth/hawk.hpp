// Hawk request authentication: the "hawk.1.header" MAC.
#pragma once

#include <cstdint>
#include <string>

#include "crypto.hpp"

namespace quillon::outgoing {

struct HawkArtifacts {
  std::string id;
  std::string key;
  Digest digest = Digest::Sha256;
  std::int64_t ts = 0;
  std::string nonce;
  std::string method;
  std::string resource;  // path and query
  std::string host;
  long port = 0;
  std::string hash;  // payload hash; empty when not sent
  std::string ext;
  std::string app;
  std::string dlg;
};

std::string hawk_normalized_string(const HawkArtifacts& a);
std::string hawk_mac(const HawkArtifacts& a);  // Base64
std::string hawk_header(const HawkArtifacts& a);

}  // namespace quillon::outgoing
