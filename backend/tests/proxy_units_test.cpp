// The history record of a send, built without a socket: what is taken from
// the request as received, from the answer, and from a failure.
#include <gtest/gtest.h>

#include "api/json_input.hpp"
#include "api/proxy_history.hpp"
#include "net/limits.hpp"

namespace quillon::api {
namespace {

using quillon::outgoing::Json;

Json received() {
  return Json::parse(R"({"method":"PUT","url":"https://api.example/items/1?x=1",
    "headers":{"X-Zeta":"z","Authorization":"typed","X-Alpha":"a"},"body":"{\"n\":1}","bodyType":"raw-json",
    "auth":{"type":"basic","username":"u","password":"p"},"requestId":"r-9","httpVersion":"HTTP/1.1",
    "timeoutMs":0,"maxResponseSizeMb":0,"maxDisplaySizeMb":1,"sslVerification":true,"sendNoCacheHeader":true})");
}

TEST(ProxyHistoryRecord, AnswerKeepsTheRequestAsReceivedAndTheResponse) {
  Json answer = Json::parse(R"({"statusCode":201,"statusText":"Created","headers":{"Z-Last":"1","A-First":"2"},
    "durationMs":12,"sizeBytes":4,"timestamp":"2024-05-01T10:00:00.000Z",
    "allRequestHeaders":{"Authorization":"Basic dTpw","Cache-Control":"no-cache"}})");
  Json request = received();
  auto e = history_of_answer(request, answer, "done");
  EXPECT_EQ(e.request_id, "r-9");
  EXPECT_EQ(e.method, "PUT");
  EXPECT_EQ(e.url, "https://api.example/items/1?x=1");
  // The typed headers in their order, not the wire's.
  EXPECT_EQ(e.request_headers_json, R"({"X-Zeta":"z","Authorization":"typed","X-Alpha":"a"})");
  EXPECT_EQ(Json::parse(e.request_auth_json)["type"], "basic");
  EXPECT_EQ(e.request_body, R"({"n":1})");
  EXPECT_EQ(e.request_body_type, "raw-json");
  EXPECT_EQ(e.status_code, 201);
  EXPECT_EQ(e.status_text, "Created");
  EXPECT_EQ(e.response_headers_json, R"({"Z-Last":"1","A-First":"2"})");
  EXPECT_EQ(e.response_body, "done");
  EXPECT_EQ(e.duration_ms, 12);
  EXPECT_EQ(e.size_bytes, 4);
  EXPECT_EQ(e.timestamp, "2024-05-01T10:00:00.000Z");
}

TEST(ProxyHistoryRecord, FailureReadsAsAResponseWithTheDetailAsBody) {
  Json request = received();
  request.erase("requestId");
  request.erase("body");
  auto e = history_of_failure(request, quillon::outgoing::Error{504, "Request timed out", "No answer within 300 ms."},
                              301, "2024-05-01T10:00:00.000Z");
  EXPECT_FALSE(e.request_id);
  EXPECT_EQ(e.request_body, "");
  EXPECT_EQ(e.status_code, 504);
  EXPECT_EQ(e.status_text, "Gateway Timeout");
  EXPECT_EQ(e.response_headers_json, "{}");
  EXPECT_EQ(e.response_body, "No answer within 300 ms.");
  EXPECT_EQ(e.duration_ms, 301);
  EXPECT_EQ(e.size_bytes, 0);
  EXPECT_EQ(e.response_timestamp, "2024-05-01T10:00:00.000Z");
}

TEST(ProxyHistoryRecord, FieldsOfTheWrongTypeFallBack) {
  Json request = Json::parse(R"({"method":5,"url":null,"headers":["x"],"auth":"basic","requestId":""})");
  auto e = history_of_answer(request, Json::object(), "");
  EXPECT_FALSE(e.request_id);
  EXPECT_EQ(e.method, "GET");
  EXPECT_EQ(e.url, "");
  EXPECT_EQ(e.request_headers_json, "{}");
  EXPECT_EQ(e.request_auth_json, store::kNoAuthJson);
  EXPECT_EQ(e.status_code, 0);
}

// The request reader builds the same document as the library's own parser:
// members in their order, the last of a repeated name, arrays and nesting.
TEST(RequestJson, ReadsAsTheLibraryParses) {
  const std::string text = R"({"z":1,"a":[true,null,{"k":"v","k":"w"},[1.5,-2,18446744073709551615]],
    "body":"line\nnext","m":{"n":{"o":[]}},"e":{},"last":"x"})";
  auto read = parse_json(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->dump(), Json::parse(text).dump());
  EXPECT_FALSE(parse_json(R"({"a":[1,})"));
  EXPECT_FALSE(parse_json(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')));
  EXPECT_TRUE(parse_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
}

TEST(BodyLimits, NamedPathsGetTheirOwnBoundOthersTheGeneral) {
  net::Limits limits;
  limits.max_body_bytes = 10;
  limits.larger_bodies = {{"/api/proxy/send", 100}};
  EXPECT_EQ(limits.body_limit_for("/api/proxy/send"), 100u);
  EXPECT_EQ(limits.body_limit_for("/api/proxy/send/x"), 10u);
  EXPECT_EQ(limits.body_limit_for("/api/collections"), 10u);
  EXPECT_EQ(limits.largest_body_limit(), 100u);
}

}  // namespace
}  // namespace quillon::api
