/*
 * Builds a known workspace for API tests: it writes history rows straight into the store, starts
 * the service on the same data folder, then creates collections, requests and environments through
 * the HTTP API and records their ids in a World. start must run before world() or client() are
 * used. World::fill puts those ids into placeholder paths and bodies, and run_call runs one
 * table-driven call on a fresh fixture, checking the status, the error body for statuses of 400
 * and up, and an optional check.
 */
#include "support/workspace_fixture.hpp"

#include "store/data_dir.hpp"
#include "store/store.hpp"

namespace quillon::testing {

using nlohmann::ordered_json;

// Replaces every occurrence of each placeholder with its id, one placeholder at a time in table
// order.
std::string World::fill(std::string text) const {
  const std::pair<const char*, const std::string*> names[] = {
      {"{top}", &top},
      {"{child}", &child},
      {"{grandchild}", &grandchild},
      {"{other}", &other},
      {"{topRequest}", &top_request},
      {"{childRequest}", &child_request},
      {"{looseRequest}", &loose_request},
      {"{envActive}", &env_active},
      {"{envOther}", &env_other},
  };
  for (const auto& [name, value] : names) {
    // Searching resumes after the inserted value, so an id is never rescanned and the loop always
    // ends: "{top}/{top}" with top "c1" becomes "c1/c1".
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value->size())) {
      text.replace(at, std::string_view(name).size(), *value);
    }
  }
  return text;
}

// Order matters: history is written through the store before the service opens the database, and
// the workspace can only be seeded once the service answers.
void WorkspaceFixture::start() {
  seed_history();
  service_ = start_service(dir_.path());
  client_ = std::make_unique<HttpClient>(service_.port);
  seed_workspace();
}

void WorkspaceFixture::seed_history() {
  auto opened = store::Store::open(dir_.path() / store::kDatabaseFile);
  // A failed ASSERT here returns only from this helper, so callers wrap start in
  // ASSERT_NO_FATAL_FAILURE, as run_call does.
  ASSERT_TRUE(opened) << opened.error().message;
  std::vector<store::HistoryEntry> entries;
  // Entry i takes owners[i - 1]: h1 to h3 belong to r-1, h4 to r-2 and h5 to none, so
  // kSeededHistory may be at most 5.
  const char* owners[] = {"r-1", "r-1", "r-1", "r-2", nullptr};
  for (int i = 1; i <= kSeededHistory; ++i) {
    store::HistoryEntry e;
    e.id = "h" + std::to_string(i);
    if (owners[i - 1]) e.request_id = owners[i - 1];
    // The seconds field is the single digit i, so timestamps sort in entry order while i stays
    // below 10.
    e.timestamp = "2024-01-01T00:00:0" + std::to_string(i) + ".000Z";
    e.method = "POST";
    e.url = "https://api.example/items/" + std::to_string(i);
    e.request_headers_json = R"({"Content-Type":"application/json","Accept":"*/*"})";
    e.request_auth_json = R"({"type":"none"})";
    e.request_body_type = "raw-json";
    e.request_body = R"({"n":)" + std::to_string(i) + "}";
    // Status 200 + i and duration 10 * i ms tell entries apart: entry 3 has 203 and 30 ms.
    e.status_code = 200 + i;
    e.status_text = "OK";
    e.response_headers_json = R"({"Content-Type":"text/plain"})";
    e.duration_ms = 10 * i;
    e.size_bytes = 11;
    e.response_timestamp = e.timestamp;
    e.response_body = "response " + std::to_string(i);
    entries.push_back(e);
  }
  auto added = (*opened)->add_history_entries(entries);
  ASSERT_TRUE(added) << added.error().message;
}

void WorkspaceFixture::seed_workspace() {
  HttpClient& c = *client_;
  // Expects 201 and returns the id from the body; a wrong status is only recorded, so parsing
  // still runs on whatever came back.
  auto created = [](const HttpResult& r) {
    EXPECT_EQ(r.status, 201u) << r.body;
    return r.json()["id"].get<std::string>();
  };
  world_.top = created(c.post("/api/collections", R"({"name":"Top","parentId":null})"));
  ordered_json settings{{"name", "Top"},
                        {"headersJson", kHeadersText},
                        {"queryParamsJson", "[]"},
                        {"authJson", kAuthText},
                        {"variablesJson", kVariablesText},
                        {"inheritHeaders", true},
                        {"inheritQueryParams", false},
                        {"inheritAuth", true},
                        {"inheritVariables", false}};
  // Top's settings are patched after creation: headers and auth are inherited, query parameters
  // and variables are not.
  EXPECT_EQ(c.patch("/api/collections/" + world_.top, settings.dump()).status, 200u);
  world_.child = created(c.post("/api/collections", ordered_json{{"name", "Child"}, {"parentId", world_.top}}.dump()));
  world_.grandchild =
      created(c.post("/api/collections", ordered_json{{"name", "Grandchild"}, {"parentId", world_.child}}.dump()));
  world_.other = created(c.post("/api/collections", R"({"name":"Other"})"));

  // Adds a request through the collection route, which answers 200 with the collection; the new
  // request's id is read as the last entry of its requests array.
  auto add = [&](const std::string& collection, const std::string& name) {
    ordered_json reduced{{"name", name},
                         {"method", "POST"},
                         {"url", "https://api.example/" + name},
                         {"headersJson", "[]"},
                         {"queryParamsJson", "[]"},
                         {"body", "{}"},
                         {"bodyType", "raw-json"},
                         {"authJson", R"({"type":"none"})"},
                         {"collectionId", collection}};
    auto r = c.post("/api/collections/" + collection + "/requests", reduced.dump());
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json()["requests"].back()["id"].get<std::string>();
  };
  world_.top_request = add(world_.top, "top-request");
  world_.child_request = add(world_.child, "child-request");

  ordered_json loose{{"name", "loose"},
                     {"method", "GET"},
                     {"url", "https://loose.example"},
                     {"headersJson", kHeadersText},
                     {"queryParamsJson", "[]"},
                     {"body", ""},
                     {"bodyType", "none"},
                     {"authJson", kAuthText},
                     {"collectionId", nullptr},
                     {"inheritHeaders", false},
                     {"inheritQueryParams", false},
                     {"inheritAuth", false},
                     {"skippedCollectionIdsJson", "[]"}};
  // The loose request has no collection and inherits nothing.
  world_.loose_request = created(c.post("/api/requests", loose.dump()));

  world_.env_active =
      created(c.post("/api/environments",
                     ordered_json{{"name", "Dev"}, {"isActive", false}, {"variablesJson", kVariablesText}}.dump()));
  // Dev is created inactive and then activated through its own route, which must answer 204; Prod
  // stays inactive.
  EXPECT_EQ(c.post("/api/environments/" + world_.env_active + "/activate", "{}").status, 204u);
  world_.env_other = created(c.post("/api/environments", R"({"name":"Prod","isActive":false,"variablesJson":"[]"})"));
}

void expect_error_body(const HttpResult& result) {
  EXPECT_EQ(result.header("Content-Type").value_or(""), "application/json");
  // With exceptions off, a body that is not JSON parses to a discarded value, which then fails
  // is_object instead of throwing.
  ordered_json body = ordered_json::parse(result.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << result.body;
  // Each error body must carry non-empty string title, detail and message fields.
  for (const char* field : {"title", "detail", "message"}) {
    ASSERT_TRUE(body.contains(field) && body[field].is_string()) << field << " in " << result.body;
    EXPECT_FALSE(body[field].get<std::string>().empty()) << field;
  }
}

void run_call(const Call& call) {
  WorkspaceFixture fixture;
  ASSERT_NO_FATAL_FAILURE(fixture.start());
  const World& world = fixture.world();
  // Placeholders in both path and body are filled with this fixture's ids.
  HttpResult result = fixture.client().request(call.method, world.fill(call.path), world.fill(call.body));
  EXPECT_EQ(result.status, call.status) << result.body;
  if (result.status >= 400) expect_error_body(result);
  // check runs only when the status matched, so it can rely on the expected response.
  if (call.check && result.status == call.status) call.check(fixture, result);
}

}  // namespace quillon::testing
