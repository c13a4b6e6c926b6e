// What send() refuses before anything goes on the wire, and how bodies are
// built from their sent encodings.
#include <gtest/gtest.h>

#include "body.hpp"
#include "peers.hpp"
#include "prepare.hpp"
#include "token.hpp"

namespace quillon::outgoing {
namespace {

// One row of the refusal table. `changes` overrides top-level keys of the baseline GET, `status`
// is the HTTP status the error must carry, and `detail_part` is a substring the error detail must
// contain, so the wording around it can change without breaking the case.
struct Refusal {
  const char* name;
  Json changes;
  int status;
  const char* detail_part;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// Parameterised over Refusal. The generator lambda at the end of the instantiation turns each
// row's `name` into its own test name.
class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, AnswerWithoutSending) {
  const auto& r = GetParam();
  // Port 9 (discard) on loopback: a request that got out would fail as 502.
  Json request = peers::proxy_request("GET", "http://127.0.0.1:9/");
  // Each key in `changes` replaces the baseline's value whole, so a "headers" or "auth" change is
  // a complete object and is not merged with anything already there.
  for (const auto& [k, v] : r.changes.items()) request[k] = v;
  SendOptions options;
  // A 64-byte cap keeps the 413 cases small: 65 raw characters, or 88 Base64 characters that
  // decode to 66 bytes, each lands just over it.
  options.limits.max_request_body_bytes = 64;
  CancelFlag cancel;
  auto result = send(request, options, cancel);
  // The answer is dumped only when send unexpectedly succeeds, the only case where dereferencing
  // the result is valid.
  ASSERT_FALSE(result) << result->dump();
  EXPECT_EQ(result.error().http_status, r.status);
  EXPECT_NE(result.error().detail.find(r.detail_part), std::string::npos) << result.error().detail;
}

// Each row changes one field, so only one check can fire. A row whose request reached the network
// would come back as 502 instead of its 400 or 413. The NUL case builds its string with an
// explicit length of 3, because a plain literal would end at the embedded NUL.
INSTANTIATE_TEST_SUITE_P(
    Input, Refusals,
    ::testing::Values(
        Refusal{"FileUrl", {{"url", "file:///etc/passwd"}}, 400, "Only http and https"},
        Refusal{"FtpUrl", {{"url", "ftp://127.0.0.1/x"}}, 400, "Only http and https"},
        Refusal{"GopherUrl", {{"url", "gopher://127.0.0.1:9/"}}, 400, "Only http and https"},
        Refusal{"NoScheme", {{"url", "127.0.0.1:9/x"}}, 400, "Only http and https"},
        Refusal{"NoHost", {{"url", "http://:80/x"}}, 400, "URL"},
        Refusal{"UrlWithLineBreak", {{"url", "http://127.0.0.1:9/\r\nX: y"}}, 400, "line break"},
        Refusal{"MissingUrl", {{"url", ""}}, 400, "\"url\""}, Refusal{"BadMethod", {{"method", "GE T"}}, 400, "method"},
        Refusal{
            "HeaderNameWithSpace", {{"headers", {{"Bad Name", "x"}}}}, 400, "\"Bad Name\" is not a valid header name"},
        Refusal{"HeaderNameWithColon", {{"headers", {{"X:Y", "x"}}}}, 400, "not a valid header name"},
        Refusal{"HeaderNameWithNewline", {{"headers", {{"X\nY", "x"}}}}, 400, "not a valid header name"},
        Refusal{"HeaderValueWithCrLf", {{"headers", {{"X-A", "1\r\nInjected: yes"}}}}, 400, "line break"},
        Refusal{"HeaderValueWithNul", {{"headers", {{"X-A", std::string("a\0b", 3)}}}}, 400, "NUL"},
        Refusal{"HeaderValueNotText", {{"headers", {{"X-A", 1}}}}, 400, "must be a string"},
        Refusal{"HeadersNotObject", {{"headers", Json::array()}}, 400, "\"headers\""},
        Refusal{"UnknownBodyType", {{"bodyType", "xml"}, {"body", "<a/>"}}, 400, "body type"},
        Refusal{"UnknownHttpVersion", {{"httpVersion", "HTTP/0.9"}}, 400, "HTTP version"},
        Refusal{"TimeoutNotNumber", {{"timeoutMs", "soon"}}, 400, "\"timeoutMs\""},
        Refusal{"BinaryNotDataUrl", {{"bodyType", "binary"}, {"body", "/etc/passwd"}}, 400, "data URL"},
        Refusal{"FormDataNotList", {{"bodyType", "form-data"}, {"body", "{}"}}, 400, "form-data"},
        Refusal{"FormFileNotDataUrl",
                {{"bodyType", "form-data"}, {"body", R"([{"key":"f","value":"file:///etc/passwd","type":"file"}])"}},
                400,
                "\"f\" is not a data URL"},
        Refusal{"RawBodyTooLarge", {{"bodyType", "raw-text"}, {"body", std::string(65, 'x')}}, 413, "larger than"},
        Refusal{"BinaryTooLarge",
                {{"bodyType", "binary"}, {"body", "data:;base64," + std::string(88, 'A')}},
                413,
                "larger than"},
        Refusal{"JwtPayloadNotObject",
                {{"auth", {{"type", "jwt"}, {"secret", "s"}, {"payload", "[1,2]"}}}},
                400,
                "JWT payload is not a JSON object"},
        Refusal{"JwtPayloadNotJson",
                {{"auth", {{"type", "jwt"}, {"secret", "s"}, {"payload", "{sub:1"}}}},
                400,
                "JWT payload is not a JSON object"},
        Refusal{"JwtSecretNotBase64",
                {{"auth", {{"type", "jwt"}, {"secret", "%%"}, {"secretEncoding", "base64"}, {"payload", "{}"}}}},
                400,
                "Base64"},
        Refusal{"JwtUnknownAlgorithm",
                {{"auth", {{"type", "jwt"}, {"algorithm", "RS256"}, {"payload", "{}"}}}},
                400,
                "RS256"},
        Refusal{"ApiKeyNameNotToken",
                {{"auth", {{"type", "apikey"}, {"key", "X Key"}, {"value", "v"}}}},
                400,
                "API key name"},
        Refusal{"ApiKeyValueWithNewline",
                {{"auth", {{"type", "apikey"}, {"key", "X-Key"}, {"value", "v\r\nX-Evil: 1"}}}},
                400,
                "line break"},
        Refusal{"HawkExtWithNewline",
                {{"auth", {{"type", "hawk"}, {"hawkId", "i"}, {"hawkKey", "k"}, {"app", "a\nb"}}}},
                400,
                "line break"},
        Refusal{"OAuth1UnknownMethod",
                {{"auth", {{"type", "oauth1"}, {"consumerKey", "k"}, {"signatureMethod", "RSA-SHA1"}}}},
                400,
                "RSA-SHA1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The apikey value ends in a newline, so send must refuse it. The test then requires that the
// refusal's detail does not echo the value back.
TEST(Refusals, SecretsStayOutOfTheDetail) {
  Json request = peers::proxy_request("GET", "http://127.0.0.1:9/");
  request["auth"] = {{"type", "apikey"}, {"key", "X-Key"}, {"value", "top-secret\n"}};
  CancelFlag cancel;
  auto result = send(request, SendOptions{}, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail.find("top-secret"), std::string::npos);
}

// Builds a POST to example.com with `changes` applied, then runs only parsing and preparation, so
// body and header shaping can be checked without any network. A parse error is returned unchanged.
Result<PreparedRequest> prepared(const Json& changes) {
  Json request = peers::proxy_request("POST", "http://example.com/");
  for (const auto& [k, v] : changes.items()) request[k] = v;
  auto parsed = parse_proxy_request(request);
  if (!parsed) return std::unexpected(parsed.error());
  return prepare_request(*parsed, SendOptions{});
}

std::string header(const PreparedRequest& p, const char* name) {
  const Header* h = find_header(p.headers, name);
  return h ? h->value : "<none>";
}

// Each case pairs body settings with the Content-Type the prepared request must carry. For raw and
// urlencoded bodies the type comes from the body type. For binary it is the data URL's media type,
// or application/octet-stream when that is empty. A Content-Type the user gave wins. A raw-json
// type with no body, or type "none" even with body text, adds no header.
TEST(Bodies, DefaultContentTypeOnlyWhenNoneGiven) {
  struct Case {
    Json changes;
    const char* content_type;
  };
  const Case cases[] = {
      {{{"bodyType", "raw-json"}, {"body", "{}"}}, "application/json"},
      {{{"bodyType", "raw-text"}, {"body", "hi"}}, "text/plain"},
      {{{"bodyType", "urlencoded"}, {"body", R"([{"key":"a","value":"1"}])"}}, "application/x-www-form-urlencoded"},
      {{{"bodyType", "binary"}, {"body", "data:image/png;base64,iVBORw0K"}}, "image/png"},
      {{{"bodyType", "binary"}, {"body", "data:;base64,iVBORw0K"}}, "application/octet-stream"},
      {{{"bodyType", "raw-json"}, {"body", "{}"}, {"headers", {{"content-type", "application/problem+json"}}}},
       "application/problem+json"},
      {{{"bodyType", "raw-json"}}, "<none>"},
      {{{"bodyType", "none"}, {"body", "ignored"}}, "<none>"},
  };
  // The changes are dumped on failure to identify the row. ASSERT stops the test on a parse
  // failure, while an EXPECT mismatch lets the remaining rows run.
  for (const auto& c : cases) {
    auto p = prepared(c.changes);
    ASSERT_TRUE(p) << c.changes.dump();
    EXPECT_EQ(header(*p, "Content-Type"), c.content_type) << c.changes.dump();
  }
}

// Traced: key "a b" becomes "a+b", and value "1&2=3" becomes "1%262%3D3", since a raw & or = would
// split pairs. "é" is UTF-8 C3 A9, giving "%C3%A9", and "+" becomes "%2B" so it is not read back
// as a space.
TEST(Bodies, EncodingsDecodeToWireBytes) {
  auto urlencoded =
      prepared({{"bodyType", "urlencoded"}, {"body", R"([{"key":"a b","value":"1&2=3"},{"key":"c","value":"é+"}])"}});
  ASSERT_TRUE(urlencoded);
  EXPECT_EQ(urlencoded->body.bytes, "a+b=1%262%3D3&c=%C3%A9%2B");

  // "AAEC/w==" decodes to the bytes 00 01 02 FF. The expected string is built with length 4
  // because a literal with a leading NUL would otherwise be empty.
  auto binary = prepared({{"bodyType", "binary"}, {"body", "data:application/octet-stream;base64,AAEC/w=="}});
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->body.bytes, std::string("\x00\x01\x02\xFF", 4));

  // A text part and a file part. The file's Base64 "YSxi" decodes to "a,b", its media type is
  // taken from the data URL, and fileName is carried as given.
  auto form =
      prepared({{"bodyType", "form-data"},
                {"body", R"([{"key":"t","value":"text","type":"text"},)"
                         R"({"key":"f","value":"data:text/csv;base64,YSxi","type":"file","fileName":"x.csv"}])"}});
  ASSERT_TRUE(form);
  ASSERT_EQ(form->body.parts.size(), 2u);
  EXPECT_FALSE(form->body.parts[0].is_file);
  EXPECT_EQ(form->body.parts[1].data, "a,b");
  EXPECT_EQ(form->body.parts[1].file_name, "x.csv");
  EXPECT_EQ(form->body.parts[1].media_type, "text/csv");
}

// With HEAD, the body plan is None even though body text was given. In the POST case, a
// Content-Length the user typed (99, against a 3-byte body) is left out of the prepared headers.
TEST(Bodies, HeadSendsNoBodyAndTypedLengthIsDropped) {
  auto head = prepared({{"method", "HEAD"}, {"bodyType", "raw-text"}, {"body", "x"}});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->body.kind, BodyPlan::Kind::None);
  auto post = prepared({{"bodyType", "raw-text"}, {"body", "abc"}, {"headers", {{"Content-Length", "99"}}}});
  ASSERT_TRUE(post);
  EXPECT_EQ(header(*post, "Content-Length"), "<none>");
}

// Cache-Control: no-cache is added only when sendNoCacheHeader is true and no cache-control header
// was given. A given header keeps its own value.
TEST(Bodies, NoCacheHeaderOnlyWhenAskedAndNotTyped) {
  auto on = prepared({{"sendNoCacheHeader", true}});
  ASSERT_TRUE(on);
  EXPECT_EQ(header(*on, "Cache-Control"), "no-cache");
  auto typed = prepared({{"sendNoCacheHeader", true}, {"headers", {{"cache-control", "max-age=5"}}}});
  ASSERT_TRUE(typed);
  EXPECT_EQ(header(*typed, "Cache-Control"), "max-age=5");
  auto off = prepared({{"sendNoCacheHeader", false}});
  ASSERT_TRUE(off);
  EXPECT_EQ(header(*off, "Cache-Control"), "<none>");
}

// The password grant's form is laid out as grant_type, username, password, scope, in that order,
// with spaces written as "+". Client ID and secret are each form-encoded first ("id:1" becomes
// "id%3A1", "s&t" becomes "s%26t"), then joined by ":" and Base64-encoded.
TEST(TokenRequests, GrantsAndClientAuthentication) {
  auto parsed = parse_token_request({{"tokenUrl", "http://h/token"},
                                     {"clientId", "id:1"},
                                     {"clientSecret", "s&t"},
                                     {"scope", "read write"},
                                     {"grantType", "password"},
                                     {"username", "u"},
                                     {"userPassword", "p w"}});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(form_encode_pairs(token_form(*parsed)), "grant_type=password&username=u&password=p+w&scope=read+write");
  // RFC 6749 2.3.1: form-encoded, then Base64.
  EXPECT_EQ(client_basic_credentials(*parsed), base64_encode("id%3A1:s%26t"));

  // With no secret and no grantType, the grant defaults to client_credentials and client_id goes
  // in the form body.
  auto public_client = parse_token_request({{"tokenUrl", "http://h/token"}, {"clientId", "pub"}});
  ASSERT_TRUE(public_client);
  EXPECT_EQ(form_encode_pairs(token_form(*public_client)), "grant_type=client_credentials&client_id=pub");

  // authorization_code is refused with 400. An empty tokenUrl, or a missing clientId, also fails
  // parsing.
  auto code = parse_token_request({{"tokenUrl", "http://h/t"}, {"clientId", "c"}, {"grantType", "authorization_code"}});
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().http_status, 400);
  EXPECT_NE(code.error().detail.find("interactive sign-in"), std::string::npos);
  EXPECT_FALSE(parse_token_request({{"tokenUrl", ""}, {"clientId", "c"}}));
  EXPECT_FALSE(parse_token_request({{"tokenUrl", "http://h/t"}}));
}

// A JSON answer is reduced to camelCase fields, and token_type is not carried over. A form-encoded
// answer is decoded too: "a%2Bb" becomes "a+b", and the text "60" becomes the number 60.
TEST(TokenRequests, AnswersAndErrors) {
  auto ok = read_token_answer(200, "application/json",
                              R"({"access_token":"a","refresh_token":"r","expires_in":3600,"token_type":"Bearer"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->dump(), R"({"accessToken":"a","refreshToken":"r","expiresIn":3600})");
  auto form = read_token_answer(200, "application/x-www-form-urlencoded", "access_token=a%2Bb&expires_in=60");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->dump(), R"({"accessToken":"a+b","expiresIn":60})");

  // A non-2xx answer becomes a detail of the form "The token server answered <status>: <error>
  // (<description>).". A 200 answer without access_token is refused as well.
  auto refused = read_token_answer(401, "application/json",
                                   R"({"error":"invalid_client","error_description":"Client authentication failed"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "The token server answered 401: invalid_client (Client authentication failed).");
  auto empty = read_token_answer(200, "text/html", "<html>");
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().detail.find("without an access token"), std::string::npos);
}

// An expiry past what a number can hold names the field, not a missing token.
TEST(TokenRequests, ExpiryOutOfRangeNamesTheField) {
  // Three spellings of the expiry. 1e400 is beyond a double's range, 1e300 fits a double yet must
  // still be refused, and the quoted form goes through the text path. Each must fail as 502 and
  // name "expires_in".
  for (const char* expiry : {"1e400", "1e300", R"("1e400")"}) {
    auto answer =
        read_token_answer(200, "application/json", std::string(R"({"access_token":"a","expires_in":)") + expiry + "}");
    ASSERT_FALSE(answer) << expiry << ": " << answer->dump();
    EXPECT_EQ(answer.error().http_status, 502);
    EXPECT_NE(answer.error().detail.find("too large to represent in \"expires_in\""), std::string::npos)
        << expiry << ": " << answer.error().detail;
  }
}

}  // namespace
}  // namespace quillon::outgoing
