// fetch_token() against a small token endpoint of the tests' own
// (peers/token_peer.py): no packaged peer speaks RFC 6749.
#include <gtest/gtest.h>

#include "peers.hpp"

namespace quillon::outgoing {
namespace {

// Started on first use and shared by every test in this file.
const peers::Peer& token_server() {
  static const peers::Peer peer = peers::start_python_peer("token_peer.py");
  return peer;
}

// The peer's /token is filled in only when tokenUrl is absent, so rows that set their own URL keep
// it.
Result<Json> fetch(Json request) {
  if (!request.contains("tokenUrl")) request["tokenUrl"] = token_server().base() + "/token";
  CancelFlag cancel;
  return fetch_token(request, SendOptions{}, cancel);
}

// The peer's token strings read as grant, client authentication and scope. Here the confidential
// client is expected to authenticate with Basic and to have its scope echoed.
TEST(Token, ClientCredentialsWithBasicClientAuthentication) {
  auto answer = fetch({{"clientId", "confidential"},
                       {"clientSecret", "s3cret"},
                       {"scope", "read write"},
                       {"grantType", "client_credentials"}});
  ASSERT_TRUE(answer) << answer.error().detail;
  EXPECT_EQ(
      answer->dump(),
      R"({"accessToken":"client_credentials-basic-read write","refreshToken":"r-client_credentials-basic-read write","expiresIn":3600})");
}

// An empty secret makes the client public, so the expected token shows "body" client
// authentication.
TEST(Token, PublicClientSendsItsIdInTheBody) {
  auto answer = fetch({{"clientId", "public"}, {"clientSecret", ""}, {"scope", ""}});
  ASSERT_TRUE(answer) << answer.error().detail;
  EXPECT_EQ(answer->value("accessToken", ""), "client_credentials-body-");
}

TEST(Token, PasswordGrant) {
  auto answer = fetch({{"clientId", "confidential"},
                       {"clientSecret", "s3cret"},
                       {"grantType", "password"},
                       {"username", "alice"},
                       {"userPassword", "wonder land"}});
  ASSERT_TRUE(answer) << answer.error().detail;
  EXPECT_EQ(answer->value("accessToken", ""), "password-basic-");
}

// /token-form answers form-encoded with the expiry as text, and the answer must carry it as the
// number 120.
TEST(Token, FormEncodedAnswerWithTextExpiry) {
  Json request{{"clientId", "public"}};
  request["tokenUrl"] = token_server().base() + "/token-form";
  auto answer = fetch(request);
  ASSERT_TRUE(answer) << answer.error().detail;
  EXPECT_EQ(answer->dump(), R"({"accessToken":"client_credentials-body-","expiresIn":120})");
}

// Unlike the request tests' rows, `request` here is the whole token request, with tokenUrl filled
// in by fetch when absent.
struct Refusal {
  const char* name;
  Json request;
  int status;
  const char* detail_part;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class TokenRefusals : public ::testing::TestWithParam<Refusal> {};

// Besides status and detail, every row checks that neither test secret appears in the error
// detail.
TEST_P(TokenRefusals, BecomeErrorBodies) {
  const auto& r = GetParam();
  auto answer = fetch(r.request);
  ASSERT_FALSE(answer) << answer->dump();
  EXPECT_EQ(answer.error().http_status, r.status);
  EXPECT_NE(answer.error().detail.find(r.detail_part), std::string::npos) << answer.error().detail;
  for (const char* secret : {"wrong-secret", "bad-password"}) {
    EXPECT_EQ(answer.error().detail.find(secret), std::string::npos);
  }
}

// Answers from the peer that refuse credentials, and an unreachable port, give 502. Input refused
// before sending gives 400.
INSTANTIATE_TEST_SUITE_P(Cases, TokenRefusals,
                         ::testing::Values(Refusal{"WrongClientSecret",
                                                   {{"clientId", "confidential"}, {"clientSecret", "wrong-secret"}},
                                                   502,
                                                   "401: invalid_client (Client authentication failed)"},
                                           Refusal{"WrongUserPassword",
                                                   {{"clientId", "confidential"},
                                                    {"clientSecret", "s3cret"},
                                                    {"grantType", "password"},
                                                    {"username", "alice"},
                                                    {"userPassword", "bad-password"}},
                                                   502,
                                                   "invalid_grant (Bad user credentials)"},
                                           Refusal{"AuthorizationCode",
                                                   {{"clientId", "public"}, {"grantType", "authorization_code"}},
                                                   400,
                                                   "interactive sign-in"},
                                           Refusal{"FileUrl",
                                                   {{"clientId", "public"}, {"tokenUrl", "file:///etc/passwd"}},
                                                   400,
                                                   "Only http and https"},
                                           Refusal{"Unreachable",
                                                   {{"clientId", "public"}, {"tokenUrl", "http://127.0.0.1:9/token"}},
                                                   502,
                                                   "Could not connect"},
                                           Refusal{"MissingClientId", {{"clientId", ""}}, 400, "client ID"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::outgoing
