// Who may call the running service: Host, Origin and Content-Type refusals,
// CORS for the allowed origins only, and loopback-only listening.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/service_process.hpp"
#include "support/workspace_fixture.hpp"

namespace quillon::testing {
namespace {

// Counts every header of that name, compared letter by letter without case, because HTTP header
// names are case-blind; the tests use it to prove a header appears exactly once, which a
// single-value lookup cannot show.
std::size_t count_headers(const HttpResult& r, const std::string& name) {
  return std::count_if(r.headers.begin(), r.headers.end(), [&](const auto& h) {
    return std::equal(h.first.begin(), h.first.end(), name.begin(), name.end(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  });
}

// One service process and one temporary directory serve every test in the suite. Writes made by
// one test, such as the 201 case below, stay in the workspace that later tests see.
class ServiceTest : public ::testing::Test {
 protected:
  // The directory is made first because the service is started on its path.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    service_ = new RunningService(start_service(dir_->path()));
  }
  // Freed in reverse order of creation: the service before the directory it was started on.
  static void TearDownTestSuite() {
    delete service_;
    delete dir_;
  }
  static std::uint16_t port() { return service_->port; }
  static std::string host() { return "localhost:" + std::to_string(port()); }

  static TempDir* dir_;
  static RunningService* service_;
};
TempDir* ServiceTest::dir_ = nullptr;
RunningService* ServiceTest::service_ = nullptr;

// One request and the answer it must get. `name` also names the generated test, through the lambda
// at the end of the instantiation.
struct AccessCase {
  std::string name;
  std::string method;
  std::string path;
  Headers headers;  // "{port}" in a value stands for the service's port
  std::string body;
  unsigned status;
  std::string allowed_origin;  // expected Access-Control-Allow-Origin; empty: none
};
// Prints only the name, so a failure message shows the case's name rather than a dump of its
// fields.
std::ostream& operator<<(std::ostream& out, const AccessCase& c) { return out << c.name; }

class Access : public ServiceTest, public ::testing::WithParamInterface<AccessCase> {};

// Checks every answer, whether served, refused or failed: its status, the error body when the
// status is 400 or above, and Allow-Origin present exactly once and only for an allowed origin.
// Expose-Headers must appear with it, and Vary: Origin must appear exactly once on every answer.
TEST_P(Access, IsDecidedBeforeAnyHandler) {
  const AccessCase& c = GetParam();
  Headers headers;
  for (auto [name, value] : c.headers) {
    if (auto at = value.find("{port}"); at != std::string::npos) value.replace(at, 6, std::to_string(port()));
    headers.emplace_back(name, value);
  }
  HttpClient client(port());
  HttpResult r = client.request(c.method, c.path, c.body, headers);
  EXPECT_EQ(r.status, c.status) << r.body;
  if (r.status >= 400) expect_error_body(r);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin").value_or(""), c.allowed_origin);
  if (!c.allowed_origin.empty()) {
    EXPECT_EQ(r.header("Access-Control-Expose-Headers").value_or(""), "Content-Disposition");
  }
  // A second Allow-Origin header would slip past the lookup above, so the count is checked too.
  EXPECT_EQ(count_headers(r, "Access-Control-Allow-Origin"), c.allowed_origin.empty() ? 0u : 1u);
  EXPECT_EQ(count_headers(r, "Vary"), 1u);
  EXPECT_EQ(r.header("Vary").value_or(""), "Origin");
}

const std::string kJson = "application/json";

// The cases come in three groups: Origin, Host and Content-Type. The origin is matched whole, so a
// longer origin that starts with an allowed one, or another port of localhost, gets 403. A request
// with two Origin headers is refused even when one is allowed. A Host must name a loopback form
// and the service's own port. A JSON type with a charset passes, while other types, or none at all
// even with an empty body, get 415. AllowedOriginStillNeedsJson shows the CORS header is still set
// on a 415.
INSTANTIATE_TEST_SUITE_P(
    Cases, Access,
    ::testing::Values(
        AccessCase{"NoOriginIsServed", "GET", "/api/collections", {}, "", 200, ""},
        AccessCase{"DesktopPageOrigin",
                   "GET",
                   "/api/collections",
                   {{"Origin", "quillon://localhost"}},
                   "",
                   200,
                   "quillon://localhost"},
        AccessCase{"BrowserFrontEndOrigin",
                   "GET",
                   "/api/environments",
                   {{"Origin", "http://localhost:4200"}},
                   "",
                   200,
                   "http://localhost:4200"},
        AccessCase{"ErrorsCarryCorsForAllowedOrigin",
                   "GET",
                   "/api/history/none",
                   {{"Origin", "http://localhost:4200"}},
                   "",
                   404,
                   "http://localhost:4200"},
        AccessCase{"ForeignOrigin", "GET", "/api/collections", {{"Origin", "https://evil.example"}}, "", 403, ""},
        AccessCase{"OriginWithAllowedPrefix",
                   "GET",
                   "/api/collections",
                   {{"Origin", "http://localhost:4200.evil.example"}},
                   "",
                   403,
                   ""},
        AccessCase{
            "OtherPortOfLocalhost", "GET", "/api/collections", {{"Origin", "http://localhost:4201"}}, "", 403, ""},
        AccessCase{"NullOrigin", "GET", "/api/collections", {{"Origin", "null"}}, "", 403, ""},
        AccessCase{"TwoOriginsNameNone",
                   "GET",
                   "/api/collections",
                   {{"Origin", "quillon://localhost"}, {"Origin", "https://evil.example"}},
                   "",
                   403,
                   ""},
        AccessCase{"ForeignOriginCannotWrite",
                   "POST",
                   "/api/collections",
                   {{"Origin", "https://evil.example"}, {"Content-Type", kJson}},
                   R"({"name":"x"})",
                   403,
                   ""},

        AccessCase{"HostByIpv4", "GET", "/api/collections", {{"Host", "127.0.0.1:{port}"}}, "", 200, ""},
        AccessCase{"HostByIpv6", "GET", "/api/collections", {{"Host", "[::1]:{port}"}}, "", 200, ""},
        AccessCase{"HostNameIsCaseBlind", "GET", "/api/collections", {{"Host", "LocalHost:{port}"}}, "", 200, ""},
        AccessCase{"RebindingHost", "GET", "/api/collections", {{"Host", "attacker.example:{port}"}}, "", 403, ""},
        AccessCase{"HostWithoutPort", "GET", "/api/collections", {{"Host", "localhost"}}, "", 403, ""},
        AccessCase{"HostWithOtherPort", "GET", "/api/collections", {{"Host", "localhost:1"}}, "", 403, ""},

        AccessCase{"JsonWithCharset",
                   "POST",
                   "/api/collections",
                   {{"Content-Type", "application/json; charset=utf-8"}},
                   R"({"name":"x"})",
                   201,
                   ""},
        AccessCase{
            "PlainTextBody", "POST", "/api/collections", {{"Content-Type", "text/plain"}}, R"({"name":"x"})", 415, ""},
        AccessCase{"FormBody",
                   "PUT",
                   "/api/settings/global-variables",
                   {{"Content-Type", "application/x-www-form-urlencoded"}},
                   "[]",
                   415,
                   ""},
        AccessCase{"MultipartBody",
                   "PATCH",
                   "/api/collections/x",
                   {{"Content-Type", "multipart/form-data; b=1"}},
                   "{}",
                   415,
                   ""},
        AccessCase{"PostWithoutContentType", "POST", "/api/environments/deactivate", {}, "", 415, ""},
        AccessCase{"AllowedOriginStillNeedsJson",
                   "POST",
                   "/api/collections",
                   {{"Origin", "quillon://localhost"}, {"Content-Type", "text/plain"}},
                   R"({"name":"x"})",
                   415,
                   "quillon://localhost"}),
    [](const auto& info) { return info.param.name; });

// The second request carries no Content-Type yet gets 403, not 415, so the origin is judged before
// the body type. The final read shows that neither refused call changed the stored text.
TEST_F(ServiceTest, RefusedWriteChangesNothing) {
  HttpClient client(port());
  auto before = client.get("/api/settings/global-variables").body;
  EXPECT_EQ(
      client.request("PUT", "/api/settings/global-variables", R"([{"key":"k"}])", {{"Content-Type", "text/plain"}})
          .status,
      415u);
  EXPECT_EQ(
      client.request("PUT", "/api/settings/global-variables", R"([{"key":"k"}])", {{"Origin", "https://evil.example"}})
          .status,
      403u);
  EXPECT_EQ(client.get("/api/settings/global-variables").body, before);
}

// The path names no existing request, yet the preflight gets 204. The method and header lists are
// fixed and do not echo what was asked.
TEST_F(ServiceTest, PreflightForAllowedOrigin) {
  HttpClient client(port());
  auto r = client.request("OPTIONS", "/api/requests/abc", "",
                          {{"Origin", "quillon://localhost"},
                           {"Access-Control-Request-Method", "PUT"},
                           {"Access-Control-Request-Headers", "content-type"}});
  EXPECT_EQ(r.status, 204u);
  EXPECT_EQ(count_headers(r, "Access-Control-Allow-Origin"), 1u);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin").value_or(""), "quillon://localhost");
  EXPECT_EQ(r.header("Access-Control-Allow-Methods").value_or(""), "GET, POST, PUT, PATCH, DELETE");
  EXPECT_EQ(r.header("Access-Control-Allow-Headers").value_or(""), "Content-Type");
}

// A refused preflight carries no CORS headers at all, not even an Allow-Origin.
TEST_F(ServiceTest, PreflightForForeignOriginIsRefused) {
  HttpClient client(port());
  auto r = client.request("OPTIONS", "/api/collections", "",
                          {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(r.status, 403u);
  EXPECT_FALSE(r.header("Access-Control-Allow-Origin"));
  EXPECT_FALSE(r.header("Access-Control-Allow-Methods"));
}

// HTTP/1.0 allows a request without Host, so it is sent raw. rfind(…, 0) == 0 tests that the
// answer begins with the 403 status line.
TEST_F(ServiceTest, RequestWithoutHostIsRefused) {
  std::string answer = raw_exchange(port(), "GET /api/collections HTTP/1.0\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
}

// The 400 must still carry an error body with a "title" field.
TEST_F(ServiceTest, GarbageIsAnsweredWith400AndClosed) {
  std::string answer = raw_exchange(port(), "THIS IS NOT HTTP\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"title\""), std::string::npos);
}

// A connection that throws means the machine has no IPv6 loopback, so the test is skipped rather
// than failed.
TEST_F(ServiceTest, AnswersOnIpv6Loopback) {
  HttpClient client(port(), "::1");
  try {
    EXPECT_EQ(client.get("/api/collections").status, 200u);
  } catch (const std::exception& error) {
    GTEST_SKIP() << "no IPv6 loopback here: " << error.what();
  }
}

TEST_F(ServiceTest, NotReachableOnOtherInterfaces) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  int tried = 0;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    auto* address = reinterpret_cast<sockaddr_in*>(it->ifa_addr);
    if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    HttpClient client(port(), text);
    EXPECT_THROW(client.get("/api/collections"), std::exception) << "answered on " << text;
    ++tried;
  }
  freeifaddrs(list);
  // With no address tried, the test proved nothing, so it is marked skipped.
  if (tried == 0) GTEST_SKIP() << "this machine has no other IPv4 interface";
}

}  // namespace
}  // namespace quillon::testing
