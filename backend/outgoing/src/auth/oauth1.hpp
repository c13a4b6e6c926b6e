// OAuth 1.0 request signing (RFC 5849).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codec.hpp"
#include "quillon/outgoing.hpp"
#include "url.hpp"

namespace outgoing {

struct OAuth1Credentials {
  std::string consumerKey;
  std::string consumerSecret;
  std::string token;  // may be empty (no oauth_token then)
  std::string tokenSecret;
  std::string signatureMethod = "HMAC-SHA1";
};

// Section 3.4.1: method, base URI and the sorted, encoded parameters. The
// query of `url` joins `extraParams` (decoded pairs: oauth_*, form body).
std::string oauth1BaseString(std::string_view method, const Url& url, const std::vector<Pair>& extraParams);

// The oauth_* parameters, oauth_signature last. `bodyPairs` are those of a
// form-encoded body, which the signature covers.
Result<std::vector<Pair>> signOAuth1(const OAuth1Credentials& credentials, std::string_view method, const Url& url,
                                     const std::vector<Pair>& bodyPairs, const std::string& timestamp,
                                     const std::string& nonce, bool includeVersion);

// OAuth name="value", ... with the values encoded.
std::string oauth1Header(const std::vector<Pair>& oauthParams);

}  // namespace outgoing
