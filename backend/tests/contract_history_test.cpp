// History against the running service: list, one entry, clear.
#include <gtest/gtest.h>

#include "support/workspace_fixture.hpp"

namespace quillon::testing {
namespace {

using nlohmann::ordered_json;

std::vector<std::string> ids_of(const HttpResult& r) {
  std::vector<std::string> ids;
  for (const auto& entry : r.json()) ids.push_back(entry["id"]);
  return ids;
}

class HistoryContract : public ::testing::TestWithParam<Call> {};
TEST_P(HistoryContract, Answers) { run_call(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Calls, HistoryContract,
    ::testing::Values(
        Call{"AllNewestFirst", "GET", "/api/history", "", 200,
             [](WorkspaceFixture&, const HttpResult& r) {
               EXPECT_EQ(ids_of(r), (std::vector<std::string>{"h5", "h4", "h3", "h2", "h1"}));
             }},
        Call{"LimitCountsAfterTheFilter", "GET", "/api/history?limit=2&requestId=r-1", "", 200,
             [](WorkspaceFixture&, const HttpResult& r) {
               EXPECT_EQ(ids_of(r), (std::vector<std::string>{"h3", "h2"}));
             }},
        Call{"FrontEndQueryDropsBothBodies", "GET", "/api/history?limit=50&bodyless=true&requestId=r-1", "", 200,
             [](WorkspaceFixture&, const HttpResult& r) {
               auto list = r.json();
               ASSERT_EQ(list.size(), 3u);
               for (const auto& entry : list) {
                 EXPECT_FALSE(entry["request"].contains("body"));
                 EXPECT_FALSE(entry["response"].contains("body"));
                 EXPECT_EQ(entry["response"]["headers"], (ordered_json{{"Content-Type", "text/plain"}}));
               }
             }},
        Call{"ListWithBodies", "GET", "/api/history?limit=1", "", 200,
             [](WorkspaceFixture&, const HttpResult& r) {
               auto entry = r.json().at(0);
               EXPECT_EQ(entry["request"]["body"], R"({"n":5})");
               EXPECT_EQ(entry["response"]["body"], "response 5");
             }},
        Call{"EncodedRequestIdIsDecoded", "GET", "/api/history?requestId=r%2D2&bodyless=true", "", 200,
             [](WorkspaceFixture&, const HttpResult& r) { EXPECT_EQ(ids_of(r), std::vector<std::string>{"h4"}); }},
        Call{"UnknownRequestIdGivesEmptyList", "GET", "/api/history?limit=50&requestId=nobody", "", 200,
             [](WorkspaceFixture&, const HttpResult& r) { EXPECT_EQ(r.body, "[]"); }},
        Call{"LimitZero", "GET", "/api/history?limit=0", "", 200,
             [](WorkspaceFixture&, const HttpResult& r) { EXPECT_EQ(r.body, "[]"); }},
        Call{"NegativeLimit", "GET", "/api/history?limit=-1", "", 400},
        Call{"TextLimit", "GET", "/api/history?limit=fifty", "", 400},
        Call{"BadBodyless", "GET", "/api/history?bodyless=maybe", "", 400},

        Call{"OneEntryWithBodies", "GET", "/api/history/h2", "", 200,
             [](WorkspaceFixture&, const HttpResult& r) {
               auto entry = r.json();
               EXPECT_EQ(entry["id"], "h2");
               EXPECT_EQ(entry["timestamp"], "2024-01-01T00:00:02.000Z");
               EXPECT_EQ(entry["request"]["url"], "https://api.example/items/2");
               EXPECT_EQ(entry["request"]["method"], "POST");
               // Headers come back as an object, members in their recorded order.
               EXPECT_EQ(entry["request"]["headers"].dump(), R"({"Content-Type":"application/json","Accept":"*/*"})");
               EXPECT_EQ(entry["request"]["auth"]["type"], "none");
               EXPECT_EQ(entry["request"]["bodyType"], "raw-json");
               EXPECT_EQ(entry["request"]["body"], R"({"n":2})");
               EXPECT_EQ(entry["response"]["statusCode"], 202);
               EXPECT_EQ(entry["response"]["statusText"], "OK");
               EXPECT_EQ(entry["response"]["body"], "response 2");
               EXPECT_EQ(entry["response"]["durationMs"], 20);
               EXPECT_EQ(entry["response"]["sizeBytes"], 11);
             }},
        Call{"OneUnknownEntry", "GET", "/api/history/h99", "", 404},

        Call{"ClearRemovesEveryEntry", "DELETE", "/api/history", "", 204,
             [](WorkspaceFixture& f, const HttpResult&) {
               EXPECT_EQ(f.client().get("/api/history").body, "[]");
               EXPECT_EQ(f.client().get("/api/history/h1").status, 404u);
             }},
        Call{"ClearLeavesTheWorkspace", "DELETE", "/api/history", "", 204,
             [](WorkspaceFixture& f, const HttpResult&) {
               EXPECT_EQ(f.client().get("/api/requests").json().size(), 3u);
             }}),
    call_name);

}  // namespace
}  // namespace quillon::testing
