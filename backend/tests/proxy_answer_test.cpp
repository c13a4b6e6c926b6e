// Large proxied answers through the real service: a body of NUL bytes stays
// within the display limit as the answer is written, and answers and history
// lists too large to hold go out in chunks that read exactly as a whole
// answer would.
#include <gtest/gtest.h>

#include "support/proxy_peers.hpp"

namespace quillon::testing {
namespace {

using quillon::outgoing::Json;

bool chunked(const HttpResult& result) {
  for (const auto& [name, value] : result.headers) {
    if (name == "Transfer-Encoding" && value == "chunked") return true;
  }
  return false;
}

// The answer as a whole document writes it: compact, members in their order.
void expect_canonical(const HttpResult& result) {
  EXPECT_EQ(result.body, Json::parse(result.body).dump(-1, ' ', false, Json::error_handler_t::strict));
}

TEST(ProxyAnswer, ZerosOfAGzipBombStayWithinTheDisplayLimitAsWritten) {
  ProxyService service;
  const auto bomb = peers::start_python_peer("raw_peer.py", {"bomb", std::to_string(64 << 20)});
  Json request = send_request("GET", bomb.base() + "/");
  request["maxResponseSizeMb"] = 0;
  request["maxDisplaySizeMb"] = 1;
  const auto answer = service.client->post("/api/proxy/send", request.dump());
  ASSERT_EQ(answer.status, 200u) << answer.body.substr(0, 300);
  // The body is escaped six-fold; the rest of the answer is a few hundred bytes.
  EXPECT_LE(answer.body.size(), (1u << 20) + 4096);
  const Json parsed = Json::parse(answer.body);
  EXPECT_EQ(parsed["sizeBytes"], 64 << 20);
  EXPECT_TRUE(parsed["bodyTruncated"].get<bool>());
  EXPECT_EQ(parsed["body"].get<std::string>(), std::string((1u << 20) / 6, '\0'));
}

TEST(ProxyAnswer, LargeAnswerAndHistoryGoOutInChunksAsTheWholeWouldRead) {
  ProxyService service;
  const auto target = peers::start_python_peer("raw_peer.py", {"reply", "mixed-text"});
  Json request = send_request("GET", target.base() + "/");
  request["requestId"] = "r-big";
  const auto answer = service.client->post("/api/proxy/send", request.dump());
  ASSERT_EQ(answer.status, 200u) << answer.body.substr(0, 300);
  EXPECT_TRUE(chunked(answer));
  expect_canonical(answer);

  // What the target sent, with its stray byte read as U+FFFD.
  std::string piece = "a\u00e9\u20ac\U0001F600\"\\\n\t";
  piece += std::string("\x01\x00", 2) + "<>\xEF\xBF\xBD";
  std::string expected;
  for (int i = 0; i < 32768; ++i) expected += piece;
  const Json parsed = Json::parse(answer.body);
  EXPECT_EQ(parsed["body"].get<std::string>(), expected);
  EXPECT_FALSE(parsed["bodyTruncated"].get<bool>());

  const auto listed = service.client->get("/api/history");
  ASSERT_EQ(listed.status, 200u);
  EXPECT_TRUE(chunked(listed));
  expect_canonical(listed);
  const Json entries = Json::parse(listed.body);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["requestId"], "r-big");
  EXPECT_EQ(entries[0]["response"]["body"].get<std::string>(), expected);

  const auto one = service.client->get("/api/history/" + entries[0]["id"].get<std::string>());
  EXPECT_EQ(one.body, entries[0].dump());
  const auto bodyless = service.client->get("/api/history?bodyless=true");
  EXPECT_FALSE(chunked(bodyless));
  expect_canonical(bodyless);
}

}  // namespace
}  // namespace quillon::testing
