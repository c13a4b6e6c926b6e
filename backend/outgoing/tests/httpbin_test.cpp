// send() against httpbin on loopback: what the target receives and what
// the answer reports.
#include <gtest/gtest.h>

#include "codec.hpp"
#include "peers.hpp"

namespace quillon::outgoing {
namespace {

// One httpbin peer for this file, started on first use and stopped at exit with its Process.
const peers::Peer& httpbin() {
  static const peers::Peer peer = peers::start_python_peer("httpbin_peer.py");
  return peer;
}

// Starts from proxy_request's front-end defaults, with the URL pointed at the local peer.
Json request(const std::string& method, const std::string& path) {
  return peers::proxy_request(method, httpbin().base() + path);
}

// On failure this prints the error detail and returns an empty object, so the test goes on and
// fails on its own checks instead of crashing.
Json send_ok(const Json& req) {
  CancelFlag cancel;
  auto result = send(req, SendOptions{}, cancel);
  EXPECT_TRUE(result) << (result ? "" : result.error().detail);
  return result ? *result : Json::object();
}

// An unexpected success prints the first 300 characters of the answer and yields a default Error,
// whose status and detail then fail the caller's checks.
Error send_fails(const Json& req) {
  CancelFlag cancel;
  auto result = send(req, SendOptions{}, cancel);
  EXPECT_FALSE(result) << (result ? result->dump().substr(0, 300) : "");
  return result ? Error{} : result.error();
}

// httpbin's echo of the request, from the answer's body.
Json echo(const Json& response) { return Json::parse(response.value("body", "{}")); }

// changes is merged over the base request. The Content-Type is matched by prefix, because
// multipart carries a boundary that differs on every send. expected lists members of the echo.
struct BodyCase {
  const char* name;
  Json changes;
  const char* content_type_prefix;
  Json expected;  // members of httpbin's echo
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class BodyEcho : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyEcho, TargetReceivesBodyAndType) {
  const auto& c = GetParam();
  Json req = request("POST", "/anything");
  // Each key replaces the whole top-level member, so a case that sets "headers" drops the
  // defaults' empty object entirely.
  for (const auto& [k, v] : c.changes.items()) req[k] = v;
  const Json response = send_ok(req);
  ASSERT_EQ(response.value("statusCode", 0), 200);
  const Json got = echo(response);
  EXPECT_TRUE(got["headers"].value("Content-Type", "").starts_with(c.content_type_prefix)) << got["headers"].dump();
  for (const auto& [k, v] : c.expected.items()) EXPECT_EQ(got[k], v) << k << ": " << got[k].dump();
  // No Expect header may reach the target for any body type.
  EXPECT_FALSE(got["headers"].contains("Expect"));
}

// TypedContentTypeWins sends a lower-case content-type that must replace the one implied by
// raw-json. FormDataWithTypedContentType shows that a bare multipart type still goes out with a
// boundary. Binary takes image/png from the data URL's media type. EmptyPost's empty prefix
// accepts any Content-Type, or none at all.
INSTANTIATE_TEST_SUITE_P(
    Types, BodyEcho,
    ::testing::Values(
        BodyCase{"RawJson",
                 {{"bodyType", "raw-json"}, {"body", R"({"a":[1,"é"]})"}},
                 "application/json",
                 {{"json", {{"a", {1, "é"}}}}}},
        BodyCase{"RawText",
                 {{"bodyType", "raw-text"}, {"body", "hello {{x}}\n"}},
                 "text/plain",
                 {{"data", "hello {{x}}\n"}}},
        BodyCase{"Urlencoded",
                 {{"bodyType", "urlencoded"}, {"body", R"([{"key":"a b","value":"1&2"},{"key":"c","value":"é"}])"}},
                 "application/x-www-form-urlencoded",
                 {{"form", {{"a b", "1&2"}, {"c", "é"}}}}},
        BodyCase{"FormData",
                 {{"bodyType", "form-data"},
                  {"body", R"([{"key":"field","value":"v 1","type":"text"},)"
                           R"({"key":"upload","value":"data:text/plain;base64,ZmlsZSBjb250ZW50","type":"file",)"
                           R"("fileName":"notes.txt"}])"}},
                 "multipart/form-data; boundary=",
                 {{"form", {{"field", "v 1"}}}, {"files", {{"upload", "file content"}}}}},
        BodyCase{"FormDataWithTypedContentType",
                 {{"bodyType", "form-data"},
                  {"headers", {{"Content-Type", "multipart/form-data"}}},
                  {"body", R"([{"key":"field","value":"v","type":"text"}])"}},
                 "multipart/form-data; boundary=",
                 {{"form", {{"field", "v"}}}}},
        BodyCase{"Binary",
                 {{"bodyType", "binary"}, {"body", "data:image/png;base64,iVBORw0KGgo="}},
                 "image/png",
                 {{"data", "data:application/octet-stream;base64,iVBORw0KGgo="}}},
        BodyCase{"TypedContentTypeWins",
                 {{"bodyType", "raw-json"}, {"body", "{}"}, {"headers", {{"content-type", "application/vnd.x+json"}}}},
                 "application/vnd.x+json",
                 {{"data", "{}"}}},
        BodyCase{"EmptyPost", {{"bodyType", "none"}}, "", {{"data", ""}, {"form", Json::object()}}}),
    [](const auto& info) { return std::string(info.param.name); });

class Methods : public ::testing::TestWithParam<const char*> {};

// HEAD answers carry no body, so sizeBytes is 0. OPTIONS is answered without an echo. Every other
// method must arrive unchanged, with its body.
TEST_P(Methods, SentAsGiven) {
  const std::string method = GetParam();
  Json req = request(method, "/anything");
  req["bodyType"] = "raw-text";
  req["body"] = "payload";
  const Json response = send_ok(req);
  EXPECT_EQ(response.value("statusCode", 0), 200);
  if (method == "HEAD") {
    EXPECT_EQ(response.value("body", "x"), "");
    EXPECT_EQ(response.value("sizeBytes", -1), 0);
    return;
  }
  if (method == "OPTIONS") {  // answered by the framework itself
    EXPECT_TRUE(response["headers"].contains("Allow"));
    return;
  }
  const Json got = echo(response);
  EXPECT_EQ(got["method"], method);
  EXPECT_EQ(got["data"], "payload");
}

INSTANTIATE_TEST_SUITE_P(All, Methods, ::testing::Values("GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "HEAD"));

// The expected list has X-Second before X-First, in the order the test set them, so the test
// relies on Json keeping members in insertion order. X-Empty must arrive with an empty value
// rather than be dropped.
TEST(Headers, SentInOrderEmptyValueKeptNoLibraryExtras) {
  Json req = request("GET", "/headers");
  req["headers"] = Json::object();
  req["headers"]["X-Second"] = "2";
  req["headers"]["X-First"] = "1";
  req["headers"]["X-Empty"] = "";
  req["headers"]["User-Agent"] = "quillon/1.0.0";
  const Json response = send_ok(req);
  const Json got = echo(response)["headers"];
  EXPECT_EQ(got.value("X-Empty", "<absent>"), "");
  EXPECT_EQ(got.value("User-Agent", ""), "quillon/1.0.0");
  EXPECT_FALSE(got.contains("Accept"));
  EXPECT_FALSE(got.contains("Expect"));

  // What really went out, in the order sent.
  const Json& sent = response["allRequestHeaders"];
  std::vector<std::string> names;
  for (const auto& [name, value] : sent.items()) names.push_back(name);
  // Accept-Encoding is the service's own: the codings it decodes.
  const std::vector<std::string> expected{"Host", "Accept-Encoding", "X-Second", "X-First", "X-Empty", "User-Agent"};
  EXPECT_EQ(names, expected) << sent.dump();
  EXPECT_EQ(sent.value("Host", ""), "127.0.0.1:" + std::to_string(httpbin().port));
}

// The peer sends Alpha twice. The answer joins the two values as "a, b" and keeps Zeta, which was
// sent first, ahead of Alpha.
TEST(Headers, ResponseHeadersInOrderRepeatsJoined) {
  const Json response = send_ok(request("GET", "/response-headers?Zeta=1&Alpha=a&Alpha=b"));
  const Json& headers = response["headers"];
  EXPECT_EQ(headers.value("Alpha", ""), "a, b");
  std::vector<std::string> names;
  for (const auto& [name, value] : headers.items()) names.push_back(name);
  const auto zeta = std::find(names.begin(), names.end(), "Zeta");
  const auto alpha = std::find(names.begin(), names.end(), "Alpha");
  ASSERT_NE(zeta, names.end());
  EXPECT_LT(zeta, alpha) << "headers were reordered: " << headers.dump();
}

// The flag adds Cache-Control: no-cache only while it is true; once it is false, nothing of the
// kind is sent.
TEST(Headers, NoCacheSettingAddsCacheControl) {
  Json req = request("GET", "/headers");
  req["sendNoCacheHeader"] = true;
  EXPECT_EQ(echo(send_ok(req))["headers"].value("Cache-Control", ""), "no-cache");
  req["sendNoCacheHeader"] = false;
  EXPECT_FALSE(echo(send_ok(req))["headers"].contains("Cache-Control"));
}

// The user's Accept-Encoding replaces the service's own, and the gzip answer is still decoded,
// which is why echo() can parse it.
TEST(Headers, CompressedAnswerDecodedWhenUserAskedForIt) {
  Json req = request("GET", "/gzip");
  req["headers"] = {{"Accept-Encoding", "gzip"}};
  const Json response = send_ok(req);
  EXPECT_TRUE(echo(response).value("gzipped", false));
  EXPECT_EQ(response["allRequestHeaders"].value("Accept-Encoding", ""), "gzip");
}

// The status text is expected in capitals, as the peer sends it. The timestamp is 24 characters
// ending in Z, as in the form "YYYY-MM-DDTHH:MM:SS.mmmZ". The local port is the client's own, so
// only its presence is checked.
TEST(Answer, StatusTimingsVersionAndAddresses) {
  Json req = request("GET", "/status/418");
  req["httpVersion"] = "HTTP/2";  // plain http: HTTP/1.1 all the same
  const Json response = send_ok(req);
  EXPECT_EQ(response.value("statusCode", 0), 418);
  EXPECT_EQ(response.value("statusText", ""), "I'M A TEAPOT");
  EXPECT_EQ(response.value("actualHttpVersion", ""), "1.1");
  EXPECT_GE(response.value("durationMs", -1), 0);
  EXPECT_EQ(response.value("bodyTruncated", true), false);
  const std::string ts = response.value("timestamp", "");
  EXPECT_EQ(ts.size(), 24u);
  EXPECT_EQ(ts.back(), 'Z');
  const Json& remote = response["addresses"]["remote"];
  EXPECT_EQ(remote.value("address", ""), "127.0.0.1");
  EXPECT_EQ(remote.value("family", ""), "IPv4");
  EXPECT_EQ(remote.value("port", 0), httpbin().port);
  EXPECT_GT(response["addresses"]["local"].value("port", 0), 0);
}

// Target statuses from 201 to 503 are answers, not errors. An empty auth object must also be
// accepted.
TEST(Answer, AnyTargetStatusIsAnAnswer) {
  for (int status : {201, 204, 404, 500, 503}) {
    Json req = request("GET", "/status/" + std::to_string(status));
    req["auth"] = Json::object();
    const Json response = send_ok(req);
    EXPECT_EQ(response.value("statusCode", 0), status) << status;
  }
}

// The peer waits 3 s, far beyond the 300 ms limit. The detail must name the limit in milliseconds.
TEST(Answer, TimeoutIs504NamingTheLimit) {
  Json req = request("GET", "/delay/3");
  req["timeoutMs"] = 300;
  const Error e = send_fails(req);
  EXPECT_EQ(e.http_status, 504);
  EXPECT_NE(e.detail.find("300 ms"), std::string::npos) << e.detail;
}

// free_port returns a port that nothing listens on, so the connection is refused.
TEST(Answer, ConnectionRefusedIs502) {
  Json req = peers::proxy_request("GET", "http://127.0.0.1:" + std::to_string(peers::free_port()) + "/");
  const Error e = send_fails(req);
  EXPECT_EQ(e.http_status, 502);
  EXPECT_NE(e.detail.find("Could not connect"), std::string::npos) << e.detail;
}

// The .invalid top-level domain is reserved and never resolves; the detail must name the host.
TEST(Answer, UnresolvableHostIs502) {
  const Error e = send_fails(peers::proxy_request("GET", "http://no-such-host.invalid/"));
  EXPECT_EQ(e.http_status, 502);
  EXPECT_NE(e.detail.find("no-such-host.invalid"), std::string::npos) << e.detail;
}

struct AuthCase {
  const char* name;
  const char* path;
  Json auth;
  int status;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

class TargetAuth : public ::testing::TestWithParam<AuthCase> {};

// The user's lower-case "Bearer stale" header is given in every case. The scheme's Authorization
// must replace it even when the target refuses.
TEST_P(TargetAuth, TargetAcceptsOrRefuses) {
  const auto& c = GetParam();
  Json req = request("GET", c.path);
  req["auth"] = c.auth;
  req["headers"] = {{"authorization", "Bearer stale"}};  // the scheme replaces it
  const Json response = send_ok(req);
  EXPECT_EQ(response.value("statusCode", 0), c.status) << response.value("body", "");
  if (c.status == 200) {
    EXPECT_TRUE(echo(response).value("authenticated", false));
  }
  const std::string sent = response["allRequestHeaders"].value("Authorization", "");
  EXPECT_FALSE(sent.starts_with("Bearer stale")) << sent;
}

// The Basic path percent-encodes the space, so the target expects the password "pa ss" exactly as
// typed. A wrong password must come back as the target's 401, not as an error.
INSTANTIATE_TEST_SUITE_P(Schemes, TargetAuth,
                         ::testing::Values(AuthCase{"Basic",
                                                    "/basic-auth/user/pa%20ss",
                                                    {{"type", "basic"}, {"username", "user"}, {"password", "pa ss"}},
                                                    200},
                                           AuthCase{"BasicWrong",
                                                    "/basic-auth/user/passwd",
                                                    {{"type", "basic"}, {"username", "user"}, {"password", "no"}},
                                                    401},
                                           AuthCase{"DigestMd5",
                                                    "/digest-auth/auth/user/passwd/MD5",
                                                    {{"type", "digest"}, {"username", "user"}, {"password", "passwd"}},
                                                    200},
                                           AuthCase{"DigestSha256",
                                                    "/digest-auth/auth/user/passwd/SHA-256",
                                                    {{"type", "digest"}, {"username", "user"}, {"password", "passwd"}},
                                                    200},
                                           AuthCase{"DigestWrong",
                                                    "/digest-auth/auth/user/passwd/MD5",
                                                    {{"type", "digest"}, {"username", "user"}, {"password", "nope"}},
                                                    401},
                                           AuthCase{"Bearer", "/bearer", {{"type", "bearer"}, {"token", "t0k"}}, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// allRequestHeaders shows the request that was answered with 200, and its Authorization must be
// the Digest reply itself.
TEST(TargetAuth, DigestSendsTheSecondStepOnly) {
  Json req = request("GET", "/digest-auth/auth/user/passwd/MD5");
  req["auth"] = {{"type", "digest"}, {"username", "user"}, {"password", "passwd"}};
  const Json response = send_ok(req);
  EXPECT_EQ(response.value("statusCode", 0), 200);
  EXPECT_TRUE(response["allRequestHeaders"].value("Authorization", "").starts_with("Digest username=\"user\""));
}

// The key and value are added beside the existing x=1. The value is encoded so that its space and
// & arrive whole.
TEST(TargetAuth, QueryPlacementsReachTheTarget) {
  Json req = request("GET", "/get?x=1");
  req["auth"] = {{"type", "apikey"}, {"key", "api_key"}, {"value", "v 1&2"}, {"addTo", "query"}};
  Json args = echo(send_ok(req))["args"];
  EXPECT_EQ(args.value("api_key", ""), "v 1&2");
  EXPECT_EQ(args.value("x", ""), "1");

  // The token goes under the name given by queryParamKey. The expected value is one fixed string,
  // so the token made from this secret and payload must be identical on every run.
  req["auth"] = {{"type", "jwt"}, {"secret", "s"}, {"payload", "{}"}, {"addTo", "query_param"}, {"queryParamKey", "t"}};
  args = echo(send_ok(req))["args"];
  EXPECT_EQ(args.value("t", ""),
            "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.e30.cBpLROYKcG1qvnz7s0SARUf4ElNsfEY5kG1wMA2xvXI");
}

TEST(Bodies, LargeAndStreamedBodiesCountEveryByte) {
  // Each path delivers 102400 bytes a different way: with a Content-Length, as 1000-byte chunks,
  // and as a range response. Each count must be exact.
  for (const char* path : {"/bytes/102400", "/stream-bytes/102400?chunk_size=1000", "/range/102400"}) {
    const Json response = send_ok(request("GET", path));
    EXPECT_EQ(response.value("sizeBytes", 0), 102400) << path;
  }
  const std::string lines = send_ok(request("GET", "/stream/20")).value("body", "");
  // /stream/20 sends 20 lines, each ending in a newline, so 20 newlines show that no piece was
  // lost.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 20);
}

TEST(Bodies, LargeRequestBodyArrivesWhole) {
  Json req = request("PUT", "/anything");
  req["bodyType"] = "raw-text";
  // 3 × 1024 × 1024 = 3145728 bytes, the Content-Length that is checked below.
  req["body"] = std::string(3 * 1024 * 1024, 'q');
  const Json response = send_ok(req);
  EXPECT_EQ(echo(response).value("data", "").size(), 3u * 1024 * 1024);
  // libcurl would ask for 100-continue on a body this size.
  EXPECT_FALSE(response["allRequestHeaders"].contains("Expect")) << response["allRequestHeaders"].dump();
  EXPECT_EQ(response["allRequestHeaders"].value("Content-Length", ""), "3145728");
}

// Its text is made from its bytes when written, so the answer holds them alone.
TEST(Bodies, BinaryAnswerComesAsItsBytesAlone) {
  // 256 pseudo-random bytes from a fixed seed are not valid UTF-8, so body stays null and
  // bodyBytes holds the raw bytes.
  const Json response = send_ok(request("GET", "/bytes/256?seed=7"));
  EXPECT_EQ(response.value("sizeBytes", 0), 256);
  EXPECT_TRUE(response["body"].is_null());
  ASSERT_TRUE(response["bodyBytes"].is_string());
  const auto& bytes = response["bodyBytes"].get_ref<const std::string&>();
  EXPECT_EQ(bytes.size(), 256u);
  EXPECT_FALSE(is_valid_utf8(bytes));
}

class SizeLimit : public ::testing::TestWithParam<const char*> {};

// Both parameters go over the limit. It must fail with 502, and the detail must give the limit in
// the same MB form the user set.
TEST_P(SizeLimit, OverTheLimitFailsNamingIt) {
  Json req = request("GET", GetParam());
  req["maxResponseSizeMb"] = 0.05;  // 52428 bytes
  const Error e = send_fails(req);
  EXPECT_EQ(e.http_status, 502);
  EXPECT_NE(e.detail.find("0.05 MB"), std::string::npos) << e.detail;

  // Raising the limit lets the same body through, which shows that the failure came from the limit
  // alone.
  req["maxResponseSizeMb"] = 0.1;  // 104857 bytes: 102400 fit
  EXPECT_EQ(send_ok(req).value("sizeBytes", 0), 102400);
}

// With a Content-Length the limit is known up front; a chunked stream is
// counted as it arrives.
INSTANTIATE_TEST_SUITE_P(Bodies, SizeLimit, ::testing::Values("/bytes/102400", "/stream-bytes/102400?chunk_size=4096"));

// Each repetition is 11 bytes: 1 + 2 + 3 + 4 for the characters plus a space. 50 of them make 550
// bytes.
TEST(Truncation, DisplayCutAtCharacterBoundaryOnlyWithoutSizeLimit) {
  std::string source;
  for (int i = 0; i < 50; ++i) source += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";  // a é € 😀
  std::string encoded = base64_url_encode(source);
  // The length is padded to a multiple of 4 for the peer's /base64 route. A 734-character encoding
  // gets 2 '=', and a 736-character one gets none.
  encoded.append((4 - encoded.size() % 4) % 4, '=');
  Json req = request("GET", "/base64/" + encoded);
  // A limit of 0 lets the display cut below take effect.
  req["maxResponseSizeMb"] = 0;
  const Json full = send_ok(req);
  const std::string text = full.value("body", "");
  ASSERT_FALSE(full.value("bodyTruncated", true));
  ASSERT_EQ(text, source);

  // Cut points inside a 2-, 3- and 4-byte character, and on a boundary.
  std::vector<std::size_t> cuts;
  // For each character length, this finds the first lead byte of that length and cuts one byte
  // after it. In the source that gives cuts 2 (é at index 1), 4 (€ at index 3) and 7 (the 4-byte
  // character at index 6). Continuation bytes count as length 1, so they never match.
  for (int want : {2, 3, 4}) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (len == want) {
        cuts.push_back(i + 1);
        break;
      }
    }
  }
  // 100 = 9 × 11 + 1 ends just after the tenth 'a', so it lies on a character boundary.
  cuts.push_back(100);
  for (std::size_t cut : cuts) {
    // The limit is set in MB; dividing by 1048576 turns, for example, a cut of 100 bytes into
    // 100/1048576 MB.
    req["maxDisplaySizeMb"] = static_cast<double>(cut) / (1024.0 * 1024.0);
    const Json response = send_ok(req);
    const std::string body = response.value("body", "");
    EXPECT_TRUE(response.value("bodyTruncated", false)) << cut;
    EXPECT_EQ(response.value("sizeBytes", 0u), text.size()) << cut;
    EXPECT_TRUE(is_valid_utf8(body)) << cut;
    EXPECT_LE(body.size(), cut);
    // At most 3 bytes of a 4-byte character can be dropped. A cut of 7 keeps "a é €" as 6 bytes,
    // and 6 + 3 ≥ 7.
    EXPECT_GE(body.size() + 3, cut);
    EXPECT_EQ(text.compare(0, body.size(), body), 0) << "not a prefix at " << cut;
  }

  // A response-size limit turns the display cut off.
  req["maxResponseSizeMb"] = 50;
  // The same 100-byte display limit now has no effect, and the whole text comes back.
  req["maxDisplaySizeMb"] = 100.0 / (1024 * 1024);
  const Json limited = send_ok(req);
  EXPECT_FALSE(limited.value("bodyTruncated", true));
  EXPECT_EQ(limited.value("body", ""), text);
}

// Three redirects are followed to /get. Eleven go past the bound of 10 and fail with 502.
TEST(Redirects, FollowedUpToTheBound) {
  const Json response = send_ok(request("GET", "/redirect/3"));
  EXPECT_EQ(response.value("statusCode", 0), 200);
  EXPECT_NE(echo(response).value("url", "").find("/get"), std::string::npos);

  const Error too_many = send_fails(request("GET", "/redirect/11"));
  EXPECT_EQ(too_many.http_status, 502);
  EXPECT_NE(too_many.detail.find("more than 10"), std::string::npos) << too_many.detail;
}

// Each redirect to a scheme other than http or https must be refused with 400. The "root:" check
// makes sure no file contents end up in the detail.
TEST(Redirects, ToAnotherSchemeRefused) {
  for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1:9/"}) {
    const Error e = send_fails(request("GET", "/redirect-to?url=" + percent_encode(target)));
    EXPECT_EQ(e.http_status, 400) << target;
    EXPECT_NE(e.detail.find("not http or https"), std::string::npos) << e.detail;
    EXPECT_EQ(e.detail.find("root:"), std::string::npos);
  }
}

// Under a 303 the POST with a body must be repeated at /anything as a GET.
TEST(Redirects, PostBecomesGetOn303) {
  Json req = request("POST", "/redirect-to?status_code=303&url=" + percent_encode("/anything"));
  req["bodyType"] = "raw-text";
  req["body"] = "x";
  EXPECT_EQ(echo(send_ok(req)).value("method", ""), "GET");
}

}  // namespace
}  // namespace quillon::outgoing
