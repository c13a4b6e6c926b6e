// The store on its own: schema on reopen, deep trees, concurrent writers,
// injected clock and ids.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "store/store.hpp"
#include "support/service_process.hpp"

namespace quillon::store {
namespace {

using quillon::testing::TempDir;

std::unique_ptr<Store> open_store(const TempDir& dir, StoreOptions options = {}) {
  auto store = Store::open(dir.path() / "workspace.sqlite3", std::move(options));
  EXPECT_TRUE(store) << (store ? "" : store.error().message);
  return store ? std::move(*store) : nullptr;
}

TEST(Store, ReopeningKeepsDataAndSchemaVersion) {
  TempDir dir;
  {
    auto store = open_store(dir);
    ASSERT_TRUE(store->create_collection("kept", std::nullopt));
  }
  auto store = open_store(dir);
  EXPECT_EQ(store->schema_version().value_or(-1), Store::latest_schema_version());
  auto list = store->list_collections();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().name, "kept");
}

// Deeper than SQLite's trigger depth: the subtree walk must not rely on cascades.
class DeepTree : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreOptions options;
    options.sync_every_commit = false;
    store_ = open_store(dir_, options);
    std::optional<std::string> parent;
    for (int depth = 0; depth < 1200; ++depth) {
      auto created = store_->create_collection("level " + std::to_string(depth), parent);
      ASSERT_TRUE(created);
      ids_.push_back(created->id);
      parent = created->id;
    }
    RequestChanges request;
    request.name = "at the bottom";
    ASSERT_TRUE(store_->add_request_to_collection(ids_.back(), request));
  }

  TempDir dir_;
  std::unique_ptr<Store> store_;
  std::vector<std::string> ids_;
};

TEST_F(DeepTree, DeletingTheRootTakesEveryLevelAndRequest) {
  ASSERT_TRUE(store_->delete_collection(ids_.front()));
  EXPECT_TRUE(store_->list_collections()->empty());
  EXPECT_TRUE(store_->list_requests()->empty());
}

TEST_F(DeepTree, TheRootCannotMoveUnderItsDeepestDescendant) {
  CollectionChanges move;
  move.parent_id = ids_.back();
  auto moved = store_->update_collection(ids_.front(), move);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().fault, Fault::invalid);
  // The deepest may move to the top, which loops nothing.
  move.parent_id = std::optional<std::string>{};
  EXPECT_TRUE(store_->update_collection(ids_.back(), move));
}

// Every field of every collection and request, in listing order.
std::string listing(Store& store) {
  std::string text;
  auto request_line = [](const SavedRequest& r) {
    return r.id + "|" + r.name + "|" + r.method + "|" + r.url + "|" + r.headers_json + "|" + r.query_params_json + "|" +
           r.body + "|" + r.body_type + "|" + r.auth_json + "|" + r.collection_id.value_or("-") + "|" +
           std::to_string(r.inherit_headers) + std::to_string(r.inherit_query_params) + std::to_string(r.inherit_auth) +
           "|" + r.skipped_collection_ids_json + "|" + r.created_at + "|" + r.updated_at + "|" + std::to_string(r.seq) +
           "\n";
  };
  const auto collections = store.list_collections().value();
  const auto requests = store.list_requests().value();
  for (const auto& c : collections) {
    text += "C " + c.id + "|" + c.name + "|" + c.parent_id.value_or("-") + "|" + c.headers_json + "|" +
            c.query_params_json + "|" + c.auth_json + "|" + c.variables_json + "|" + std::to_string(c.inherit_headers) +
            std::to_string(c.inherit_query_params) + std::to_string(c.inherit_auth) +
            std::to_string(c.inherit_variables) + "|" + c.updated_at + "|" + std::to_string(c.seq) + "\n";
    for (const auto& r : c.requests) text += "  " + request_line(r);
  }
  for (const auto& r : requests) text += "R " + request_line(r);
  return text;
}

// Listings come from memory; after every kind of change they must equal what a
// fresh start reads from the database.
TEST(Store, ListingsAlwaysEqualTheDatabase) {
  TempDir dir;
  auto store = open_store(dir);
  auto expect_in_step = [&](const char* step) {
    SCOPED_TRACE(step);
    auto fresh = open_store(dir);
    EXPECT_EQ(listing(*store), listing(*fresh));
  };
  auto make = [&](const std::string& name, std::optional<std::string> parent) {
    return store->create_collection(name, parent).value().id;
  };
  auto add = [&](const std::string& collection, const std::string& name) {
    RequestChanges fields;
    fields.name = name;
    return store->add_request_to_collection(collection, fields).value().requests.back().id;
  };
  std::string a = make("A", std::nullopt), b = make("B", a), c = make("C", std::nullopt), d = make("D", b);
  expect_in_step("collections");
  std::string r1 = add(a, "r1");
  RequestChanges loose;
  loose.name = "r2";
  std::string r2 = store->create_request(loose).value().id;
  std::string r3 = add(b, "r3"), r4 = add(c, "r4"), r5 = add(a, "r5");
  expect_in_step("requests");

  RequestChanges move;
  move.collection_id = std::optional<std::string>{c};
  ASSERT_TRUE(store->update_request(r1, move));
  auto collections = store->list_collections().value();
  ASSERT_EQ(collections[2].requests.size(), 2u);
  EXPECT_EQ(collections[2].requests[0].id, r1);  // creation order, not the order of arrival
  move.collection_id = std::optional<std::string>{a};
  move.name = "r2 in A";
  ASSERT_TRUE(store->update_request(r2, move));
  RequestChanges loosen;
  loosen.collection_id = std::optional<std::string>{};
  ASSERT_TRUE(store->update_request(r5, loosen));
  expect_in_step("request moves");

  CollectionChanges settings;
  settings.name = "A2";
  settings.headers_json = R"([{"key":"k"}])";
  settings.inherit_auth = false;
  ASSERT_TRUE(store->update_collection(a, settings));
  CollectionChanges to_top;
  to_top.parent_id = std::optional<std::string>{};
  ASSERT_TRUE(store->update_collection(d, to_top));
  CollectionChanges under_a;
  under_a.parent_id = std::optional<std::string>{a};
  ASSERT_TRUE(store->update_collection(c, under_a));
  expect_in_step("collection changes");

  // Refused changes leave both sides alone.
  EXPECT_FALSE(store->update_request("missing", move));
  CollectionChanges loop;
  loop.parent_id = std::optional<std::string>{c};
  EXPECT_FALSE(store->update_collection(a, loop));
  expect_in_step("refusals");
  ASSERT_TRUE(store->delete_request(r3));
  ASSERT_TRUE(store->delete_collection(a));
  expect_in_step("deletes");
  EXPECT_EQ(store->list_collections()->size(), 1u);  // D alone
  auto requests = store->list_requests().value();
  ASSERT_EQ(requests.size(), 1u);  // r5, made loose before A went
  EXPECT_EQ(requests.front().id, r5);
  add(d, "r6");
  expect_in_step("after deletes");
  (void)r4;
}

TEST(Store, ParallelWritersAllSucceed) {
  TempDir dir;
  auto store = open_store(dir);
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&] {
      for (int n = 0; n < 25; ++n) {
        if (!store->create_collection("c", std::nullopt)) ++failures;
        if (!store->list_collections()) ++failures;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(store->list_collections()->size(), 200u);
}

// Writes that arrive together share a commit: a refused one among them fails
// alone, and memory and database agree on what was kept.
TEST(Store, WritesCommittedTogetherFailAlone) {
  TempDir dir;
  auto store = open_store(dir);
  const std::string home = store->create_collection("home", std::nullopt).value().id;
  std::atomic<int> wrong{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int n = 0; n < 30; ++n) {
        RequestChanges fields;
        fields.name = std::to_string(t) + "-" + std::to_string(n);
        const bool refused = n % 3 == 0;
        fields.collection_id = std::optional<std::string>{refused ? "missing" : home};
        auto created = store->create_request(fields);
        if (refused ? (created || created.error().fault != Fault::bad_reference) : !created) ++wrong;
        auto removed = store->delete_request("missing");
        if (removed || removed.error().fault != Fault::not_found) ++wrong;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(store->list_collections()->front().requests.size(), 8u * 20u);
  EXPECT_EQ(listing(*store), listing(*open_store(dir)));
}

TEST(Store, ClockAndIdsAreInjected) {
  TempDir dir;
  auto now = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours(12) +
             std::chrono::minutes(30) + std::chrono::milliseconds(45123);
  int next = 0;
  StoreOptions options;
  options.clock = [&] { return now; };
  options.new_id = [&] { return "id-" + std::to_string(++next); };
  auto store = open_store(dir, options);

  auto created = store->create_collection("c", std::nullopt);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->id, "id-1");
  EXPECT_EQ(created->created_at, "2024-05-01T12:30:45.123Z");

  now += std::chrono::seconds(1);
  CollectionChanges rename;
  rename.name = "d";
  auto renamed = store->update_collection("id-1", rename);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->created_at, "2024-05-01T12:30:45.123Z");
  EXPECT_EQ(renamed->updated_at, "2024-05-01T12:30:46.123Z");
}

TEST(Store, HistoryWithoutBodiesCarriesNoBodies) {
  TempDir dir;
  auto store = open_store(dir);
  HistoryEntry entry;
  entry.request_body = "request";
  entry.response_body = "response";
  auto added = store->add_history_entry(entry);
  ASSERT_TRUE(added);
  EXPECT_FALSE(added->id.empty());
  EXPECT_FALSE(added->timestamp.empty());

  HistoryQuery bodyless;
  bodyless.with_bodies = false;
  auto list = store->list_history(bodyless);
  ASSERT_TRUE(list && list->size() == 1);
  EXPECT_FALSE(list->front().request_body);
  EXPECT_FALSE(list->front().response_body);
  EXPECT_EQ(store->get_history_entry(added->id)->response_body, "response");
}

HistoryEntry sized_entry(const std::string& id, std::size_t body_bytes) {
  HistoryEntry e;
  e.id = id;
  e.url = "";
  e.request_headers_json = "";
  e.request_auth_json = "";
  e.response_headers_json = "";
  e.request_body = "";
  e.response_body = std::string(body_bytes, 'x');
  return e;
}

std::vector<std::string> history_ids(Store& store) {
  std::vector<std::string> ids;
  HistoryQuery bodyless;
  bodyless.with_bodies = false;
  auto listed = store.list_history(bodyless);
  EXPECT_TRUE(listed);
  if (listed) {
    for (const auto& e : *listed) ids.push_back(e.id);
  }
  return ids;
}

struct BoundsCase {
  const char* name;
  HistoryBounds bounds;
  std::vector<std::size_t> body_bytes;  // filed in this order as h1, h2, ...
  std::vector<std::string> kept;        // newest first
};

class HistoryBoundsTest : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(HistoryBoundsTest, OldestGoFirst) {
  const auto& c = GetParam();
  TempDir dir;
  StoreOptions options;
  options.history_bounds = c.bounds;
  auto store = open_store(dir, options);
  // Queued one by one, as sends file them; the read waits for the queue.
  for (std::size_t i = 0; i < c.body_bytes.size(); ++i) {
    store->queue_history_entry(sized_entry("h" + std::to_string(i + 1), c.body_bytes[i]));
  }
  EXPECT_EQ(history_ids(*store), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryBoundsTest,
    ::testing::Values(BoundsCase{"EntriesCap", {3, 0}, {1, 1, 1, 1, 1}, {"h5", "h4", "h3"}},
                      BoundsCase{"BytesCap", {0, 100}, {40, 40, 40, 10}, {"h4", "h3", "h2"}},
                      BoundsCase{"BytesCapExactlyMet", {0, 80}, {40, 40}, {"h2", "h1"}},
                      BoundsCase{"BothCapsTheTighterWins", {2, 1000}, {10, 10, 10}, {"h3", "h2"}},
                      BoundsCase{"NewestStaysEvenWhenAloneTooLarge", {0, 50}, {10, 80}, {"h2"}},
                      BoundsCase{"NoCaps", {0, 0}, {100, 100, 100}, {"h3", "h2", "h1"}},
                      BoundsCase{"BytesCapCountsBodiesInFiles", {0, 200000}, {100000, 100000, 100000}, {"h3", "h2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Store, HistoryBoundsApplyToEntriesFiledBeforeAReopen) {
  TempDir dir;
  {
    StoreOptions unbounded;
    unbounded.history_bounds = {0, 0};
    auto store = open_store(dir, unbounded);
    ASSERT_TRUE(store->add_history_entries({sized_entry("h1", 30), sized_entry("h2", 30), sized_entry("h3", 30)}));
  }
  StoreOptions options;
  options.history_bounds = {0, 70};
  auto store = open_store(dir, options);
  store->queue_history_entry(sized_entry("h4", 30));
  EXPECT_EQ(history_ids(*store), (std::vector<std::string>{"h4", "h3"}));
}

std::vector<std::string> files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Long bodies live in files beside the database: they read back whole, count
// towards the bytes bound across a reopen, and go with their entries. Files
// no row names (a kill between the two) go; others' files and names no row
// should hold are never touched.
TEST(Store, LongHistoryBodiesLiveBesideTheDatabase) {
  TempDir dir;
  const auto folder = dir.path() / "history-bodies";
  const std::string request(1 << 20, 'q'), response(100000, 'r');
  auto long_entry = [&](const std::string& id) {
    HistoryEntry e = sized_entry(id, 0);
    e.request_body = request;
    e.response_body = response;
    return e;
  };
  {
    StoreOptions options;
    options.history_bounds = {0, 0};
    auto store = open_store(dir, options);
    ASSERT_TRUE(store->add_history_entries({long_entry("h1"), long_entry("h2"), sized_entry("small", 10)}));
    EXPECT_EQ(files_in(folder).size(), 4u);
    auto h1 = store->get_history_entry("h1");
    ASSERT_TRUE(h1);
    EXPECT_EQ(h1->request_body, request);
    EXPECT_EQ(h1->response_body, response);
    EXPECT_EQ(store->get_history_entry("small")->response_body, std::string(10, 'x'));
  }
  EXPECT_LT(std::filesystem::file_size(dir.path() / "workspace.sqlite3"), 1u << 20);
  // A file whose row never committed, and one that is not ours.
  std::ofstream(folder / "00000000-0000-0000-0000-000000000000.body") << "left by a kill";
  std::ofstream(folder / "notes.txt") << "not ours";
  // A row naming a path outside the folder reads as an empty body.
  SQLite::Database(dir.path() / "workspace.sqlite3", SQLite::OPEN_READWRITE)
      .exec("UPDATE history SET response_body_file = '../workspace.sqlite3' WHERE id = 'small'");

  StoreOptions bounded;
  bounded.history_bounds = {0, 2 * (request.size() + response.size()) + 10};
  auto store = open_store(dir, bounded);
  EXPECT_EQ(store->get_history_entry("small")->response_body, "");
  store->queue_history_entry(long_entry("h3"));  // over the bound: h1 goes, and its files
  EXPECT_EQ(history_ids(*store), (std::vector<std::string>{"h3", "small", "h2"}));
  EXPECT_EQ(files_in(folder).size(), 5u) << "h2's, h3's and notes.txt";
  EXPECT_EQ(store->get_history_entry("h2")->request_body, request);
  ASSERT_TRUE(store->clear_history());
  EXPECT_EQ(files_in(folder), std::vector<std::string>{"notes.txt"});
}

// The exact bytes of a body that is not text go to a file of their own,
// whatever their size, read back with the bodies only, count towards the
// bytes bound, and go with their entry.
TEST(Store, TheBytesOfABodyThatIsNotTextLiveBesideTheDatabase) {
  TempDir dir;
  const auto folder = dir.path() / "history-bodies";
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  auto binary_entry = [&](const std::string& id) {
    HistoryEntry e = sized_entry(id, 10);
    e.response_bytes = bytes;
    return e;
  };
  StoreOptions options;
  // Room for two entries with their bytes; not for three.
  options.history_bounds = {0, 2 * (10 + bytes.size()) + 5};
  auto store = open_store(dir, options);
  ASSERT_TRUE(store->add_history_entries({binary_entry("b1"), sized_entry("text", 10)}));
  ASSERT_EQ(files_in(folder).size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(folder / files_in(folder)[0]), bytes.size());
  auto b1 = store->get_history_entry("b1");
  ASSERT_TRUE(b1);
  EXPECT_EQ(b1->response_bytes, bytes);
  EXPECT_EQ(b1->response_body, std::string(10, 'x'));
  EXPECT_FALSE(store->get_history_entry("text")->response_bytes);
  HistoryQuery bodyless;
  bodyless.with_bodies = false;
  EXPECT_FALSE(store->list_history(bodyless)->back().response_bytes);
  EXPECT_EQ(store->list_history({})->back().response_bytes, bytes);

  store->queue_history_entry(binary_entry("b2"));  // over the bound: b1 goes, and its file
  EXPECT_EQ(history_ids(*store), (std::vector<std::string>{"b2", "text"}));
  ASSERT_EQ(files_in(folder).size(), 1u);
  EXPECT_EQ(store->get_history_entry("b2")->response_bytes, bytes);
  ASSERT_TRUE(store->clear_history());
  EXPECT_TRUE(files_in(folder).empty());
}

// Entries larger than the queue's room, filed from threads at once, are all
// written and none is lost; the last one's body is kept whole.
TEST(Store, LargeEntriesQueuedFasterThanWrittenAreAllFiled) {
  TempDir dir;
  StoreOptions options;
  options.history_bounds = {0, 0};
  auto store = open_store(dir, options);
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&, i] { store->queue_history_entry(sized_entry("big" + std::to_string(i), 20 << 20)); });
  }
  for (auto& sender : senders) sender.join();
  // The queue drains: a send about to take in a large answer is let go again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!store->has_history_room() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(store->has_history_room());
  auto ids = history_ids(*store);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"big0", "big1", "big2", "big3"}));
  auto entry = store->get_history_entry("big3");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->response_body.value_or("").size(), std::size_t{20} << 20);
}

// Filing is on the thread that answers the send: while another connection
// holds the database, entries past the queue's room still go in at once, and
// are all written once the database is free.
TEST(Store, FilingNeverWaitsForTheDatabasePastTheQueuesRoom) {
  TempDir dir;
  StoreOptions options;
  options.history_bounds = {0, 0};
  auto store = open_store(dir, options);
  SQLite::Database holder(dir.path() / "workspace.sqlite3", SQLite::OPEN_READWRITE);
  holder.exec("BEGIN IMMEDIATE");
  auto filing = std::async(std::launch::async, [&] {
    for (int i = 0; i < 3; ++i) store->queue_history_entry(sized_entry("big" + std::to_string(i), 20 << 20));
  });
  const bool filed = filing.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  holder.exec("COMMIT");
  ASSERT_TRUE(filed) << "filing waited for the database";
  filing.get();
  auto ids = history_ids(*store);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"big0", "big1", "big2"}));
}

// Another connection holding the database past the busy timeout loses no
// entry: the writer tries again until it is free, and a read meanwhile holds
// the entries still waiting.
TEST(Store, EntriesOutlastADatabaseHeldPastTheBusyTimeout) {
  TempDir dir;
  StoreOptions options;
  std::promise<std::string> told;
  std::once_flag once;
  options.report_history_failure = [&](const std::string& text) {
    std::call_once(once, [&] { told.set_value(text); });
  };
  auto store = open_store(dir, options);
  SQLite::Database holder(dir.path() / "workspace.sqlite3", SQLite::OPEN_READWRITE);
  holder.exec("BEGIN IMMEDIATE");
  store->queue_history_entry(sized_entry("held", 10));
  auto report = told.get_future();
  ASSERT_EQ(report.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_NE(report.get().find("wait to be filed"), std::string::npos);
  EXPECT_EQ(history_ids(*store), std::vector<std::string>{"held"});
  store->queue_history_entry(sized_entry("later", 10));
  holder.exec("COMMIT");
  EXPECT_EQ(history_ids(*store), (std::vector<std::string>{"later", "held"}));
}

// While another program holds the database, every read holds the entries
// waiting to be filed, as it would once they are: filtered, limited, newest
// first, with their bodies where asked for, and none twice once written.
TEST(Store, HistoryReadsHoldTheWaitingEntriesWhileAnotherProgramHoldsTheDatabase) {
  TempDir dir;
  auto store = open_store(dir);
  auto filed_for = [](const std::string& id, const std::string& request_id) {
    HistoryEntry e = sized_entry(id, 10);
    e.request_id = request_id;
    e.url = "http://example.test/" + id;
    e.response_body = "body of " + id;
    return e;
  };
  ASSERT_TRUE(store->add_history_entry(filed_for("stored", "a")));
  SQLite::Database holder(dir.path() / "workspace.sqlite3", SQLite::OPEN_READWRITE);
  holder.exec("BEGIN IMMEDIATE");
  for (const char* id : {"w1", "w2", "w3"})
    store->queue_history_entry(filed_for(id, id == std::string("w2") ? "b" : "a"));

  const auto check = [&] {
    EXPECT_EQ(history_ids(*store), (std::vector<std::string>{"w3", "w2", "w1", "stored"}));
    HistoryQuery for_a;
    for_a.request_id = "a";
    for_a.limit = 2;
    auto listed = store->list_history(for_a);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].id, "w3");
    EXPECT_EQ((*listed)[0].url, "http://example.test/w3");
    EXPECT_EQ((*listed)[0].response_body, "body of w3");
    EXPECT_EQ((*listed)[1].id, "w1");
    for_a.limit = 5;
    EXPECT_EQ(store->list_history(for_a)->size(), 3u);
    auto one = store->get_history_entry("w2");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->request_id, "b");
    EXPECT_EQ(one->response_body, "body of w2");
  };
  check();
  holder.exec("COMMIT");
  check();
}

// A workspace write that finds the database held by another program past the
// wait fails as such, and changes nothing.
TEST(Store, AWriteRefusedForAnotherProgramsHoldSaysSo) {
  TempDir dir;
  auto store = open_store(dir);
  SQLite::Database holder(dir.path() / "workspace.sqlite3", SQLite::OPEN_READWRITE);
  holder.exec("BEGIN IMMEDIATE");
  auto created = store->create_collection("refused", std::nullopt);
  auto variables = store->set_global_variables_json("[]");
  holder.exec("ROLLBACK");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().fault, Fault::held) << created.error().message;
  ASSERT_FALSE(variables);
  EXPECT_EQ(variables.error().fault, Fault::held) << variables.error().message;
  EXPECT_TRUE(store->list_collections()->empty());
}

// A body file replaced by a link named as ours (or by another kind of file)
// is never followed: the entry reads as if the file were gone.
TEST(Store, HistoryBodyFilesAreNotFollowedThroughLinks) {
  TempDir dir;
  const auto folder = dir.path() / "history-bodies";
  const auto secret = dir.path() / "secret.txt";
  std::ofstream(secret) << "not the history's";
  auto store = open_store(dir);
  HistoryEntry entry = sized_entry("linked", 0);
  entry.response_body = std::string(100000, 'r');
  entry.response_bytes = std::string("\xff\xfe bytes");
  ASSERT_TRUE(store->add_history_entry(entry));
  const auto names = files_in(folder);
  ASSERT_EQ(names.size(), 2u);
  for (const auto& name : names) {
    std::filesystem::remove(folder / name);
    std::filesystem::create_symlink(secret, folder / name);
  }
  auto read = store->get_history_entry("linked");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->response_body, "");
  EXPECT_FALSE(read->response_bytes);
  EXPECT_TRUE(read->response_bytes_lost);
  auto listed = store->list_history({});
  ASSERT_TRUE(listed && listed->size() == 1);
  EXPECT_EQ(listed->front().response_body, "");
  // Cleared with its entry: the link goes, what it pointed at stays.
  ASSERT_TRUE(store->clear_history());
  EXPECT_TRUE(files_in(folder).empty());
  EXPECT_TRUE(std::filesystem::exists(secret));
}

TEST(Store, HistoryReadsAndClearSeeEveryQueuedEntry) {
  TempDir dir;
  auto store = open_store(dir);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
      const std::string id = "r" + std::to_string(round) + "-" + std::to_string(i);
      store->queue_history_entry(sized_entry(id, 10));
      // Each read right after its queueing, with no wait of any kind.
      ASSERT_TRUE(store->get_history_entry(id)) << id;
      expected.insert(expected.begin(), id);
    }
    EXPECT_EQ(history_ids(*store), expected);
    store->queue_history_entry(sized_entry("last", 10));
    ASSERT_TRUE(store->clear_history());
    EXPECT_TRUE(history_ids(*store).empty()) << "an entry queued before the clear survived it";
  }
}

}  // namespace
}  // namespace quillon::store
