// History against the running service: list, one entry, clear.
#include <filesystem>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "store/data_dir.hpp"
#include "store/store.hpp"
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

// A database of the first release gains the new columns; its entries read as
// they were filed: whole, and without a binary body's file name.
TEST(HistoryUpgrade, EntriesOfTheFirstSchemaReadAsWhole) {
  TempDir dir;
  const auto file = dir.path() / store::kDatabaseFile;
  {
    auto opened = store::Store::open(file);
    ASSERT_TRUE(opened) << opened.error().message;
  }
  {
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    db.exec("ALTER TABLE history DROP COLUMN request_file_name");
    db.exec("ALTER TABLE history DROP COLUMN response_body_truncated");
    for (const char* column : {"request_body_file", "response_body_file", "body_file_bytes", "response_bytes_file"}) {
      db.exec(std::string("ALTER TABLE history DROP COLUMN ") + column);
    }
    db.exec(
        "INSERT INTO history (id, request_id, timestamp, method, url, request_headers_json, request_auth_json, "
        "request_body_type, status_code, status_text, response_headers_json, duration_ms, size_bytes, "
        "response_timestamp, request_body, response_body) VALUES ('old', NULL, '2024-01-01T00:00:00.000Z', "
        "'POST', 'https://api.example/up', '{}', '{\"type\":\"none\"}', 'binary', 200, 'OK', '{}', 5, 4, "
        "'2024-01-01T00:00:00.000Z', 'data:text/plain;base64,Ym9keQ==', 'body')");
    db.exec("PRAGMA user_version = 1");
  }
  auto service = start_service(dir.path());
  HttpClient client(service.port);
  auto entry = client.get("/api/history/old").json();
  EXPECT_EQ(entry["request"]["body"], "data:text/plain;base64,Ym9keQ==");
  EXPECT_FALSE(entry["request"].contains("fileName"));
  EXPECT_EQ(entry["response"]["body"], "body");
  EXPECT_FALSE(entry["response"].contains("bodyTruncated"));
  EXPECT_EQ(SQLite::Database(file).execAndGet("PRAGMA user_version").getInt(), store::Store::latest_schema_version());
}

// A database of the schema before the bytes of bodies that are not text were
// kept: its entries, long bodies in files included, read as they were, without
// bytes; new entries keep theirs, and clearing removes every file.
TEST(HistoryUpgrade, EntriesFiledBeforeBytesWereKeptReadAsText) {
  TempDir dir;
  const auto file = dir.path() / store::kDatabaseFile;
  const std::string long_body(100000, 'l');
  {
    auto opened = store::Store::open(file);
    ASSERT_TRUE(opened) << opened.error().message;
    store::HistoryEntry old;
    old.id = "old";
    old.response_body = long_body;
    ASSERT_TRUE((*opened)->add_history_entry(old));
  }
  {
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    db.exec("ALTER TABLE history DROP COLUMN response_bytes_file");
    db.exec("PRAGMA user_version = 3");
  }
  {
    auto opened = store::Store::open(file);
    ASSERT_TRUE(opened) << opened.error().message;
    auto& store = **opened;
    auto old = store.get_history_entry("old");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->response_body, long_body);
    EXPECT_FALSE(old->response_bytes);
    store::HistoryEntry binary;
    binary.id = "new";
    binary.response_body = "\xEF\xBF\xBD";
    binary.response_bytes = std::string("\xff", 1);
    ASSERT_TRUE(store.add_history_entry(binary));
    EXPECT_EQ(store.get_history_entry("new")->response_bytes, std::string("\xff", 1));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "history-bodies"), {}), 2);
    ASSERT_TRUE(store.clear_history());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "history-bodies"), {}), 0);
  }
  EXPECT_EQ(SQLite::Database(file).execAndGet("PRAGMA user_version").getInt(), store::Store::latest_schema_version());
}

}  // namespace
}  // namespace quillon::testing
