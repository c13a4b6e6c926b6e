// Environments and global variables against the running service.
#include <gtest/gtest.h>

#include "support/workspace_fixture.hpp"

namespace quillon::testing {
namespace {

using nlohmann::ordered_json;

// Checks the environment and global-variable endpoints against a running service, one
// parameterized test per Call. Each Call gives a method, path and body with the status it expects
// and, for most, a check that receives the fixture and the response. The checks read state back
// through the fixture's client, so they test what was stored and not only what was answered. The
// seeded world starts with two environments, Dev active and then Prod inactive, and most checks
// measure change against that start. active_ids collects the ids flagged active, so one id means
// exactly one active environment and an empty list means none.
std::vector<std::string> active_ids(WorkspaceFixture& f) {
  std::vector<std::string> ids;
  for (const auto& e : f.client().get("/api/environments").json()) {
    if (e["isActive"] == true) ids.push_back(e["id"]);
  }
  return ids;
}

// Used both inside lambdas and directly as a Call's check, so it takes the response it ignores to
// match the check's signature. It passes only when the seeded Dev is the one active environment,
// which shows that a refused or unrelated call left the active flag alone.
void dev_still_active(WorkspaceFixture& f, const HttpResult&) {
  EXPECT_EQ(active_ids(f), std::vector<std::string>{f.world().env_active});
}

class EnvironmentsContract : public ::testing::TestWithParam<Call> {};
TEST_P(EnvironmentsContract, Answers) { run_call(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Calls, EnvironmentsContract,
    ::testing::Values(
        Call{"ListInCreationOrder", "GET", "/api/environments", "", 200,
             [](WorkspaceFixture& f, const HttpResult& r) {
               auto list = r.json();
               ASSERT_EQ(list.size(), 2u);
               // Dev's record is compared whole against four fields, so any extra or changed field
               // in the answer fails the check.
               EXPECT_EQ(list[0], (ordered_json{{"id", f.world().env_active},
                                                {"name", "Dev"},
                                                {"isActive", true},
                                                {"variablesJson", kVariablesText}}));
               EXPECT_EQ(list[1]["name"], "Prod");
               EXPECT_EQ(list[1]["isActive"], false);
             }},
        Call{"Create", "POST", "/api/environments", R"({"name":"QA","isActive":false,"variablesJson":"[ ]"})", 201,
             [](WorkspaceFixture& f, const HttpResult& r) {
               EXPECT_EQ(r.json()["name"], "QA");
               // variablesJson comes back as the exact text sent, spacing inside the brackets
               // included, and the list grows from two to three.
               EXPECT_EQ(r.json()["variablesJson"], "[ ]");
               EXPECT_EQ(f.client().get("/api/environments").json().size(), 3u);
             }},
        Call{"CreateActiveTakesOver", "POST", "/api/environments", R"({"name":"Live","isActive":true})", 201,
             [](WorkspaceFixture& f, const HttpResult& r) {
               // An environment created active becomes the only active one, so Dev loses its flag.
               EXPECT_EQ(active_ids(f), std::vector<std::string>{r.json()["id"]});
             }},
        Call{"CreateWithoutName", "POST", "/api/environments", R"({"isActive":false})", 400},
        Call{"CreateWithWrongType", "POST", "/api/environments", R"({"name":"x","isActive":1})", 400},

        Call{"UpdateIgnoresBodyId", "PUT", "/api/environments/{envOther}",
             R"({"id":"{envActive}","name":"Production","isActive":false,)"
             R"("variablesJson":"[{\"key\":\"k\",\"value\":\"1\",\"enabled\":true}]"})",
             200,
             [](WorkspaceFixture& f, const HttpResult& r) {
               // The body names Dev's id, yet the environment in the path is the one changed and
               // it keeps its own id.
               EXPECT_EQ(r.json()["id"], f.world().env_other);
               EXPECT_EQ(r.json()["name"], "Production");
               // The escaped text sent in the body comes back as the plain string it encodes.
               EXPECT_EQ(r.json()["variablesJson"], R"([{"key":"k","value":"1","enabled":true}])");
               dev_still_active(f, r);
             }},
        Call{"UpdateKeepsLeftOutFields", "PUT", "/api/environments/{envActive}", R"({"name":"Dev2"})", 200,
             [](WorkspaceFixture& f, const HttpResult& r) {
               // Only the name was sent, so variablesJson keeps the seeded text and Dev stays
               // active.
               EXPECT_EQ(r.json()["variablesJson"], kVariablesText);
               dev_still_active(f, r);
             }},
        Call{"UpdateToActiveLeavesOneActive", "PUT", "/api/environments/{envOther}", R"({"isActive":true})", 200,
             [](WorkspaceFixture& f, const HttpResult&) {
               // Turning Prod active through an update clears Dev, again leaving one active.
               EXPECT_EQ(active_ids(f), std::vector<std::string>{f.world().env_other});
             }},
        Call{"UpdateUnknownIdIsNeverCreated", "PUT", "/api/environments/missing",
             R"({"id":"missing","name":"x","isActive":false,"variablesJson":"[]"})", 404,
             [](WorkspaceFixture& f, const HttpResult&) {
               // A PUT to an unknown id answers 404 instead of creating it, so the count stays at
               // the seeded two.
               EXPECT_EQ(f.client().get("/api/environments").json().size(), 2u);
             }},
        Call{"UpdateWithWrongTypeWritesNothing", "PUT", "/api/environments/{envActive}",
             R"({"name":"half","variablesJson":[]})", 400,
             [](WorkspaceFixture& f, const HttpResult&) {
               // variablesJson sent as an array instead of text fails the whole write, so the name
               // sent with it is not kept either.
               EXPECT_EQ(f.client().get("/api/environments").json()[0]["name"], "Dev");
             }},
        Call{"Delete", "DELETE", "/api/environments/{envActive}", "", 204,
             [](WorkspaceFixture& f, const HttpResult&) {
               auto list = f.client().get("/api/environments").json();
               ASSERT_EQ(list.size(), 1u);
               // Deleting the active environment leaves only Prod in the list.
               EXPECT_EQ(list[0]["id"], f.world().env_other);
             }},
        Call{"DeleteUnknownId", "DELETE", "/api/environments/missing", "", 404},

        Call{"ActivateLeavesExactlyOneActive", "POST", "/api/environments/{envOther}/activate", "{}", 204,
             [](WorkspaceFixture& f, const HttpResult&) {
               EXPECT_EQ(active_ids(f), std::vector<std::string>{f.world().env_other});
             }},
        Call{"ActivateUnknownChangesNothing", "POST", "/api/environments/missing/activate", "{}", 404,
             dev_still_active},
        Call{"ActivateWithMalformedBody", "POST", "/api/environments/{envOther}/activate", "{", 400, dev_still_active},
        Call{"DeactivateLeavesNoneActive", "POST", "/api/environments/deactivate", "{}", 204,
             [](WorkspaceFixture& f, const HttpResult&) { EXPECT_TRUE(active_ids(f).empty()); }},

        Call{"GlobalsStartAsEmptyListEncodedTwice", "GET", "/api/settings/global-variables", "", 200,
             [](WorkspaceFixture&, const HttpResult& r) { EXPECT_EQ(r.body, R"("[]")"); }},
        Call{"GlobalsPutThenGetGivesTheSameText", "PUT", "/api/settings/global-variables",
             R"([{"value":"1","key":"n","enabled":true,"id":"g1"}])", 204,
             [](WorkspaceFixture& f, const HttpResult&) {
               // The globals are kept as text: GET answers a JSON string that holds the list
               // exactly as it was sent, key order included. At the start that string is the empty
               // list, which is why the other checks compare against a quoted [].
               auto answer = f.client().get("/api/settings/global-variables").json();
               ASSERT_TRUE(answer.is_string());
               EXPECT_EQ(answer.get<std::string>(), R"([{"value":"1","key":"n","enabled":true,"id":"g1"}])");
             }},
        Call{"GlobalsMustBeAList", "PUT", "/api/settings/global-variables", R"({"key":"n"})", 400,
             [](WorkspaceFixture& f, const HttpResult&) {
               // An object instead of a list is refused, and the globals stay the empty-list
               // string.
               EXPECT_EQ(f.client().get("/api/settings/global-variables").body, R"("[]")");
             }},
        Call{"GlobalsMalformed", "PUT", "/api/settings/global-variables", "[{", 400}),
    call_name);

}  // namespace
}  // namespace quillon::testing
