// OAuth 1.0 request signing (RFC 5849).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codec.hpp"
#include "quillon/outgoing.hpp"
#include "url.hpp"

namespace quillon::outgoing {

struct OAuth1Credentials {
  std::string consumer_key;
  std::string consumer_secret;
  std::string token;  // may be empty (no oauth_token then)
  std::string token_secret;
  std::string signature_method = "HMAC-SHA1";
};

// Section 3.4.1: method, base URI and the sorted, encoded parameters. The
// query of `url` joins `extra_params` (decoded pairs: oauth_*, form body).
std::string oauth1_base_string(std::string_view method, const Url& url, const std::vector<Pair>& extra_params);

// The oauth_* parameters, oauth_signature last. `body_pairs` are those of a
// form-encoded body, which the signature covers.
Result<std::vector<Pair>> sign_oauth1(const OAuth1Credentials& credentials, std::string_view method, const Url& url,
                                      const std::vector<Pair>& body_pairs, const std::string& timestamp,
                                      const std::string& nonce, bool include_version);

// OAuth name="value", ... with the values encoded.
std::string oauth1_header(const std::vector<Pair>& oauth_params);

}  // namespace quillon::outgoing
