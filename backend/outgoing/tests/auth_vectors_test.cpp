// Published test vectors for the signing schemes, with a fixed clock and
// nonce. Digest is libcurl's own and is checked against httpbin instead
// (httpbin_test.cpp).
#include <gtest/gtest.h>

#include "auth/auth.hpp"
#include "auth/hawk.hpp"
#include "auth/jwt.hpp"
#include "auth/oauth1.hpp"
#include "codec.hpp"
#include "peers.hpp"
#include "prepare.hpp"

namespace quillon::outgoing {
namespace {

// The Authorization header (or URL) that prepare_request produces for one
// request with a fixed clock and nonce.
struct Signed {
  // Empty when prepare_request set no Authorization header.
  std::string authorization;
  // The prepared URL's normalised text; placements that use the query show up here.
  std::string url;
};

// Runs one request through parse_proxy_request and prepare_request with the clock fixed to seconds
// and the nonce source fixed to nonce, so signatures that depend on time and nonce repeat exactly.
// A failed preparation records a test failure and returns both fields empty.
Signed sign(const Json& auth, const std::string& method, const std::string& url, std::int64_t seconds,
            const std::string& nonce, const Json& extra = Json::object()) {
  Json request = peers::proxy_request(method, url);
  request["auth"] = auth;
  // Each member of extra replaces any member of the same name already in the request, such as body
  // or bodyType.
  for (const auto& [k, v] : extra.items()) request[k] = v;
  peers::FixedClock clock(seconds);
  peers::FixedNonce nonces(nonce);
  SendOptions options;
  // The clock and nonce source live in this frame and options only points at them. They stay valid
  // because prepare_request runs before the return.
  options.clock = &clock;
  options.nonces = &nonces;
  auto parsed = parse_proxy_request(request);
  // EXPECT is used here because gtest's fatal ASSERT macros work only in functions that return
  // void.
  EXPECT_TRUE(parsed.has_value());
  auto prepared = prepare_request(*parsed, options);
  EXPECT_TRUE(prepared.has_value()) << (prepared ? "" : prepared.error().detail);
  if (!prepared) return {};
  const Header* h = find_header(prepared->headers, "Authorization");
  // A missing header becomes an empty string, which cases that expect no Authorization header
  // compare against.
  return {h ? h->value : "", prepared->url.text};
}

// One published case: auth JSON and request go in, and the exact Authorization value is expected
// out. seconds and nonce feed the fixed clock and nonce.
struct Vector {
  const char* name;
  Json auth;
  const char* method;
  const char* url;
  std::int64_t seconds;
  const char* nonce;
  const char* expected_authorization;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Vector& c, std::ostream* os) { *os << c.name; }

class SchemeVectors : public ::testing::TestWithParam<Vector> {};

// The whole header string is compared, so parameter order, quoting and escaping all count, not
// only the signature.
TEST_P(SchemeVectors, AuthorizationHeaderMatchesPublishedValue) {
  const Vector& v = GetParam();
  EXPECT_EQ(sign(v.auth, v.method, v.url, v.seconds, v.nonce).authorization, v.expected_authorization);
}

// Cases with 0 seconds and an empty nonce are schemes that use neither. The JWT cases show
// headerPrefix at work: "JWT" is used as given, an empty prefix sends the bare token, and an
// absent one gives "Bearer". Empty app and dlg leave those out of the Hawk header; set ones follow
// mac. PLAINTEXT without addTo still lands in the header.
const Vector kVectors[] = {
    // RFC 7617 section 2, and its UTF-8 example (section 2.1).
    {"BasicRfc7617",
     {{"type", "basic"}, {"username", "Aladdin"}, {"password", "open sesame"}},
     "GET",
     "http://example.com/",
     0,
     "",
     "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
    {"BasicUtf8",
     {{"type", "basic"}, {"username", "test"}, {"password", "123\xC2\xA3"}},
     "GET",
     "http://example.com/",
     0,
     "",
     "Basic dGVzdDoxMjPCow=="},
    {"Bearer", {{"type", "bearer"}, {"token", "abc.def"}}, "GET", "http://example.com/", 0, "", "Bearer abc.def"},
    // OAuth Core 1.0 appendix A.5: the "photos" request, HMAC-SHA1 and PLAINTEXT.
    {"OAuth1PhotosHmacSha1",
     {{"type", "oauth1"},
      {"consumerKey", "dpx95u4j0o4d8s18"},
      {"consumerSecret", "kd24iq12o263ja94"},
      {"accessToken", "nnpp935s01sl7vtp"},
      {"tokenSecret", "pfsferu6ol9j7j98"},
      {"signatureMethod", "HMAC-SHA1"},
      {"addTo", "header"}},
     "GET",
     "http://photos.example.net/photos?file=vacation.jpg&size=original",
     1191242096,
     "kllo9940pd9333jh",
     "OAuth oauth_consumer_key=\"dpx95u4j0o4d8s18\", oauth_token=\"nnpp935s01sl7vtp\", "
     "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"1191242096\", oauth_nonce=\"kllo9940pd9333jh\", "
     "oauth_version=\"1.0\", oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\""},
    {"OAuth1PhotosPlaintext",
     {{"type", "oauth1"},
      {"consumerKey", "dpx95u4j0o4d8s18"},
      {"consumerSecret", "kd24iq12o263ja94"},
      {"accessToken", "nnpp935s01sl7vtp"},
      {"tokenSecret", "pfsferu6ol9j7j98"},
      {"signatureMethod", "PLAINTEXT"}},
     "GET",
     "http://photos.example.net/photos?file=vacation.jpg&size=original",
     1191242096,
     "kllo9940pd9333jh",
     "OAuth oauth_consumer_key=\"dpx95u4j0o4d8s18\", oauth_token=\"nnpp935s01sl7vtp\", "
     "oauth_signature_method=\"PLAINTEXT\", oauth_timestamp=\"1191242096\", oauth_nonce=\"kllo9940pd9333jh\", "
     "oauth_version=\"1.0\", oauth_signature=\"kd24iq12o263ja94%26pfsferu6ol9j7j98\""},
    // The same request under HMAC-SHA256, checked against Python's hmac.
    {"OAuth1PhotosHmacSha256",
     {{"type", "oauth1"},
      {"consumerKey", "dpx95u4j0o4d8s18"},
      {"consumerSecret", "kd24iq12o263ja94"},
      {"accessToken", "nnpp935s01sl7vtp"},
      {"tokenSecret", "pfsferu6ol9j7j98"},
      {"signatureMethod", "HMAC-SHA256"}},
     "GET",
     "http://photos.example.net/photos?file=vacation.jpg&size=original",
     1191242096,
     "kllo9940pd9333jh",
     "OAuth oauth_consumer_key=\"dpx95u4j0o4d8s18\", oauth_token=\"nnpp935s01sl7vtp\", "
     "oauth_signature_method=\"HMAC-SHA256\", oauth_timestamp=\"1191242096\", oauth_nonce=\"kllo9940pd9333jh\", "
     "oauth_version=\"1.0\", oauth_signature=\"WVPzl1j6ZsnkIjWr7e3OZ3jkenL57KwaLFhYsroX1hg%3D\""},
    // Hawk's README example.
    {"HawkReadme",
     {{"type", "hawk"},
      {"hawkId", "dh37fgj492je"},
      {"hawkKey", "werxhqb98rpaxn39848xrunpaw3489ruxnpa98w4rxn"},
      {"algorithm", "sha256"},
      {"ext", "some-app-ext-data"},
      {"app", ""},
      {"dlg", ""}},
     "GET",
     "http://example.com:8000/resource/1?b=1&a=2",
     1353832234,
     "j4h3g2",
     "Hawk id=\"dh37fgj492je\", ts=\"1353832234\", nonce=\"j4h3g2\", ext=\"some-app-ext-data\", "
     "mac=\"6R4rV5iE+NPoym+WwjeHzjAGXUtLNIxmo1vpMofpLAE=\""},
    // With app and dlg under SHA-1, checked against Python's hmac.
    {"HawkAppDlgSha1",
     {{"type", "hawk"},
      {"hawkId", "dh37fgj492je"},
      {"hawkKey", "werxhqb98rpaxn39848xrunpaw3489ruxnpa98w4rxn"},
      {"algorithm", "sha1"},
      {"ext", "some-app-ext-data"},
      {"app", "my-app"},
      {"dlg", "my-dlg"}},
     "GET",
     "http://example.com:8000/resource/1?b=1&a=2",
     1353832234,
     "j4h3g2",
     "Hawk id=\"dh37fgj492je\", ts=\"1353832234\", nonce=\"j4h3g2\", ext=\"some-app-ext-data\", "
     "mac=\"NeeCgfMIVSlcnBzjv5hux2uqnUg=\", app=\"my-app\", dlg=\"my-dlg\""},
    // jwt.io's example token, and HS384/HS512 checked against Python's hmac.
    {"JwtHs256",
     {{"type", "jwt"},
      {"algorithm", "HS256"},
      {"secret", "your-256-bit-secret"},
      {"secretEncoding", "plain"},
      {"payload", R"({"sub":"1234567890","name":"John Doe","iat":1516239022})"},
      {"addTo", "header"},
      {"headerPrefix", "Bearer"}},
     "GET",
     "http://example.com/",
     0,
     "",
     "Bearer eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2"
     "MjM5MDIyfQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c"},
    {"JwtHs384",
     {{"type", "jwt"},
      {"algorithm", "HS384"},
      {"secret", "your-384-bit-secret"},
      {"payload", R"({"sub":"1234567890","name":"John Doe","iat":1516239022})"},
      {"headerPrefix", "JWT"}},
     "GET",
     "http://example.com/",
     0,
     "",
     "JWT eyJhbGciOiJIUzM4NCIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2Mj"
     "M5MDIyfQ.8aMsJp4VGY_Ia2s9iWrS8jARCggx0FDRn2FehblXyvGYRrVVbu3LkKKqx_MEuDjQ"},
    {"JwtHs512NoPrefix",
     {{"type", "jwt"},
      {"algorithm", "HS512"},
      {"secret", "your-512-bit-secret"},
      {"payload", R"({"sub":"1234567890","name":"John Doe","iat":1516239022})"},
      {"headerPrefix", ""}},
     "GET",
     "http://example.com/",
     0,
     "",
     "eyJhbGciOiJIUzUxMiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5MD"
     "IyfQ._MRZSQUbU6G_jPvXIlFsWSU-PKT203EdcU388r5EWxSxg8QpB3AmEGSo2fBfMYsOaxvzos6ehRm4CYO1MrdwUg"},
    // RFC 7515 A.1's key (Base64url) and payload, signed as typed, CR LF
    // included, under this service's own header.
    {"JwtBase64SecretPayloadAsTyped",
     {{"type", "jwt"},
      {"algorithm", "HS256"},
      {"secret", "AyM1IrpNkpfUtfGzt6qjc6jyQLuyCBtskF-YmiWUCw_N-6tE1yNA87lDfPY7Hq2uBX5lcdLdHyfGpIm9V0JZqu"},
      {"secretEncoding", "base64"},
      {"payload", "{\"iss\":\"joe\",\r\n \"exp\":1300819380,\r\n \"http://example.com/is_root\":true}"}},
     "GET",
     "http://example.com/",
     0,
     "",
     "Bearer eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGF"
     "tcGxlLmNvbS9pc19yb290Ijp0cnVlfQ.SfgggA-oZk7ztlq1i8Uz5VhmPmustakoDa9wAf8uHyQ"},
};

// Each case's name field becomes its test name, so names must stay unique and use only letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Published, SchemeVectors, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls sign_jws directly with a fixed protected header, so the CR LF in both header and payload
// is signed byte for byte.
TEST(JwsVectors, Rfc7515AppendixA1) {
  // The key text uses '-' and '_' and has no padding, so the ASSERT below also requires
  // base64_decode to accept that alphabet.
  const auto key =
      base64_decode("AyM1IrpNkpfUtfGzt6qjc6jyQLuyCBtskF-YmiWUCw_N-6tE1yNA87lDfPY7Hq2uBX5lcdLdHyfGpIm9V0JZqu");
  ASSERT_TRUE(key);
  EXPECT_EQ(sign_jws(Digest::Sha256, *key, "{\"typ\":\"JWT\",\r\n \"alg\":\"HS256\"}",
                     "{\"iss\":\"joe\",\r\n \"exp\":1300819380,\r\n \"http://example.com/is_root\":true}"),
            "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9.eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFt"
            "cGxlLmNvbS9pc19yb290Ijp0cnVlfQ.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
}

TEST(OAuth1Vectors, Rfc5849Section1_2SignatureWithoutVersion) {
  auto url = parse_url("http://photos.example.net/photos?file=vacation.jpg&size=original");
  ASSERT_TRUE(url);
  OAuth1Credentials c{"dpx95u4j0o4d8s18", "kd24iq12o263ja94", "nnpp935s01sl7vtp", "pfsferu6ol9j7j98", "HMAC-SHA1"};
  // An empty extra list and false as the last argument, the case the test name calls without
  // version. The signature must be the final pair returned.
  auto params = sign_oauth1(c, "GET", *url, {}, "137131202", "chapoH", false);
  ASSERT_TRUE(params);
  EXPECT_EQ(params->back(), (Pair{"oauth_signature", "MdpQcU8iPSUjWoN/UDMsK2sui9I="}));
}

// Only the base string is checked, with no oauth_signature in it. Pairs from the URL's query and
// from extra are re-encoded and sorted by name and then value, so a3 "2 q" comes before a3 "a".
// "r%20b" from the URL appears encoded again as r%2520b.
TEST(OAuth1Vectors, Rfc5849Section3_4_1_1BaseStringWithFormBody) {
  auto url = parse_url("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b");
  ASSERT_TRUE(url);
  const std::vector<Pair> extra{{"oauth_consumer_key", "9djdj82h48djs9d2"},
                                {"oauth_token", "kkg2d1bg8f75shh5"},
                                {"oauth_signature_method", "HMAC-SHA1"},
                                {"oauth_timestamp", "137131201"},
                                {"oauth_nonce", "7d8f3e4a"},
                                {"c2", ""},
                                {"a3", "2 q"}};
  EXPECT_EQ(oauth1_base_string("POST", *url, extra),
            "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%25"
            "40%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_metho"
            "d%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
}

TEST(OAuth1Vectors, FormBodyPairsAreSignedAndPortKeptInBaseUri) {
  // A form body changes the signature; a JSON body does not.
  const Json auth = {{"type", "oauth1"}, {"consumerKey", "ck"}, {"consumerSecret", "cs"}};
  const Json form = {{"bodyType", "urlencoded"}, {"body", R"([{"key":"a","value":"1"}])"}};
  const Json json = {{"bodyType", "raw-json"}, {"body", R"({"a":"1"})"}};
  // Signed with no body. Comparing against it shows which body types enter the signature.
  const auto bare = sign(auth, "POST", "http://example.com:8080/x", 1, "n").authorization;
  EXPECT_NE(sign(auth, "POST", "http://example.com:8080/x", 1, "n", form).authorization, bare);
  EXPECT_EQ(sign(auth, "POST", "http://example.com:8080/x", 1, "n", json).authorization, bare);
  // No accessToken was given, so no oauth_token parameter is sent.
  EXPECT_EQ(bare.find("oauth_token"), std::string::npos);

  auto url = parse_url("HTTP://Example.COM:8080/x");
  ASSERT_TRUE(url);
  // Scheme and host come out in lower case and the method in upper case. The non-default port 8080
  // stays in the base URI.
  EXPECT_TRUE(oauth1_base_string("get", *url, {}).starts_with("GET&http%3A%2F%2Fexample.com%3A8080%2Fx&"));
  auto default_port = parse_url("https://example.com:443/x");
  ASSERT_TRUE(default_port);
  // An explicit :443 on https counts as the default port and is left out of the base URI.
  EXPECT_TRUE(oauth1_base_string("GET", *default_port, {}).starts_with("GET&https%3A%2F%2Fexample.com%2Fx&"));
}

TEST(HawkVectors, ReadmePayloadExampleHashLine) {
  // Hawk's README example with payload validation: the hash line enters the MAC.
  HawkArtifacts a;
  a.id = "dh37fgj492je";
  a.key = "werxhqb98rpaxn39848xrunpaw3489ruxnpa98w4rxn";
  a.ts = 1353832234;
  a.nonce = "j4h3g2";
  a.method = "POST";
  a.resource = "/resource/1?b=1&a=2";
  a.host = "example.com";
  a.port = 8000;
  // hash is given directly, so the test covers only the MAC over the normalized string with the
  // hash line included.
  a.hash = "Yi9LfIIFRtBEPt74PVmbTF/xVAwPn7ub15ePICfgnuY=";
  a.ext = "some-app-ext-data";
  EXPECT_EQ(hawk_mac(a), "aSe1DERmZuRl3pI36/9BdZmnErTw3sNzOOAUlfeKjVw=");
}

TEST(HawkVectors, DefaultPortAndEscapedExt) {
  const Json auth = {{"type", "hawk"}, {"hawkId", "id"}, {"hawkKey", "key"}, {"ext", "say \"hi\""}};
  // A double quote in ext is written as backslash-quote inside the quoted header value.
  const auto header = sign(auth, "get", "https://Example.com/r", 10, "abcdef").authorization;
  EXPECT_NE(header.find("ext=\"say \\\"hi\\\"\""), std::string::npos) << header;

  HawkArtifacts a;
  a.ts = 10;
  a.nonce = "abcdef";
  a.method = "get";
  a.resource = "/r";
  a.host = "Example.com";
  a.port = 443;
  a.ext = "line\nbreak";
  // The normalized string puts the method in upper case and the host in lower case, writes the
  // port 443 out, keeps an empty line for the absent hash, and writes a newline in ext as
  // backslash-n.
  EXPECT_EQ(hawk_normalized_string(a), "hawk.1.header\n10\nabcdef\nGET\n/r\nexample.com\n443\n\nline\\nbreak\n");
}

// expected_url is the full prepared URL. An empty expected_authorization means no Authorization
// header at all.
struct Placement {
  const char* name;
  Json auth;
  const char* expected_url;
  const char* expected_authorization;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Placement& c, std::ostream* os) { *os << c.name; }

class SchemePlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(SchemePlacement, GoesToHeaderOrQuery) {
  const auto& p = GetParam();
  // Every case signs the same GET whose URL already has x=1, so a value placed in the query must
  // be appended with "&".
  const auto s = sign(p.auth, "GET", "http://example.com/p?x=1", 5, "nonce");
  EXPECT_EQ(s.url, p.expected_url);
  EXPECT_EQ(s.authorization, p.expected_authorization);
}

// Query placements percent-encode names and values: a space becomes %20, "&" becomes %26 and "/"
// becomes %2F. For JWT, addTo "query_param" with queryParamKey names the parameter. An empty
// bearer token and an unknown type both leave the URL and the headers untouched.
const Placement kPlacements[] = {
    {"ApiKeyQuery",
     {{"type", "apikey"}, {"key", "api key"}, {"value", "v&1"}, {"addTo", "query"}},
     "http://example.com/p?x=1&api%20key=v%261",
     ""},
    {"OAuth2Query",
     {{"type", "oauth2"}, {"accessToken", "t/1"}, {"addTo", "query"}},
     "http://example.com/p?x=1&access_token=t%2F1",
     ""},
    {"OAuth2Header",
     {{"type", "oauth2"}, {"accessToken", "t1"}, {"addTo", "header"}, {"headerPrefix", "Token"}},
     "http://example.com/p?x=1",
     "Token t1"},
    {"OAuth2HeaderPrefixAbsent", {{"type", "oauth2"}, {"accessToken", "t1"}}, "http://example.com/p?x=1", "Bearer t1"},
    {"JwtQuery",
     {{"type", "jwt"}, {"secret", "s"}, {"payload", "{}"}, {"addTo", "query_param"}, {"queryParamKey", "jwt"}},
     "http://example.com/p?x=1&jwt=eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.e30."
     "cBpLROYKcG1qvnz7s0SARUf4ElNsfEY5kG1wMA2xvXI",
     ""},
    {"OAuth1Query",
     {{"type", "oauth1"}, {"consumerKey", "ck"}, {"consumerSecret", "cs"}, {"addTo", "query"}},
     "http://example.com/p?x=1&oauth_consumer_key=ck&oauth_signature_method=HMAC-SHA1&oauth_timestamp=5&"
     "oauth_nonce=nonce&oauth_version=1.0&oauth_signature=5RgyNgZ58kNhwfRTEqnPinFGlh4%3D",
     ""},
    {"EmptyBearerSendsNothing", {{"type", "bearer"}, {"token", ""}}, "http://example.com/p?x=1", ""},
    {"UnknownTypeSendsNothing", {{"type", "kerberos"}, {"token", "x"}}, "http://example.com/p?x=1", ""},
};

INSTANTIATE_TEST_SUITE_P(Records, SchemePlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// A scheme header replaces a user header whose name matches without regard to case, so the count
// stays at three.
TEST(SchemeHeaders, ReplaceUserHeaderOfSameNameWithoutCase) {
  Json request = peers::proxy_request("GET", "http://example.com/");
  request["headers"] = {{"authorization", "Basic old"}, {"X-Api-Key", "typed"}, {"Accept", "*/*"}};
  request["auth"] = {{"type", "bearer"}, {"token", "new"}};
  auto prepared = prepare_request(*parse_proxy_request(request), SendOptions{});
  ASSERT_TRUE(prepared);
  ASSERT_EQ(prepared->headers.size(), 3u);
  // The replacement sits at index 0, where the user's lower-case "authorization" was, spelled as
  // the scheme writes it.
  EXPECT_EQ(prepared->headers[0].name, "Authorization");
  EXPECT_EQ(prepared->headers[0].value, "Bearer new");

  // The same holds for an API key header: "x-api-key" from the scheme replaces the user's
  // "X-Api-Key".
  request["auth"] = {{"type", "apikey"}, {"key", "x-api-key"}, {"value", "scheme"}, {"addTo", "header"}};
  prepared = prepare_request(*parse_proxy_request(request), SendOptions{});
  ASSERT_TRUE(prepared);
  // Looked up in upper case, which shows that find_header also ignores case.
  EXPECT_EQ(find_header(prepared->headers, "X-API-KEY")->value, "scheme");
  EXPECT_EQ(prepared->headers.size(), 3u);
}

}  // namespace
}  // namespace quillon::outgoing
