// Through the real service: a send abandoned by the front end aborts its
// transfer and files nothing; downloads stream as they arrive with the
// target's type and a cleaned file name; the OAuth 2.0 token endpoint.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "api/transfers.hpp"
#include "support/proxy_peers.hpp"

namespace quillon::testing {
namespace {

using quillon::outgoing::Json;
using namespace std::chrono_literals;

bool has_head(const std::string& received) { return received.find("\r\n\r\n") != std::string::npos; }

std::string head_of(const std::string& received) { return received.substr(0, received.find("\r\n\r\n") + 2); }

bool head_has(const std::string& head, const std::string& line) {
  return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

// Waits for the target to see the connection close; prints how long it took.
void expect_target_sees_drop(peers::Peer& target, std::chrono::steady_clock::time_point since) {
  const auto closed = target.process->read_line(5s);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
  ASSERT_TRUE(closed && closed->starts_with("CLOSED")) << "the target never saw its connection dropped";
  std::cout << "client gone to target connection dropped: " << ms.count() << " ms\n";
}

void expect_history_empty(ProxyService& service) {
  // Long enough for a transfer that was not aborted to have been filed.
  std::this_thread::sleep_for(300ms);
  auto listed = service.client->get("/api/history?limit=50&bodyless=true");
  EXPECT_EQ(listed.json().size(), 0u) << listed.body;
}

TEST(ProxyCancel, ClosedConnectionAbortsTheSendAndFilesNothing) {
  ProxyService service;
  auto target = peers::start_python_peer("raw_peer.py", {"stall"});
  Json request = send_request("GET", target.base() + "/slow");
  request["requestId"] = "r-1";
  request["timeoutMs"] = 0;

  RawConnection front(service.port());
  front.write(post_bytes(service.port(), "/api/proxy/send", request.dump()));
  ASSERT_EQ(target.process->read_line(10s).value_or(""), "REQUEST");
  const auto start = std::chrono::steady_clock::now();
  front.close();
  expect_target_sees_drop(target, start);
  expect_history_empty(service);
}

TEST(ProxyDownload, StreamsTheBodyAsItArrivesAndStopsWhenTheClientLeaves) {
  ProxyService service;
  // Answers its head and 1000 bytes of a 100 MB body, then stalls.
  auto target = peers::start_python_peer("raw_peer.py", {"stall-body"});
  Json request = download_request("GET", target.base() + "/files/report.pdf?x=1");

  RawConnection front(service.port());
  front.write(post_bytes(service.port(), "/api/proxy/download", request.dump(), "Origin: http://localhost:4200\r\n"));
  ASSERT_EQ(target.process->read_line(10s).value_or(""), "REQUEST");
  // The first bytes reach the client while the target still holds the rest.
  ASSERT_TRUE(front.read_until(
      [](const std::string& got) { return has_head(got) && got.size() - head_of(got).size() >= 1000; }, 5s))
      << front.received().substr(0, 400);
  const std::string head = head_of(front.received());
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
  EXPECT_TRUE(head_has(head, "Content-Type: application/pdf")) << head;
  EXPECT_TRUE(head_has(head, "Content-Disposition: attachment; filename=\"report.pdf\"")) << head;
  EXPECT_TRUE(head_has(head, "Transfer-Encoding: chunked")) << head;
  // The page may read the file name only when it is exposed.
  EXPECT_TRUE(head_has(head, "Access-Control-Allow-Origin: http://localhost:4200")) << head;
  EXPECT_TRUE(head_has(head, "Access-Control-Expose-Headers: Content-Disposition")) << head;

  const auto start = std::chrono::steady_clock::now();
  front.close();
  expect_target_sees_drop(target, start);
  expect_history_empty(service);
}

TEST(ProxyDownload, DeliversEveryByteUnderTheTargetsName) {
  ProxyService service;
  constexpr std::size_t kBytes = 8u * 1024 * 1024 + 17;
  auto target = peers::start_python_peer("raw_peer.py", {"stream", std::to_string(kBytes)});
  auto result =
      service.client->post("/api/proxy/download", download_request("GET", target.base() + "/x/big.bin").dump());
  ASSERT_EQ(result.status, 200u);
  EXPECT_EQ(result.body.size(), kBytes);
  EXPECT_EQ(result.body.find_first_not_of('\0'), std::string::npos);
  EXPECT_EQ(result.header("Content-Type").value_or(""), "application/octet-stream");
  EXPECT_EQ(result.header("Content-Disposition").value_or(""), "attachment; filename=\"big.bin\"");
  expect_history_empty(service);
}

TEST(ProxyDownload, NameFromTheTargetIsCleaned) {
  ProxyService service;
  auto httpbin = peers::start_python_peer("httpbin_peer.py");
  const std::string url =
      httpbin.base() +
      "/response-headers?Content-Disposition=attachment%3B%20filename%3D%22..%2F..%2Fetc%2Fdata.csv%22";
  auto result = service.client->post("/api/proxy/download", download_request("GET", url).dump());
  ASSERT_EQ(result.status, 200u) << result.body;
  EXPECT_EQ(result.header("Content-Disposition").value_or(""), "attachment; filename=\"data.csv\"");
}

// A client that reads its download slowly holds the transfer back, paused on
// the lane instead of on a thread of its own: more slow downloads at once than
// the service once had threads for all stream to their end, and a send and a
// token fetch are answered while they wait.
TEST(ProxyDownload, SlowReadersHoldNoThreadAndEveryDownloadGoesOn) {
  constexpr int kDownloads = 80;  // past the 64 calls that each held a thread
  constexpr std::size_t kBytes = 4u * 1024 * 1024;
  ProxyService service;
  auto target = peers::start_python_peer("raw_peer.py", {"stream", std::to_string(kBytes)});
  auto who = peers::start_python_peer("raw_peer.py", {"whoami"});
  auto tokens = peers::start_python_peer("token_peer.py");
  const std::string request = download_request("GET", target.base() + "/big.bin").dump();
  const pid_t pid = service.service.process->pid();
  const long idle_threads = process_status_kb(pid, "Threads:");
  std::vector<std::unique_ptr<RawConnection>> readers;
  for (int i = 0; i < kDownloads; ++i) {
    readers.push_back(std::make_unique<RawConnection>(service.port()));
    readers.back()->write(post_bytes(service.port(), "/api/proxy/download", request, "Connection: close\r\n"));
  }
  // Each has begun (its head and first bytes are here) and is read no further.
  for (auto& reader : readers) {
    ASSERT_TRUE(reader->read_until(
        [](const std::string& got) { return has_head(got) && got.size() > head_of(got).size() + 2; }, 20s))
        << reader->received().substr(0, 300);
    ASSERT_TRUE(reader->received().starts_with("HTTP/1.1 200")) << head_of(reader->received());
  }
  EXPECT_LT(process_status_kb(pid, "Threads:") - idle_threads, kDownloads / 4)
      << "the service runs a thread per download";

  auto sent = service.client->post("/api/proxy/send", send_request("GET", who.base() + "/who").dump());
  EXPECT_EQ(sent.status, 200u) << sent.body;
  Json token{{"tokenUrl", tokens.base() + "/token"},
             {"clientId", "confidential"},
             {"clientSecret", "s3cret"},
             {"grantType", "client_credentials"}};
  auto fetched = service.client->post("/api/auth/oauth2/token", token.dump());
  EXPECT_EQ(fetched.status, 200u) << fetched.body;

  for (auto& reader : readers) {
    std::string tail;
    EXPECT_GT(reader->discard_to_end(tail), kBytes);
    EXPECT_TRUE(tail.ends_with("\r\n0\r\n\r\n")) << "a download was cut short";
  }
}

// Downloads whose clients stop reading keep their places among the calls on
// the lanes. They have a share of their own, so a send and a token fetch
// still find room, and downloads past the share are refused as before.
TEST(ProxyDownload, StalledDownloadsLeaveRoomForSendsAndTokenFetches) {
  using api::Transfers;
  ProxyService service;
  auto target = peers::start_python_peer("raw_peer.py", {"stall-body"});
  auto who = peers::start_python_peer("raw_peer.py", {"whoami"});
  auto tokens = peers::start_python_peer("token_peer.py");
  const std::string request = download_request("GET", target.base() + "/stalled.bin").dump();
  std::vector<std::unique_ptr<RawConnection>> readers;
  for (std::size_t i = 0; i < Transfers::kMaxOnLanes; ++i) {
    readers.push_back(std::make_unique<RawConnection>(service.port()));
    readers.back()->write(post_bytes(service.port(), "/api/proxy/download", request, "Connection: close\r\n"));
  }
  // Each has its head, and none reads further.
  std::size_t began = 0, refused = 0;
  for (auto& reader : readers) {
    ASSERT_TRUE(reader->read_until(has_head, 20s)) << reader->received().substr(0, 300);
    if (reader->received().starts_with("HTTP/1.1 200")) ++began;
    if (reader->received().starts_with("HTTP/1.1 503")) ++refused;
  }
  EXPECT_EQ(began, Transfers::kMaxDownloadsOnLanes);
  EXPECT_EQ(refused, Transfers::kMaxOnLanes - Transfers::kMaxDownloadsOnLanes);

  auto sent = service.client->post("/api/proxy/send", send_request("GET", who.base() + "/who").dump());
  EXPECT_EQ(sent.status, 200u) << sent.body;
  Json token{{"tokenUrl", tokens.base() + "/token"},
             {"clientId", "confidential"},
             {"clientSecret", "s3cret"},
             {"grantType", "client_credentials"}};
  auto fetched = service.client->post("/api/auth/oauth2/token", token.dump());
  EXPECT_EQ(fetched.status, 200u) << fetched.body;
  auto more = service.client->post("/api/proxy/download", request);
  EXPECT_EQ(more.status, 503u);
  EXPECT_EQ(more.body, "Too many outgoing requests are running at once; try again when one has finished.");
}

struct FailedDownload {
  std::string name;
  std::function<std::string()> url;
  unsigned status;
};

std::ostream& operator<<(std::ostream& out, const FailedDownload& c) { return out << c.name; }

class DownloadFailure : public ::testing::TestWithParam<FailedDownload> {};

TEST_P(DownloadFailure, IsPlainTextBeforeAnyByte) {
  ProxyService service;
  auto result = service.client->post("/api/proxy/download", download_request("GET", GetParam().url()).dump());
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_TRUE(result.header("Content-Type").value_or("").starts_with("text/plain")) << result.body;
  EXPECT_FALSE(result.body.empty());
  EXPECT_EQ(result.header("Content-Disposition"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, DownloadFailure,
    ::testing::Values(FailedDownload{"RefusedConnection",
                                     [] { return "http://127.0.0.1:" + std::to_string(peers::free_port()) + "/f"; },
                                     502},
                      FailedDownload{"FileUrl", [] { return std::string("file:///etc/passwd"); }, 400}),
    [](const auto& info) { return info.param.name; });

class Token : public ::testing::Test {
 protected:
  Json token_request(const std::string& grant, const std::string& secret) {
    Json r = Json::object();
    r["tokenUrl"] = peer_.base() + "/token";
    r["clientId"] = "confidential";
    r["clientSecret"] = secret;
    r["scope"] = "read";
    r["grantType"] = grant;
    return r;
  }
  HttpResult fetch(const Json& request) { return service_.client->post("/api/auth/oauth2/token", request.dump()); }

  ProxyService service_;
  peers::Peer peer_ = peers::start_python_peer("token_peer.py");
};

TEST_F(Token, ClientCredentialsGiveTheToken) {
  auto result = fetch(token_request("client_credentials", "s3cret"));
  ASSERT_EQ(result.status, 200u) << result.body;
  Json answer = result.json();
  EXPECT_EQ(answer["accessToken"], "client_credentials-basic-read");
  EXPECT_EQ(answer["refreshToken"], "r-client_credentials-basic-read");
  EXPECT_EQ(answer["expiresIn"], 3600);
}

TEST_F(Token, AuthorizationCodeIs400ForItNeedsASignIn) {
  auto result = fetch(token_request("authorization_code", "s3cret"));
  ASSERT_EQ(result.status, 400u) << result.body;
  EXPECT_NE(result.json()["detail"].get<std::string>().find("interactive"), std::string::npos);
}

TEST_F(Token, TheServersErrorBecomesTheErrorBodyWithoutTheSecret) {
  auto result = fetch(token_request("client_credentials", "wrong-secret"));
  EXPECT_GE(result.status, 400u);
  Json error = result.json();
  EXPECT_NE(error["detail"].get<std::string>().find("invalid_client"), std::string::npos) << result.body;
  EXPECT_EQ(result.body.find("wrong-secret"), std::string::npos);
}

// A token fetch whose client leaves drops its connection to the token server at once.
TEST(TokenCancel, AFetchTheClientLeavesDropsItsConnection) {
  ProxyService service;
  auto target = peers::start_python_peer("raw_peer.py", {"stall"});
  Json request{{"tokenUrl", target.base() + "/token"}, {"clientId", "public"}};
  RawConnection front(service.port());
  front.write(post_bytes(service.port(), "/api/auth/oauth2/token", request.dump()));
  ASSERT_EQ(target.process->read_line(10s).value_or(""), "REQUEST");
  const auto start = std::chrono::steady_clock::now();
  front.close();
  expect_target_sees_drop(target, start);
}

}  // namespace
}  // namespace quillon::testing
