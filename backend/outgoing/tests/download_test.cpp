// download() against httpbin: pieces as they arrive, the answer's type and
// file name, and failures before anything was streamed.
#include <gtest/gtest.h>

#include "codec.hpp"
#include "peers.hpp"

namespace quillon::outgoing {
namespace {

// The peer is a function-local static, so it starts on the first call, is shared by every test in
// this file, and its Process stops the child when statics are destroyed at exit.
const peers::Peer& httpbin() {
  static const peers::Peer peer = peers::start_python_peer("httpbin_peer.py");
  return peer;
}

// Records what the two sink callbacks received, plus download()'s result, so that each test can
// check all of it after the call returns.
struct Saved {
  int header_calls = 0;
  std::string content_type;
  std::string disposition;
  std::string bytes;
  Result<void> result;
};

Saved fetch(const Json& request) {
  Saved saved;
  // The first callback gets the answer's type and disposition; each call is counted, so a repeat
  // would show up as header_calls above 1.
  DownloadSink sink{[&](const std::string& type, const std::string& disposition) {
                      ++saved.header_calls;
                      saved.content_type = type;
                      saved.disposition = disposition;
                    },
                    [&](std::string_view bytes) {
                      // Every piece of the body must arrive after exactly one header call, never
                      // before it and never after a second one.
                      EXPECT_EQ(saved.header_calls, 1);
                      saved.bytes.append(bytes);
                      // Returning true tells the download to keep streaming; none of these tests
                      // stops it early.
                      return true;
                    }};
  // A fresh flag that is never set, so only failures of the target end a download.
  CancelFlag cancel;
  saved.result = download(request, sink, SendOptions{}, cancel);
  return saved;
}

Json download_request(const std::string& path) {
  Json j = peers::proxy_request("GET", httpbin().base() + path);
  // These are the size settings that proxy_request fills in (50 and 30), cleared so that the cases
  // below start without a limit.
  j["maxResponseSizeMb"] = 0;
  j.erase("maxDisplaySizeMb");
  return j;
}

struct DownloadCase {
  const char* name;
  std::string path;
  const char* content_type;
  const char* disposition;
  // std::nullopt means the byte count is not checked, as for the echo of response headers, whose
  // length depends on the peer.
  std::optional<std::size_t> size;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class Downloads : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(Downloads, TypeNameAndEveryByte) {
  const auto& c = GetParam();
  const Saved saved = fetch(download_request(c.path));
  ASSERT_TRUE(saved.result) << saved.result.error().detail;
  EXPECT_EQ(saved.header_calls, 1);
  EXPECT_EQ(saved.content_type, c.content_type);
  EXPECT_EQ(saved.disposition, c.disposition);
  if (c.size) {
    EXPECT_EQ(saved.bytes.size(), *c.size);
  }
}

// The file name comes from the final URL's last path segment: "/bytes/50000" gives "50000", and
// the redirect to /image/png gives "png". A 404 still streams as an answer, with an empty body.
INSTANTIATE_TEST_SUITE_P(
    Targets, Downloads,
    ::testing::Values(
        DownloadCase{"Bytes", "/bytes/50000", "application/octet-stream", "attachment; filename=\"50000\"", 50000},
        DownloadCase{"Chunked", "/stream-bytes/60000?chunk_size=999", "application/octet-stream",
                     "attachment; filename=\"60000\"", 60000},
        DownloadCase{"TargetNamesTheFile",
                     "/response-headers?Content-Disposition=" + percent_encode("attachment; filename=\"data 1.csv\""),
                     "application/json", "attachment; filename=\"data 1.csv\"", std::nullopt},
        DownloadCase{"NameFromFinalUrl", "/redirect-to?url=" + percent_encode("/image/png"), "image/png",
                     "attachment; filename=\"png\"", 8090},
        DownloadCase{"TargetErrorBodyIsStillTheBody", "/status/404", "text/html; charset=utf-8",
                     "attachment; filename=\"404\"", 0},
        DownloadCase{"NoSizeLimit", "/bytes/102400", "application/octet-stream", "attachment; filename=\"102400\"",
                     102400}),
    [](const auto& info) { return std::string(info.param.name); });

// A limit of 0.01 MB is about 10485 bytes, yet all 102400 bytes are expected, so download() does
// not apply maxResponseSizeMb.
TEST(Downloads, SizeLimitOfTheRequestIsIgnored) {
  Json request = download_request("/bytes/102400");
  request["maxResponseSizeMb"] = 0.01;
  const Saved saved = fetch(request);
  ASSERT_TRUE(saved.result);
  EXPECT_EQ(saved.bytes.size(), 102400u);
}

// Each failure is mapped to a status: a refused connection gives 502, the file scheme 400 and a
// timeout 504. The first two are also checked to end before the header callback.
TEST(Downloads, FailuresBeforeTheBodyCallNothing) {
  const Saved refused =
      fetch(peers::proxy_request("GET", "http://127.0.0.1:" + std::to_string(peers::free_port()) + "/"));
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().http_status, 502);
  EXPECT_EQ(refused.header_calls, 0);

  const Saved file = fetch(peers::proxy_request("GET", "file:///etc/passwd"));
  ASSERT_FALSE(file.result);
  EXPECT_EQ(file.result.error().http_status, 400);
  EXPECT_EQ(file.header_calls, 0);

  Json slow = download_request("/delay/3");
  slow["timeoutMs"] = 200;
  const Saved timed_out = fetch(slow);
  ASSERT_FALSE(timed_out.result);
  EXPECT_EQ(timed_out.result.error().http_status, 504);
}

// The body is httpbin's echo, so parsing it shows that download() sent the urlencoded form and the
// bearer header just as a send would.
TEST(Downloads, SameRequestAsTheSend) {
  Json request = download_request("/anything");
  request["method"] = "POST";
  request["bodyType"] = "urlencoded";
  request["body"] = R"([{"key":"k","value":"v"}])";
  request["auth"] = {{"type", "bearer"}, {"token", "tk"}};
  const Saved saved = fetch(request);
  ASSERT_TRUE(saved.result);
  const Json echo = Json::parse(saved.bytes);
  EXPECT_EQ(echo["form"].value("k", ""), "v");
  EXPECT_EQ(echo["headers"].value("Authorization", ""), "Bearer tk");
}

}  // namespace
}  // namespace quillon::outgoing
