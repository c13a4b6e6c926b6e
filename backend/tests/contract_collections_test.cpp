// Collections against the running service: each call's success and its errors.
#include <gtest/gtest.h>

#include "support/workspace_fixture.hpp"

namespace quillon::testing {
namespace {

using nlohmann::ordered_json;

// A linear search on "id". It returns JSON null when no item matches, so the checks after it fail
// on null fields.
ordered_json find_by_id(const ordered_json& list, const std::string& id) {
  for (const auto& item : list) {
    if (item["id"] == id) return item;
  }
  return nullptr;
}

// Reads the list back through the service, so checks see what was stored, not what the call
// answered.
ordered_json collections(WorkspaceFixture& f) { return f.client().get("/api/collections").json(); }

// Keeps list order, so comparing names also checks creation order.
std::vector<std::string> names_of(const ordered_json& list) {
  std::vector<std::string> names;
  for (const auto& item : list) names.push_back(item["name"]);
  return names;
}

// A failed write must leave the collection exactly as it was.
void top_unchanged(WorkspaceFixture& f, const HttpResult&) {
  // Reads Top afresh after the refused call and compares it with the fixture's texts and its
  // top-level place. The unused second parameter lets it serve as a case's check.
  auto top = find_by_id(collections(f), f.world().top);
  EXPECT_EQ(top["name"], "Top");
  EXPECT_EQ(top["headersJson"], kHeadersText);
  EXPECT_EQ(top["parentId"], nullptr);
}

// Placeholders such as {top} in a path or body name the fixture's records; the checks compare
// against f.world() ids. The counts in the checks, 4 collections and 3 requests, assume each case
// starts from the fixture's workspace.
class CollectionsContract : public ::testing::TestWithParam<Call> {};
TEST_P(CollectionsContract, Answers) { run_call(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Calls, CollectionsContract,
    ::testing::Values(
        Call{"ListIsFlatInCreationOrderWithRequests", "GET", "/api/collections", "", 200,
             [](WorkspaceFixture& f, const HttpResult& r) {
               // The list is flat: Child and Grandchild stand beside Top, and nesting shows only
               // through parentId.
               auto list = r.json();
               EXPECT_EQ(names_of(list), (std::vector<std::string>{"Top", "Child", "Grandchild", "Other"}));
               auto top = find_by_id(list, f.world().top);
               EXPECT_EQ(top["headersJson"], kHeadersText);
               EXPECT_EQ(top["authJson"], kAuthText);
               EXPECT_EQ(top["inheritQueryParams"], false);
               ASSERT_EQ(top["requests"].size(), 1u);
               EXPECT_EQ(top["requests"][0]["id"], f.world().top_request);
               EXPECT_EQ(find_by_id(list, f.world().child)["parentId"], f.world().top);
             }},
        Call{"CreateTopLevelHasDefaults", "POST", "/api/collections", R"({"name":"New","parentId":null})", 201,
             [](WorkspaceFixture&, const HttpResult& r) {
               auto c = r.json();
               EXPECT_EQ(c["name"], "New");
               EXPECT_EQ(c["parentId"], nullptr);
               EXPECT_EQ(c["requests"], ordered_json::array());
               // A create turns on all four inheritance flags when the body names none.
               for (const char* flag : {"inheritHeaders", "inheritQueryParams", "inheritAuth", "inheritVariables"}) {
                 EXPECT_EQ(c[flag], true) << flag;
               }
               // authJson is a text holding JSON, so it is parsed before its type is read.
               EXPECT_EQ(ordered_json::parse(c["authJson"].get<std::string>())["type"], "none");
               EXPECT_FALSE(c["createdAt"].get<std::string>().empty());
             }},
        Call{"CreateUnderParent", "POST", "/api/collections", R"({"name":"Deep","parentId":"{grandchild}"})", 201,
             [](WorkspaceFixture& f, const HttpResult& r) {
               EXPECT_EQ(r.json()["parentId"], f.world().grandchild);
               // The fixture's four collections plus the new one make 5.
               EXPECT_EQ(collections(f).size(), 5u);
             }},
        Call{"CreateWithEmptyParentIsTopLevel", "POST", "/api/collections", R"({"name":"E","parentId":""})", 201,
             [](WorkspaceFixture&, const HttpResult& r) { EXPECT_EQ(r.json()["parentId"], nullptr); }},
        Call{"CreateUnderUnknownParent", "POST", "/api/collections", R"({"name":"X","parentId":"missing"})", 400,
             [](WorkspaceFixture& f, const HttpResult&) { EXPECT_EQ(collections(f).size(), 4u); }},
        Call{"CreateWithoutName", "POST", "/api/collections", R"({"parentId":null})", 400},
        Call{"CreateWithNumberName", "POST", "/api/collections", R"({"name":5})", 400},
        Call{"CreateMalformedJson", "POST", "/api/collections", R"({"name":"X")", 400},
        Call{"CreateWithArrayBody", "POST", "/api/collections", R"(["name"])", 400},

        Call{"RenameKeepsEverythingElse", "PATCH", "/api/collections/{top}", R"({"name":"Renamed"})", 200,
             [](WorkspaceFixture& f, const HttpResult& r) {
               // The patch names only "name"; every other field, and the one request, must come
               // back as the fixture left them.
               auto c = r.json();
               EXPECT_EQ(c["name"], "Renamed");
               EXPECT_EQ(c["headersJson"], kHeadersText);
               EXPECT_EQ(c["variablesJson"], kVariablesText);
               EXPECT_EQ(c["authJson"], kAuthText);
               EXPECT_EQ(c["inheritQueryParams"], false);
               EXPECT_EQ(c["inheritVariables"], false);
               ASSERT_EQ(c["requests"].size(), 1u);
               EXPECT_EQ(c["requests"][0]["id"], f.world().top_request);
             }},
        Call{"FullUpdateStoresTextsAsSent", "PATCH", "/api/collections/{other}",
             R"({"name":"O2","headersJson":"[ {\"z\":1,\"value\":\"v\",\"key\":\"k\",\"enabled\":true,\"a\":2} ]",)"
             R"("queryParamsJson":"[]",)"
             R"("authJson":"{\"type\":\"basic\",\"username\":\"u\",\"password\":\"p\"}","variablesJson":"[]",)"
             R"("inheritHeaders":false,"inheritQueryParams":false,"inheritAuth":false,"inheritVariables":false})",
             200,
             [](WorkspaceFixture& f, const HttpResult&) {
               // The texts are kept as sent, with spacing, key order and the extra keys "z" and
               // "a" intact, not rewritten.
               auto c = find_by_id(collections(f), f.world().other);
               EXPECT_EQ(c["headersJson"], R"([ {"z":1,"value":"v","key":"k","enabled":true,"a":2} ])");
               EXPECT_EQ(c["authJson"], R"({"type":"basic","username":"u","password":"p"})");
               EXPECT_EQ(c["inheritHeaders"], false);
               EXPECT_EQ(c["inheritAuth"], false);
             }},
        Call{"UpdateUnknownId", "PATCH", "/api/collections/missing", R"({"name":"X"})", 404,
             [](WorkspaceFixture& f, const HttpResult&) { EXPECT_EQ(collections(f).size(), 4u); }},
        Call{"UpdateWithWrongFlagTypeWritesNothing", "PATCH", "/api/collections/{top}",
             R"({"name":"Half","inheritHeaders":"yes"})", 400, top_unchanged},
        Call{"UpdateWithNumberText", "PATCH", "/api/collections/{top}", R"({"headersJson":[]})", 400, top_unchanged},
        Call{"MoveUnderAnotherCollection", "PATCH", "/api/collections/{child}", R"({"parentId":"{other}"})", 200,
             [](WorkspaceFixture& f, const HttpResult& r) {
               // A move changes only the parent; the name stays.
               EXPECT_EQ(r.json()["parentId"], f.world().other);
               EXPECT_EQ(r.json()["name"], "Child");
             }},
        Call{"MoveToTopLevel", "PATCH", "/api/collections/{child}", R"({"parentId":null})", 200,
             [](WorkspaceFixture&, const HttpResult& r) { EXPECT_EQ(r.json()["parentId"], nullptr); }},
        Call{"MoveUnderItself", "PATCH", "/api/collections/{top}", R"({"parentId":"{top}"})", 400, top_unchanged},
        Call{"MoveUnderOwnGrandchild", "PATCH", "/api/collections/{top}", R"({"parentId":"{grandchild}"})", 400,
             top_unchanged},
        Call{"MoveUnderUnknown", "PATCH", "/api/collections/{top}", R"({"parentId":"missing"})", 400, top_unchanged},

        Call{"DeleteTakesSubtreeAndRequests", "DELETE", "/api/collections/{top}", "", 204,
             [](WorkspaceFixture& f, const HttpResult& r) {
               // Deleting Top takes Child and Grandchild with it, along with every request in the
               // three; of the three requests, only the fixture's loose_request remains.
               EXPECT_TRUE(r.body.empty());
               EXPECT_EQ(names_of(collections(f)), (std::vector<std::string>{"Other"}));
               auto requests = f.client().get("/api/requests").json();
               ASSERT_EQ(requests.size(), 1u);
               EXPECT_EQ(requests[0]["id"], f.world().loose_request);
             }},
        Call{"DeleteSubCollectionKeepsParent", "DELETE", "/api/collections/{child}", "", 204,
             [](WorkspaceFixture& f, const HttpResult&) {
               EXPECT_EQ(names_of(collections(f)), (std::vector<std::string>{"Top", "Other"}));
               // Deleting Child also takes Grandchild; one of the three requests goes, and Top
               // keeps its own.
               EXPECT_EQ(f.client().get("/api/requests").json().size(), 2u);
             }},
        Call{"DeleteUnknownId", "DELETE", "/api/collections/missing", "", 404},

        Call{"AddRequestAnswersWholeCollection", "POST", "/api/collections/{top}/requests",
             R"({"name":"second","method":"PUT","url":"{{base}}/x","headersJson":"[]","queryParamsJson":"[]",)"
             R"("body":"","bodyType":"none","authJson":"{\"type\":\"none\"}","collectionId":"{other}"})",
             200,
             [](WorkspaceFixture& f, const HttpResult& r) {
               // The answer is the whole Top collection, with the new request last, as requests
               // follow creation order.
               auto c = r.json();
               EXPECT_EQ(c["id"], f.world().top);
               ASSERT_EQ(c["requests"].size(), 2u);
               auto added = c["requests"][1];
               EXPECT_EQ(added["name"], "second");
               EXPECT_EQ(added["url"], "{{base}}/x");
               // The path decides the collection; a create turns inheritance on, skips nothing.
               EXPECT_EQ(added["collectionId"], f.world().top);
               EXPECT_EQ(added["inheritHeaders"], true);
               EXPECT_EQ(added["inheritQueryParams"], true);
               EXPECT_EQ(added["inheritAuth"], true);
               EXPECT_EQ(added["skippedCollectionIdsJson"], "[]");
             }},
        Call{"AddRequestToUnknownCollection", "POST", "/api/collections/missing/requests",
             R"({"name":"x","method":"GET","url":""})", 404,
             [](WorkspaceFixture& f, const HttpResult&) {
               // The refused add leaves the fixture's three requests.
               EXPECT_EQ(f.client().get("/api/requests").json().size(), 3u);
             }},
        Call{"AddRequestWithWrongType", "POST", "/api/collections/{top}/requests", R"({"name":"x","url":7})", 400},

        Call{"UnknownRoute", "GET", "/api/nothing-here", "", 404},
        Call{"WrongMethod", "PUT", "/api/collections", R"({"name":"x"})", 405,
             [](WorkspaceFixture&, const HttpResult& r) { EXPECT_TRUE(r.header("Allow").has_value()); }}),
    call_name);

}  // namespace
}  // namespace quillon::testing
