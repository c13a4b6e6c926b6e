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

std::unique_ptr<store::Store> open_store(const TempDir& dir) {
  store::StoreOptions options;
  options.render_request = render_request;  // as the service runs it
  auto store = store::Store::open(dir.path() / "workspace.sqlite3", options);
  EXPECT_TRUE(store) << (store ? "" : store.error().message);
  return store ? std::move(*store) : nullptr;
}

net::Response call(const Router& router, std::string method, std::string path, std::string body = {}) {
  net::Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.target = r.path;
  r.body = std::move(body);
  return router.handle(r);
}

std::string id_of(const net::Response& r) { return ordered_json::parse(r.body).at("id"); }

struct Ids {
  std::string a, b, in_a, loose;
};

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
       ids.b = id_of(call(r, "POST", "/api/collections", ordered_json{{"name", "B"}, {"parentId", ids.a}}.dump()));
     }},
    {"add request to collection",
     [](const Router& r, Ids& ids) {
       auto added = call(r, "POST", "/api/collections/" + ids.a + "/requests", R"({"name":"r1","url":"u"})");
       ids.in_a = ordered_json::parse(added.body).at("requests").at(0).at("id");
     }},
    {"create loose request",
     [](const Router& r, Ids& ids) { ids.loose = id_of(call(r, "POST", "/api/requests", R"({"name":"loose"})")); }},
    {"save request",
     [](const Router& r, Ids& ids) { call(r, "PUT", "/api/requests/" + ids.in_a, R"({"body":"{\"n\":1}"})"); }},
    {"move request",
     [](const Router& r, Ids& ids) {
       call(r, "PUT", "/api/requests/" + ids.loose, ordered_json{{"collectionId", ids.b}}.dump());
     }},
    {"update collection settings",
     [](const Router& r, Ids& ids) {
       call(r, "PATCH", "/api/collections/" + ids.a,
            R"({"name":"A2","headersJson":"[{\"key\":\"K\",\"value\":\"\",\"enabled\":true}]","inheritAuth":false})");
     }},
    {"refused move into own subtree",
     [](const Router& r, Ids& ids) {
       EXPECT_EQ(call(r, "PATCH", "/api/collections/" + ids.a, ordered_json{{"parentId", ids.b}}.dump()).status, 400u);
     }},
    {"refused save of a missing request",
     [](const Router& r, Ids&) { EXPECT_EQ(call(r, "PUT", "/api/requests/missing", R"({"name":"x"})").status, 404u); }},
    {"delete request", [](const Router& r, Ids& ids) { call(r, "DELETE", "/api/requests/" + ids.in_a); }},
    {"delete collection tree", [](const Router& r, Ids& ids) { call(r, "DELETE", "/api/collections/" + ids.a); }},
};

TEST(Listings, AfterEveryChangeEqualAFreshStart) {
  TempDir dir;
  auto store = open_store(dir);
  Router router = make_router(*store);
  Ids ids;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    // Asked before the change too, so that a kept answer exists to go stale.
    for (const char* listing : {"/api/collections", "/api/requests"}) call(router, "GET", listing);
    step.change(router, ids);
    auto fresh = open_store(dir);
    Router fresh_router = make_router(*fresh);
    for (const char* listing : {"/api/collections", "/api/requests"}) {
      auto kept = call(router, "GET", listing);
      auto written = call(fresh_router, "GET", listing);
      EXPECT_EQ(kept.status, 200u) << listing;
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
  ASSERT_EQ(call(router, "POST", "/api/collections", R"({"name":"A"})").status, 201u);
  call(router, "GET", "/api/collections");
  ASSERT_TRUE(store->create_collection("B", std::nullopt));
  auto after = ordered_json::parse(call(router, "GET", "/api/collections").body_text());
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1]["name"], "B");
}

}  // namespace
}  // namespace quillon::api
