// History against the running service: list, one entry, clear.
#include <filesystem>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "quillon/outgoing.hpp"
#include "quillon/text.hpp"
#include "store/data_dir.hpp"
#include "store/store.hpp"
#include "support/workspace_fixture.hpp"

namespace quillon::testing {
namespace {

using nlohmann::ordered_json;

// Checks the history endpoints against a running service, along with how the store reads history
// filed under older database schemas. The parameterized calls use the fixture's five seeded
// entries h1 to h5: the filter checks show that r-1 owns h1 to h3 and r-2 owns h4, and lists come
// newest first. The TEST cases below build their own data directory. They write through
// store::Store, alter the SQLite file by hand, then start the service or reopen the store and read
// the entries back. ids_of reduces a list answer to its ids in their order.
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
               // Of r-1's three entries the two newest come back. A limit applied before the
               // filter would keep h5 and h4 and then return nothing.
               EXPECT_EQ(ids_of(r), (std::vector<std::string>{"h3", "h2"}));
             }},
        Call{"FrontEndQueryDropsBothBodies", "GET", "/api/history?limit=50&bodyless=true&requestId=r-1", "", 200,
             [](WorkspaceFixture&, const HttpResult& r) {
               auto list = r.json();
               ASSERT_EQ(list.size(), 3u);
               for (const auto& entry : list) {
                 // bodyless removes the body from both the request and the response but keeps the
                 // rest, headers included.
                 EXPECT_FALSE(entry["request"].contains("body"));
                 EXPECT_FALSE(entry["response"].contains("body"));
                 EXPECT_EQ(entry["response"]["headers"], (ordered_json{{"Content-Type", "text/plain"}}));
               }
             }},
        Call{"ListWithBodies", "GET", "/api/history?limit=1", "", 200,
             [](WorkspaceFixture&, const HttpResult& r) {
               // limit=1 picks the newest entry, h5, and its bodies come with it because bodyless
               // is not set.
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
               // The timestamp keeps millisecond precision and the Z suffix as filed.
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
               // After clearing, the list is the literal empty array, and even the oldest id
               // answers 404.
               EXPECT_EQ(f.client().get("/api/history").body, "[]");
               EXPECT_EQ(f.client().get("/api/history/h1").status, 404u);
             }},
        Call{"ClearLeavesTheWorkspace", "DELETE", "/api/history", "", 204,
             [](WorkspaceFixture& f, const HttpResult&) {
               // Clearing history leaves the three seeded saved requests in place.
               EXPECT_EQ(f.client().get("/api/requests").json().size(), 3u);
             }}),
    call_name);

// A database of the first release gains the new columns; its entries read as
// they were filed: whole, and without a binary body's file name.
TEST(HistoryUpgrade, EntriesOfTheFirstSchemaReadAsWhole) {
  TempDir dir;
  const auto file = dir.path() / store::kDatabaseFile;
  {
    // Opening creates the file at the latest schema. The scope closes the store before SQLite
    // edits the file.
    auto opened = store::Store::open(file);
    ASSERT_TRUE(opened) << opened.error().message;
  }
  {
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    // Dropping the columns that later schemas added, and then setting user_version to 1, makes the
    // file look like one from the first release.
    db.exec("ALTER TABLE history DROP COLUMN request_file_name");
    db.exec("ALTER TABLE history DROP COLUMN response_body_truncated");
    for (const char* column : {"request_body_file", "response_body_file", "body_file_bytes", "response_bytes_file"}) {
      db.exec(std::string("ALTER TABLE history DROP COLUMN ") + column);
    }
    // The row uses only the first schema's columns; its request body is a data URL with body type
    // binary.
    db.exec(
        "INSERT INTO history (id, request_id, timestamp, method, url, request_headers_json, request_auth_json, "
        "request_body_type, status_code, status_text, response_headers_json, duration_ms, size_bytes, "
        "response_timestamp, request_body, response_body) VALUES ('old', NULL, '2024-01-01T00:00:00.000Z', "
        "'POST', 'https://api.example/up', '{}', '{\"type\":\"none\"}', 'binary', 200, 'OK', '{}', 5, 4, "
        "'2024-01-01T00:00:00.000Z', 'data:text/plain;base64,Ym9keQ==', 'body')");
    db.exec("PRAGMA user_version = 1");
  }
  // Starting the service on this directory upgrades the file, as the user_version check at the end
  // shows.
  auto service = start_service(dir.path());
  HttpClient client(service.port);
  auto entry = client.get("/api/history/old").json();
  EXPECT_EQ(entry["request"]["body"], "data:text/plain;base64,Ym9keQ==");
  // The columns added by the upgrade read as absent, so neither fileName nor bodyTruncated appears
  // in the answer.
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
  // At 100000 characters this body is long enough to be kept in a file under history-bodies, which
  // the file counts below rely on.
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
    // Removing response_bytes_file and setting version 3 gives the schema from before bytes were
    // kept.
    db.exec("ALTER TABLE history DROP COLUMN response_bytes_file");
    db.exec("PRAGMA user_version = 3");
  }
  {
    auto opened = store::Store::open(file);
    ASSERT_TRUE(opened) << opened.error().message;
    auto& store = **opened;
    auto old = store.get_history_entry("old");
    ASSERT_TRUE(old);
    // The old long body still reads whole from its file, and it has no bytes.
    EXPECT_EQ(old->response_body, long_body);
    EXPECT_FALSE(old->response_bytes);
    store::HistoryEntry binary;
    binary.id = "new";
    binary.response_body = "\xEF\xBF\xBD";
    // The new entry carries text and one byte, which shows the upgraded store keeps bytes again.
    binary.response_bytes = std::string("\xff", 1);
    ASSERT_TRUE(store.add_history_entry(binary));
    EXPECT_EQ(store.get_history_entry("new")->response_bytes, std::string("\xff", 1));
    // The directory holds two files once both entries are in, and clear_history must empty it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "history-bodies"), {}), 2);
    ASSERT_TRUE(store.clear_history());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "history-bodies"), {}), 0);
  }
  EXPECT_EQ(SQLite::Database(file).execAndGet("PRAGMA user_version").getInt(), store::Store::latest_schema_version());
}

// Bytes with characters of every length and invalid bytes, some of them
// across the 64 KiB pieces a long body is read from its file in.
std::string awkward_bytes(std::size_t size) {
  static const std::string kPieces[] = {"a",    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",   "\xFF",    "\xE2\x82",
                                        "\x80", "\"",       "\n",           std::string(1, '\0'), "\xF0\x9F"};
  std::string bytes;
  // The index jumps as i*7+3, so the pieces come in an irregular order: i runs 0, 3, 24, 171 and
  // picks pieces 0, 3, 2, 6. The loop stops only after the size is reached, so the result can run
  // a few bytes past it.
  for (std::size_t i = 0; bytes.size() < size; i = i * 7 + 3) bytes += kPieces[i % std::size(kPieces)];
  return bytes;
}

// Entries filed with their text beside their bytes (before a body that is no
// text was kept as its bytes alone) open as they did; one kept as its bytes
// alone reads as the text those bytes make; both alone and in the list.
TEST(HistoryBytes, EntriesReadTheirTextAndBytesFromTheirFiles) {
  TempDir dir;
  // 300000 bytes span several 64 KiB pieces, so pieces of characters fall on their borders.
  const std::string bytes = awkward_bytes(300000);
  const std::string converted = "caf\xC3\xA9";  // "caf\xE9" read in its declared charset
  {
    auto opened = store::Store::open(dir.path() / store::kDatabaseFile);
    ASSERT_TRUE(opened) << opened.error().message;
    std::vector<store::HistoryEntry> entries(4);
    // old keeps both the sanitized text and the raw bytes, the way entries were filed before
    // bodies were kept as bytes alone.
    entries[0].id = "old";
    entries[0].response_body = text::sanitize_utf8(bytes);
    entries[0].response_bytes = bytes;
    entries[1].id = "charset";
    // Here the text differs from a UTF-8 reading of the bytes, so the check can tell which one
    // each field came from.
    entries[1].response_body = converted;
    entries[1].response_bytes = "caf\xE9";
    // new is kept as its bytes alone, with empty text and the flag set, and it must read back as
    // the text those bytes make.
    entries[2].id = "new";
    entries[2].response_body = "";
    entries[2].response_bytes = bytes;
    entries[2].response_text_in_bytes = true;
    entries[3].id = "long-text";
    // long-text has no bytes. Its request body is longer than one 64 KiB piece and ends in a
    // three-byte character.
    entries[3].request_body = std::string(70000, 'r') + "\xE2\x82\xAC";
    entries[3].response_body = text::sanitize_utf8(bytes);
    ASSERT_TRUE((*opened)->add_history_entries(std::move(entries)));
  }
  auto service = start_service(dir.path());
  HttpClient client(service.port);
  const std::string base64 = outgoing::base64_encode(bytes);
  // The same expectations are applied to each entry whether it is fetched alone or in the list:
  // the text in body and the bytes as base64 in bodyBase64.
  const auto check = [&](const ordered_json& entry) {
    const std::string id = entry["id"];
    const auto& response = entry["response"];
    if (id == "charset") {
      EXPECT_EQ(response["body"], converted);
      EXPECT_EQ(response["bodyBase64"], outgoing::base64_encode("caf\xE9"));
      return;
    }
    // old and new both read as the sanitized bytes, so keeping the bytes alone gives the same text
    // as keeping both.
    EXPECT_EQ(response["body"], text::sanitize_utf8(bytes)) << id;
    if (id == "long-text") {
      // An entry without bytes has no bodyBase64 field at all.
      EXPECT_FALSE(response.contains("bodyBase64"));
      EXPECT_EQ(entry["request"]["body"], std::string(70000, 'r') + "\xE2\x82\xAC");
    } else {
      EXPECT_EQ(response["bodyBase64"], base64) << id;
    }
  };
  for (const char* id : {"old", "charset", "new", "long-text"}) {
    auto one = client.get(std::string("/api/history/") + id);
    // Only the first 200 characters of the body go into a failure message, since bodies here run
    // to hundreds of kilobytes.
    ASSERT_EQ(one.status, 200u) << one.body.substr(0, 200);
    check(one.json());
  }
  auto listed = client.get("/api/history");
  ASSERT_EQ(listed.status, 200u);
  ASSERT_EQ(listed.json().size(), 4u);
  for (const auto& entry : listed.json()) check(entry);
}

// The list goes out a page of entries at a time: every entry comes, newest
// first, the limit and the filter counted across the pages.
TEST(HistoryPages, ListsRunAcrossPages) {
  TempDir dir;
  constexpr int kEntries = 75;
  {
    auto opened = store::Store::open(dir.path() / store::kDatabaseFile);
    ASSERT_TRUE(opened) << opened.error().message;
    std::vector<store::HistoryEntry> entries(kEntries);
    for (int i = 0; i < kEntries; ++i) {
      entries[i].id = "e" + std::to_string(i);
      // Every third entry, e0, e3 and so on to e72, belongs to "third", 25 entries in all.
      entries[i].request_id = i % 3 == 0 ? "third" : "other";
      // Even entries get 70000-character bodies and odd ones ten characters, so pages mix long and
      // short bodies.
      entries[i].response_body = std::string(i % 2 == 0 ? 70000 : 10, 'b');
    }
    ASSERT_TRUE((*opened)->add_history_entries(std::move(entries)));
  }
  auto service = start_service(dir.path());
  HttpClient client(service.port);
  // expected lists ids from "from" downward by "step" and stops at count or below zero. For
  // example, expected(72, 75, 3) gives e72, e69 and so on down to e0, which is 25 ids.
  const auto expected = [](int from, int count, int step) {
    std::vector<std::string> ids;
    for (int i = from; i >= 0 && static_cast<int>(ids.size()) < count; i -= step)
      ids.push_back("e" + std::to_string(i));
    return ids;
  };
  EXPECT_EQ(ids_of(client.get("/api/history")), expected(kEntries - 1, kEntries, 1));
  EXPECT_EQ(ids_of(client.get("/api/history?limit=40")), expected(kEntries - 1, 40, 1));
  EXPECT_EQ(ids_of(client.get("/api/history?limit=64&bodyless=true")), expected(kEntries - 1, 64, 1));
  EXPECT_EQ(ids_of(client.get("/api/history?requestId=third")), expected(72, kEntries, 3));
  auto listed = client.get("/api/history?limit=35").json();
  // Index 34, newest first, is e40, an even entry, so its 70000-character body must come through
  // whole.
  EXPECT_EQ(listed[34]["response"]["body"].get<std::string>().size(), 70000u);
}

}  // namespace
}  // namespace quillon::testing
