// Saved requests against the running service: each call's success and its errors.
#include <gtest/gtest.h>

#include "support/workspace_fixture.hpp"

namespace quillon::testing {
namespace {

using nlohmann::ordered_json;

// Checks the saved-request endpoints against a running service, one parameterized test per Call.
// The list check shows three seeded requests in creation order: top_request in collection top,
// child_request, and loose_request with no collection and kHeadersText headers. Writes are
// verified by reading back through /api/requests or /api/collections, and refused writes by
// showing that nothing changed. request_by_id finds one request in the full list and gives null
// when it is absent. full_form builds the complete write body, and loose_unchanged is the shared
// check after a refused write to the loose request.
ordered_json request_by_id(WorkspaceFixture& f, const std::string& id) {
  for (const auto& item : f.client().get("/api/requests").json()) {
    if (item["id"] == id) return item;
  }
  return nullptr;
}

// The full write form, thirteen fields, as the front end's save sends it.
std::string full_form(const std::string& name, const std::string& collection_id_json) {
  // collection_id_json is pasted in as raw JSON, so callers pass null or a quoted id, while name
  // is inserted unescaped and must hold no quote. The nested fields are JSON text inside strings,
  // which is why their quotes are escaped.
  return R"({"name":")" + name +
         R"(","method":"PATCH","url":"https://x.example/{{id}}","headersJson":"[{\"key\":\"A\",\"value\":\"1\",\"enabled\":true}]",)"
         R"("queryParamsJson":"[]","body":"{\"b\":1,\"a\":2}","bodyType":"raw-json","authJson":"{\"type\":\"basic\",\"username\":\"u\",\"password\":\"p\"}",)"
         R"("collectionId":)" +
         collection_id_json +
         R"(,"inheritHeaders":false,"inheritQueryParams":true,"inheritAuth":false,"skippedCollectionIdsJson":"[\"c1\"]"})";
}

// A failed write must leave the seeded loose request as it was.
void loose_unchanged(WorkspaceFixture& f, const HttpResult&) {
  // The name, the null collection and the headers are compared with the seeded values.
  auto r = request_by_id(f, f.world().loose_request);
  EXPECT_EQ(r["name"], "loose");
  EXPECT_EQ(r["collectionId"], nullptr);
  EXPECT_EQ(r["headersJson"], kHeadersText);
}

class RequestsContract : public ::testing::TestWithParam<Call> {};
TEST_P(RequestsContract, Answers) { run_call(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Calls, RequestsContract,
    ::testing::Values(Call{"ListAllInCreationOrder", "GET", "/api/requests", "", 200,
                           [](WorkspaceFixture& f, const HttpResult& r) {
                             auto list = r.json();
                             ASSERT_EQ(list.size(), 3u);
                             EXPECT_EQ(list[0]["id"], f.world().top_request);
                             EXPECT_EQ(list[1]["id"], f.world().child_request);
                             EXPECT_EQ(list[2]["id"], f.world().loose_request);
                             EXPECT_EQ(list[0]["collectionId"], f.world().top);
                             EXPECT_EQ(list[2]["collectionId"], nullptr);
                             EXPECT_EQ(list[2]["headersJson"], kHeadersText);
                           }},
                      Call{"CreateLooseWithFullForm", "POST", "/api/requests", full_form("made", "null"), 201,
                           [](WorkspaceFixture& f, const HttpResult& r) {
                             auto made = r.json();
                             EXPECT_EQ(made["collectionId"], nullptr);
                             // The body text is kept as sent, with b still before a.
                             EXPECT_EQ(made["body"], R"({"b":1,"a":2})");
                             EXPECT_EQ(made["inheritHeaders"], false);
                             EXPECT_EQ(made["inheritAuth"], false);
                             EXPECT_EQ(made["skippedCollectionIdsJson"], R"(["c1"])");
                             // authJson is also checked by reading the list back, not only in the
                             // create answer.
                             EXPECT_EQ(request_by_id(f, made["id"])["authJson"],
                                       R"({"type":"basic","username":"u","password":"p"})");
                           }},
                      Call{"CreateInCollection", "POST", "/api/requests", full_form("in", R"("{child}")"), 201,
                           [](WorkspaceFixture& f, const HttpResult& r) {
                             EXPECT_EQ(r.json()["collectionId"], f.world().child);
                           }},
                      Call{"CreateWithOnlyANameTakesDefaults", "POST", "/api/requests", R"({"name":"bare"})", 201,
                           [](WorkspaceFixture&, const HttpResult& r) {
                             auto made = r.json();
                             // Fields left out of a create take defaults: method GET, bodyType
                             // none, inherit flags true and an empty skipped list.
                             EXPECT_EQ(made["method"], "GET");
                             EXPECT_EQ(made["bodyType"], "none");
                             EXPECT_EQ(made["inheritHeaders"], true);
                             EXPECT_EQ(made["skippedCollectionIdsJson"], "[]");
                           }},
                      Call{"CreateInUnknownCollection", "POST", "/api/requests", full_form("x", R"("missing")"), 400,
                           [](WorkspaceFixture& f, const HttpResult&) {
                             // An unknown collection refuses the whole create, so there are still
                             // three requests.
                             EXPECT_EQ(f.client().get("/api/requests").json().size(), 3u);
                           }},
                      Call{"CreateWithoutName", "POST", "/api/requests", R"({"method":"GET"})", 400},
                      Call{"CreateWithBooleanAsText", "POST", "/api/requests", R"({"name":"x","inheritAuth":"false"})",
                           400},
                      Call{"CreateMalformedJson", "POST", "/api/requests", "{name:1}", 400},

                      Call{"RenameWithReducedFormKeepsFlags", "PUT", "/api/requests/{looseRequest}",
                           ordered_json{{"name", "renamed"},
                                        {"method", "GET"},
                                        {"url", "https://loose.example"},
                                        {"headersJson", kHeadersText},
                                        {"queryParamsJson", "[]"},
                                        {"body", ""},
                                        {"bodyType", "none"},
                                        {"authJson", "{}"},
                                        {"collectionId", nullptr}}
                               .dump(),
                           200,
                           [](WorkspaceFixture& f, const HttpResult& r) {
                             // This reduced form has nine fields: the full form without the three
                             // inherit flags and the skipped ids.
                             auto updated = r.json();
                             EXPECT_EQ(updated["name"], "renamed");
                             EXPECT_EQ(updated["authJson"], "{}");
                             // Left out of the write, so kept as stored.
                             EXPECT_EQ(updated["inheritHeaders"], false);
                             EXPECT_EQ(updated["inheritQueryParams"], false);
                             EXPECT_EQ(updated["inheritAuth"], false);
                             EXPECT_EQ(request_by_id(f, f.world().loose_request)["name"], "renamed");
                           }},
                      Call{"UpdateOnlyTheNamedFields", "PUT", "/api/requests/{topRequest}",
                           R"({"url":"https://changed"})", 200,
                           [](WorkspaceFixture& f, const HttpResult& r) {
                             auto updated = r.json();
                             // Only url was sent, so the name, the collection and the body keep
                             // their seeded values.
                             EXPECT_EQ(updated["url"], "https://changed");
                             EXPECT_EQ(updated["name"], "top-request");
                             EXPECT_EQ(updated["collectionId"], f.world().top);
                             EXPECT_EQ(updated["body"], "{}");
                           }},
                      Call{"NewCollectionIdMovesTheRequest", "PUT", "/api/requests/{topRequest}",
                           full_form("moved", R"("{other}")"), 200,
                           [](WorkspaceFixture& f, const HttpResult&) {
                             // Every collection's request list is scanned: only other may hold
                             // top_request, so the collection it left no longer does.
                             for (const auto& c : f.client().get("/api/collections").json()) {
                               bool holds = false;
                               for (const auto& r : c["requests"]) holds = holds || r["id"] == f.world().top_request;
                               EXPECT_EQ(holds, c["id"] == f.world().other) << c["name"];
                             }
                           }},
                      Call{"NullCollectionIdMakesItLoose", "PUT", "/api/requests/{childRequest}",
                           R"({"collectionId":null})", 200,
                           [](WorkspaceFixture& f, const HttpResult& r) {
                             // An explicit null clears the collection, unlike a field that is left
                             // out, which is kept.
                             EXPECT_EQ(r.json()["collectionId"], nullptr);
                             EXPECT_EQ(request_by_id(f, f.world().child_request)["collectionId"], nullptr);
                           }},
                      Call{"UnknownIdIsNeverCreated", "PUT", "/api/requests/missing", full_form("ghost", "null"), 404,
                           [](WorkspaceFixture& f, const HttpResult&) {
                             // A PUT to an unknown id answers 404 and does not create the request.
                             EXPECT_EQ(f.client().get("/api/requests").json().size(), 3u);
                           }},
                      Call{"MoveToUnknownCollectionWritesNothing", "PUT", "/api/requests/{looseRequest}",
                           R"({"name":"half","collectionId":"missing"})", 400, loose_unchanged},
                      Call{"WrongTypeWritesNothing", "PUT", "/api/requests/{looseRequest}",
                           R"({"name":"half","headersJson":{}})", 400, loose_unchanged},
                      Call{"UpdateWithNonObjectBody", "PUT", "/api/requests/{looseRequest}", "\"text\"", 400,
                           loose_unchanged},

                      Call{"Delete", "DELETE", "/api/requests/{topRequest}", "", 204,
                           [](WorkspaceFixture& f, const HttpResult&) {
                             EXPECT_EQ(request_by_id(f, f.world().top_request), nullptr);
                             // The first collection listed is left with no requests once
                             // top_request is deleted.
                             EXPECT_EQ(f.client().get("/api/collections").json()[0]["requests"].size(), 0u);
                           }},
                      Call{"DeleteUnknownId", "DELETE", "/api/requests/missing", "", 404}),
    call_name);

}  // namespace
}  // namespace quillon::testing
