// download() against httpbin: pieces as they arrive, the answer's type and
// file name, and failures before anything was streamed.
#include <gtest/gtest.h>

#include "codec.hpp"
#include "peers.hpp"

namespace outgoing {
namespace {

const peers::Peer& httpbin() {
  static const peers::Peer peer = peers::startPythonPeer("httpbin_peer.py");
  return peer;
}

struct Saved {
  int headerCalls = 0;
  std::string contentType;
  std::string disposition;
  std::string bytes;
  Result<void> result;
};

Saved fetch(const Json& request) {
  Saved saved;
  DownloadSink sink{[&](const std::string& type, const std::string& disposition) {
                      ++saved.headerCalls;
                      saved.contentType = type;
                      saved.disposition = disposition;
                    },
                    [&](std::string_view bytes) {
                      EXPECT_EQ(saved.headerCalls, 1);
                      saved.bytes.append(bytes);
                      return true;
                    }};
  CancelFlag cancel;
  saved.result = download(request, sink, SendOptions{}, cancel);
  return saved;
}

Json downloadRequest(const std::string& path) {
  Json j = peers::proxyRequest("GET", httpbin().base() + path);
  j["maxResponseSizeMb"] = 0;
  j.erase("maxDisplaySizeMb");
  return j;
}

struct DownloadCase {
  const char* name;
  std::string path;
  const char* contentType;
  const char* disposition;
  std::optional<std::size_t> size;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class Downloads : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(Downloads, TypeNameAndEveryByte) {
  const auto& c = GetParam();
  const Saved saved = fetch(downloadRequest(c.path));
  ASSERT_TRUE(saved.result) << saved.result.error().detail;
  EXPECT_EQ(saved.headerCalls, 1);
  EXPECT_EQ(saved.contentType, c.contentType);
  EXPECT_EQ(saved.disposition, c.disposition);
  if (c.size) {
    EXPECT_EQ(saved.bytes.size(), *c.size);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Downloads,
    ::testing::Values(
        DownloadCase{"Bytes", "/bytes/50000", "application/octet-stream", "attachment; filename=\"50000\"", 50000},
        DownloadCase{"Chunked", "/stream-bytes/60000?chunk_size=999", "application/octet-stream",
                     "attachment; filename=\"60000\"", 60000},
        DownloadCase{"TargetNamesTheFile",
                     "/response-headers?Content-Disposition=" + percentEncode("attachment; filename=\"data 1.csv\""),
                     "application/json", "attachment; filename=\"data 1.csv\"", std::nullopt},
        DownloadCase{"NameFromFinalUrl", "/redirect-to?url=" + percentEncode("/image/png"), "image/png",
                     "attachment; filename=\"png\"", 8090},
        DownloadCase{"TargetErrorBodyIsStillTheBody", "/status/404", "text/html; charset=utf-8",
                     "attachment; filename=\"404\"", 0},
        DownloadCase{"NoSizeLimit", "/bytes/102400", "application/octet-stream", "attachment; filename=\"102400\"",
                     102400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Downloads, SizeLimitOfTheRequestIsIgnored) {
  Json request = downloadRequest("/bytes/102400");
  request["maxResponseSizeMb"] = 0.01;
  const Saved saved = fetch(request);
  ASSERT_TRUE(saved.result);
  EXPECT_EQ(saved.bytes.size(), 102400u);
}

TEST(Downloads, FailuresBeforeTheBodyCallNothing) {
  const Saved refused =
      fetch(peers::proxyRequest("GET", "http://127.0.0.1:" + std::to_string(peers::freePort()) + "/"));
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().httpStatus, 502);
  EXPECT_EQ(refused.headerCalls, 0);

  const Saved file = fetch(peers::proxyRequest("GET", "file:///etc/passwd"));
  ASSERT_FALSE(file.result);
  EXPECT_EQ(file.result.error().httpStatus, 400);
  EXPECT_EQ(file.headerCalls, 0);

  Json slow = downloadRequest("/delay/3");
  slow["timeoutMs"] = 200;
  const Saved timedOut = fetch(slow);
  ASSERT_FALSE(timedOut.result);
  EXPECT_EQ(timedOut.result.error().httpStatus, 504);
}

TEST(Downloads, SameRequestAsTheSend) {
  Json request = downloadRequest("/anything");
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
}  // namespace outgoing
