// Table rows wherever the service stores them: the global variables, an
// environment's variables, a collection's headers, parameters and variables,
// a request's headers and parameters. A row the page cannot show is refused
// with 400 naming the field, on every route that writes it, and nothing is
// stored.
#include <gtest/gtest.h>

#include "support/workspace_fixture.hpp"

namespace quillon::testing {
namespace {

using nlohmann::ordered_json;

struct Writer {
  std::string method, path;
  std::string field;  // the *Json field, or "" for the global variables (the body is the list)
  ordered_json others = ordered_json::object();  // the rest of the body
};

const std::vector<Writer> kWriters = {
    {"PUT", "/api/settings/global-variables", ""},
    {"POST", "/api/environments", "variablesJson", {{"name", "E"}}},
    {"PUT", "/api/environments/{envActive}", "variablesJson"},
    {"PATCH", "/api/collections/{top}", "headersJson"},
    {"PATCH", "/api/collections/{top}", "queryParamsJson"},
    {"PATCH", "/api/collections/{top}", "variablesJson"},
    {"POST", "/api/requests", "headersJson", {{"name", "R"}}},
    {"POST", "/api/requests", "queryParamsJson", {{"name", "R"}}},
    {"PUT", "/api/requests/{looseRequest}", "headersJson"},
    {"PUT", "/api/requests/{looseRequest}", "queryParamsJson"},
    {"POST", "/api/collections/{top}/requests", "headersJson", {{"name", "R"}}},
    {"POST", "/api/collections/{top}/requests", "queryParamsJson", {{"name", "R"}}},
};

// The body that sends `list` (a JSON text) through the writer.
std::string body_for(const Writer& writer, const std::string& list) {
  if (writer.field.empty()) return list;
  ordered_json body = writer.others;
  body[writer.field] = list;
  return body.dump();
}

class Rows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_ = new WorkspaceFixture();
    fixture_->start();
  }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }
  static HttpClient& client() { return fixture_->client(); }
  static std::string path_of(const Writer& writer) { return fixture_->world().fill(writer.path); }

  // Everything stored that a refused write could have changed.
  static std::string snapshot() {
    std::string all;
    for (const char* path :
         {"/api/collections", "/api/requests", "/api/environments", "/api/settings/global-variables"}) {
      all += client().get(path).body + "\n";
    }
    return all;
  }

  static WorkspaceFixture* fixture_;
};
WorkspaceFixture* Rows::fixture_ = nullptr;

struct BadList {
  std::string name;
  std::string list;   // JSON text
  std::string fault;  // what the refusal says is wrong
};
std::ostream& operator<<(std::ostream& out, const BadList& b) { return out << b.name; }

class BadRows : public Rows, public ::testing::WithParamInterface<BadList> {};

TEST_P(BadRows, AreRefusedNamingTheFieldAndNothingIsStored) {
  const BadList& bad = GetParam();
  const std::string before = snapshot();
  for (const auto& writer : kWriters) {
    SCOPED_TRACE(writer.method + " " + writer.path + " " + writer.field);
    auto r = client().request(writer.method, path_of(writer), body_for(writer, bad.list));
    EXPECT_EQ(r.status, 400u) << r.body;
    expect_error_body(r);
    const std::string named = writer.field.empty() ? "global variables" : "'" + writer.field + "'";
    EXPECT_NE(r.body.find(named), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(bad.fault), std::string::npos) << r.body;
  }
  EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRows,
    ::testing::Values(BadList{"NullRow", "[null]", "row 1 is no object"},
                      BadList{"NumberRow", "[1]", "row 1 is no object"},
                      BadList{"TextRow", R"(["k"])", "row 1 is no object"},
                      BadList{"ListRow", "[[]]", "row 1 is no object"},
                      BadList{"NoKey", R"([{"value":"v","enabled":true}])", "row 1 has no text 'key'"},
                      BadList{"NumberKey", R"([{"key":1,"value":"v","enabled":true}])", "row 1 has no text 'key'"},
                      BadList{"NoValue", R"([{"key":"k","enabled":true}])", "row 1 has no text 'value'"},
                      BadList{"NullValue", R"([{"key":"k","value":null,"enabled":true}])", "row 1 has no text 'value'"},
                      BadList{"NoEnabled", R"([{"key":"k","value":"v"}])", "row 1 has no 'enabled' true or false"},
                      BadList{"EnabledAsText", R"([{"key":"k","value":"v","enabled":"true"}])",
                              "row 1 has no 'enabled' true or false"},
                      BadList{"SecondRowBad", R"([{"key":"k","value":"v","enabled":true},null])", "row 2 is no object"},
                      BadList{"NoList", R"({"key":"k","value":"v","enabled":true})", "it is no list"}),
    [](const auto& info) { return info.param.name; });

// What the page writes and what a hand-made text may hold: ids and members of
// its own kept as sent, and an empty text for an empty list.
TEST_F(Rows, WellFormedRowsAreStoredAsSent) {
  for (const std::string& list : {std::string(R"([])"), kHeadersText,
                                  std::string(R"([{"key":"","value":"","enabled":false,"id":"kv-1","note":1}])")}) {
    for (const auto& writer : kWriters) {
      SCOPED_TRACE(writer.method + " " + writer.path + " " + writer.field + " " + list);
      auto r = client().request(writer.method, path_of(writer), body_for(writer, list));
      EXPECT_LT(r.status, 300u) << r.body;
    }
  }
  EXPECT_EQ(client().get("/api/settings/global-variables").json().get<std::string>(),
            R"([{"key":"","value":"","enabled":false,"id":"kv-1","note":1}])");
  auto r = client().patch(path_of({"PATCH", "/api/collections/{top}", "headersJson"}), R"({"headersJson":""})");
  EXPECT_EQ(r.status, 200u) << r.body;
}

TEST_F(Rows, TextThatIsNoJsonIsRefused) {
  auto r = client().patch(path_of({"PATCH", "/api/collections/{top}", "headersJson"}), R"({"headersJson":"[{"})");
  EXPECT_EQ(r.status, 400u) << r.body;
  EXPECT_NE(r.body.find("'headersJson'"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("not valid JSON"), std::string::npos) << r.body;
}

}  // namespace
}  // namespace quillon::testing
