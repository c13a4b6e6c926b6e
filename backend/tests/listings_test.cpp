// The listings as the routes answer them, kept between calls: after every kind
// of change they must be what a fresh start writes from the database.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/dto.hpp"
#include "api/handlers.hpp"
#include "store/store.hpp"
#include "support/service_process.hpp"

namespace quillon::api {
namespace {

using nlohmann::ordered_json;
using quillon::testing::TempDir;

// Opens the workspace database in the temporary directory with the same render_request the service
// uses. On failure, EXPECT_TRUE records the error message and nullptr is returned.
std::unique_ptr<store::Store> open_store(const TempDir& dir) {
  store::StoreOptions options;
  options.render_request = render_request;  // as the service runs it
  auto store = store::Store::open(dir.path() / "workspace.sqlite3", options);
  EXPECT_TRUE(store) << (store ? "" : store.error().message);
  return store ? std::move(*store) : nullptr;
}

// Builds the request by hand and gives it straight to the router, with no socket in between. The
// target is set to the bare path, so these calls never carry a query string.
net::Response call(const Router& router, std::string method, std::string path, std::string body = {}) {
  net::Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.target = r.path;
  r.body = std::move(body);
  return router.handle(r);
}

// Takes "id" from the JSON answer. at() throws if the body has no such member, so a refused create
// fails the step loudly instead of yielding an empty id.
std::string id_of(const net::Response& r) { return ordered_json::parse(r.body).at("id"); }

// Ids made by earlier steps and read by later ones: collection a, its child b, a request in a
// (in_a), and a request in no collection (loose).
struct Ids {
  std::string a, b, in_a, loose;
};

// A named change applied through the router. The steps in kSteps depend on their order, because
// most of them use ids filled in by earlier steps.
struct Step {
  const char* name;
  std::function<void(const Router&, Ids&)> change;
};

// Each step changes the workspace in one way the page can, or is refused.
const std::vector<Step> kSteps = {
    {"create collection",
     [](const Router& r, Ids& ids) { ids.a = id_of(call(r, "POST", "/api/collections", R"({"name":"A"})")); }},
    {"create sub-collection",
     [](const Router& r, Ids& ids) {
       // Nests B under A, so this step needs the collection from the step before.
       ids.b = id_of(call(r, "POST", "/api/collections", ordered_json{{"name", "B"}, {"parentId", ids.a}}.dump()));
     }},
    {"add request to collection",
     [](const Router& r, Ids& ids) {
       auto added = call(r, "POST", "/api/collections/" + ids.a + "/requests", R"({"name":"r1","url":"u"})");
       // The answer to adding a request is the collection with its requests. A had none until now,
       // so the new request is element 0.
       ids.in_a = ordered_json::parse(added.body).at("requests").at(0).at("id");
     }},
    {"create loose request",
     [](const Router& r, Ids& ids) { ids.loose = id_of(call(r, "POST", "/api/requests", R"({"name":"loose"})")); }},
    {"save request",
     [](const Router& r, Ids& ids) { call(r, "PUT", "/api/requests/" + ids.in_a, R"({"body":"{\"n\":1}"})"); }},
    {"move request",
     [](const Router& r, Ids& ids) {
       // Moves the loose request into B. The move changes both listings at once.
       call(r, "PUT", "/api/requests/" + ids.loose, ordered_json{{"collectionId", ids.b}}.dump());
     }},
    {"update collection settings",
     [](const Router& r, Ids& ids) {
       // headersJson is JSON carried as a string inside JSON, hence the escaped quotes.
       call(r, "PATCH", "/api/collections/" + ids.a,
            R"({"name":"A2","headersJson":"[{\"key\":\"K\",\"value\":\"\",\"enabled\":true}]","inheritAuth":false})");
     }},
    {"refused move into own subtree",
     [](const Router& r, Ids& ids) {
       // B is A's child, so making B A's parent would form a cycle. The route must answer 400, and
       // the listings must still equal a fresh start afterwards.
       EXPECT_EQ(call(r, "PATCH", "/api/collections/" + ids.a, ordered_json{{"parentId", ids.b}}.dump()).status, 400u);
     }},
    {"refused save of a missing request",
     [](const Router& r, Ids&) { EXPECT_EQ(call(r, "PUT", "/api/requests/missing", R"({"name":"x"})").status, 404u); }},
    {"delete request", [](const Router& r, Ids& ids) { call(r, "DELETE", "/api/requests/" + ids.in_a); }},
    {"delete collection tree", [](const Router& r, Ids& ids) { call(r, "DELETE", "/api/collections/" + ids.a); }},
};

// After each step, the long-running router's kept listings must match those of a second store
// opened on the same file, which has nothing kept.
TEST(Listings, AfterEveryChangeEqualAFreshStart) {
  TempDir dir;
  auto store = open_store(dir);
  Router router = make_router(*store);
  Ids ids;
  for (const auto& step : kSteps) {
    // Tags any failure below with the step that caused it.
    SCOPED_TRACE(step.name);
    // Asked before the change too, so that a kept answer exists to go stale.
    for (const char* listing : {"/api/collections", "/api/requests"}) call(router, "GET", listing);
    step.change(router, ids);
    // Opened after the change, so the fresh router writes its listings from what the database
    // holds now.
    auto fresh = open_store(dir);
    Router fresh_router = make_router(*fresh);
    for (const char* listing : {"/api/collections", "/api/requests"}) {
      auto kept = call(router, "GET", listing);
      auto written = call(fresh_router, "GET", listing);
      EXPECT_EQ(kept.status, 200u) << listing;
      // Compares the exact bytes, not parsed values, since a kept listing must be byte for byte
      // what a fresh write gives.
      EXPECT_EQ(kept.body_text(), written.body_text()) << listing;
    }
  }
}

// The kept text follows the store, not the routes: a change that reaches the
// store another way is in the next answer.
TEST(Listings, AChangeMadeBesideTheRoutesIsSeenAtOnce) {
  TempDir dir;
  auto store = open_store(dir);
  Router router = make_router(*store);
  // Creates A through the routes, then lists once so the kept listing text exists before B is
  // added.
  ASSERT_EQ(call(router, "POST", "/api/collections", R"({"name":"A"})").status, 201u);
  call(router, "GET", "/api/collections");
  // Creates B on the store directly, bypassing every route.
  ASSERT_TRUE(store->create_collection("B", std::nullopt));
  auto after = ordered_json::parse(call(router, "GET", "/api/collections").body_text());
  // Exactly two collections, with B second: the direct write is seen without any route having been
  // told.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1]["name"], "B");
}

// The listings written whole from the records, as one writer would.
std::string written_whole(store::Store& store, const std::string& path) {
  // Any path other than the two named ones is treated as environments.
  std::string body;
  JsonWriter out(body);
  out.begin_array();
  if (path == "/api/collections") {
    auto collections = store.list_collections();
    for (const auto& collection : collections.value()) write_collection(out, collection);
  } else if (path == "/api/requests") {
    auto requests = store.list_requests();
    for (const auto& request : requests.value()) write_request(out, request);
  } else {
    auto environments = store.list_environments();
    for (const auto& environment : environments.value()) write_environment(out, environment);
  }
  out.end_array();
  return body;
}

// Each write changes only its rows of the kept texts, which are held in blocks
// of neighbouring rows: after changes in the middle, at the ends and across
// blocks, each listing is still byte for byte the one written whole.
TEST(Listings, KeptRowByRowEqualTheListingsWrittenWhole) {
  TempDir dir;
  auto store = open_store(dir);
  Router router = make_router(*store);
  std::vector<std::string> collections, requests, environments;
  // Four collections, all named "C", so rows differ only by their ids.
  for (int i = 0; i < 4; ++i) collections.push_back(id_of(call(router, "POST", "/api/collections", R"({"name":"C"})")));
  for (int i = 0; i < 300; ++i) {
    // The quote and é in each URL make every row need escaping and multi-byte output.
    auto body = ordered_json{{"name", "R" + std::to_string(i)}, {"url", "u\"\u00e9" + std::to_string(i)}};
    // One request in three (i % 3 == 0) stays loose. The rest spread over the four collections by
    // i % 4; for example, i = 5 goes to collections[1].
    if (i % 3 != 0) body["collectionId"] = collections[static_cast<std::size_t>(i % 4)];
    requests.push_back(id_of(call(router, "POST", "/api/requests", body.dump())));
  }
  for (int i = 0; i < 3; ++i) {
    // All three environments ask to be active, so the active flag moves between rows as they are
    // created.
    environments.push_back(id_of(call(router, "POST", "/api/environments", R"({"name":"E","isActive":true})")));
  }
  const std::vector<Step> changes = {
      {"save in the middle",
       [&](const Router& r, Ids&) { call(r, "PUT", "/api/requests/" + requests[150], R"({"body":"x"})"); }},
      {"move across collections",
       [&](const Router& r, Ids&) {
         call(r, "PUT", "/api/requests/" + requests[70], ordered_json{{"collectionId", collections[3]}}.dump());
       }},
      {"make loose",
       [&](const Router& r, Ids&) { call(r, "PUT", "/api/requests/" + requests[71], R"({"collectionId":null})"); }},
      {"delete a whole block",
       [&](const Router& r, Ids&) {
         // Deletes 64 neighbouring requests, 64 through 127, in a row.
         for (int i = 64; i < 128; ++i) call(r, "DELETE", "/api/requests/" + requests[static_cast<std::size_t>(i)]);
       }},
      {"delete the first and the last",
       [&](const Router& r, Ids&) {
         call(r, "DELETE", "/api/requests/" + requests.front());
         call(r, "DELETE", "/api/requests/" + requests.back());
       }},
      {"rename a collection",
       [&](const Router& r, Ids&) { call(r, "PATCH", "/api/collections/" + collections[1], R"({"name":"renamed"})"); }},
      {"delete a collection", [&](const Router& r, Ids&) { call(r, "DELETE", "/api/collections/" + collections[2]); }},
      {"add after deletes", [&](const Router& r, Ids&) { call(r, "POST", "/api/requests", R"({"name":"late"})"); }},
      {"activate",
       [&](const Router& r, Ids&) { call(r, "POST", "/api/environments/" + environments[0] + "/activate", "{}"); }},
      {"save an environment active",
       [&](const Router& r, Ids&) { call(r, "PUT", "/api/environments/" + environments[2], R"({"isActive":true})"); }},
      {"deactivate", [&](const Router& r, Ids&) { call(r, "POST", "/api/environments/deactivate", "{}"); }},
      {"delete an environment",
       [&](const Router& r, Ids&) { call(r, "DELETE", "/api/environments/" + environments[1]); }},
      {"create an active environment",
       [&](const Router& r, Ids&) { call(r, "POST", "/api/environments", R"({"name":"new","isActive":true})"); }},
  };
  // These steps capture the id vectors by reference and never touch Ids.
  Ids unused;
  for (const auto& step : changes) {
    SCOPED_TRACE(step.name);
    step.change(router, unused);
    // Checks against a listing written whole from the same store just after each change.
    for (const std::string path : {"/api/collections", "/api/requests", "/api/environments"}) {
      auto answer = call(router, "GET", path);
      EXPECT_EQ(answer.status, 200u) << path;
      // Each answer must equal the one written whole from the records, byte for byte.
      EXPECT_EQ(answer.body_text(), written_whole(*store, path)) << path;
    }
  }
  // A fresh start loads the rows all at once, and cuts them into blocks then.
  auto fresh = open_store(dir);
  // The fresh router's listings must equal those the running store writes whole from the records.
  Router fresh_router = make_router(*fresh);
  for (const std::string path : {"/api/collections", "/api/requests", "/api/environments"}) {
    EXPECT_EQ(call(fresh_router, "GET", path).body_text(), written_whole(*store, path)) << path;
  }
}

}  // namespace
}  // namespace quillon::api
