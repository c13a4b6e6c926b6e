// The route table, called directly without a socket.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/router.hpp"

namespace quillon::api {
namespace {

// The target is set equal to the path, so these requests carry no query.
net::Request request(std::string method, std::string path) {
  net::Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.target = r.path;
  return r;
}

// The literal route is added before the parameter route on the same shape. DELETE is added beside
// POST so that a wrong method has two methods to name. /api/boom throws so that a handler failure
// becomes a response.
Router sample_router() {
  Router router;
  router.add("POST", "/api/environments/deactivate",
             [](const net::Request&, const Params&) { return net::json_response(200, R"("literal")"); });
  router.add("POST", "/api/environments/{id}",
             [](const net::Request&, const Params& p) { return net::json_response(200, "\"param " + p[0] + "\""); });
  router.add("DELETE", "/api/environments/{id}",
             [](const net::Request&, const Params&) { return net::empty_response(); });
  router.add("GET", "/api/collections/{id}/requests/{rid}",
             [](const net::Request&, const Params& p) { return net::json_response(200, nlohmann::json(p).dump()); });
  router.add("GET", "/api/boom",
             [](const net::Request&, const Params&) -> net::Response { throw std::runtime_error("broken"); });
  return router;
}

TEST(Router, LiteralSegmentWinsOverParameter) {
  auto router = sample_router();
  EXPECT_EQ(router.handle(request("POST", "/api/environments/deactivate")).body, R"("literal")");
  EXPECT_EQ(router.handle(request("POST", "/api/environments/e1")).body, R"("param e1")");
}

TEST(Router, ParametersArriveAsSent) {
  auto router = sample_router();
  auto r = router.handle(request("GET", "/api/collections/a%20b/requests/r:1"));
  // Captured segments are not percent-decoded: "a%20b" stays as sent.
  EXPECT_EQ(r.body, R"(["a%20b","r:1"])");
}

struct Refusal {
  const char* name;
  const char* method;
  const char* path;
  unsigned status;
};

class RouterRefusal : public ::testing::TestWithParam<Refusal> {};

// Every refusal, whatever its status, carries string title, detail and message members.
TEST_P(RouterRefusal, AnswersErrorBody) {
  auto r = sample_router().handle(request(GetParam().method, GetParam().path));
  EXPECT_EQ(r.status, GetParam().status);
  auto body = nlohmann::json::parse(r.body);
  EXPECT_TRUE(body["title"].is_string() && body["detail"].is_string() && body["message"].is_string());
}

INSTANTIATE_TEST_SUITE_P(Cases, RouterRefusal,
                         ::testing::Values(Refusal{"UnknownPath", "GET", "/api/unknown", 404},
                                           Refusal{"ExtraSegment", "GET", "/api/environments/e1/extra", 404},
                                           Refusal{"EmptyIdWrongMethod", "GET", "/api/environments/", 405},
                                           Refusal{"WrongMethod", "PUT", "/api/environments/e1", 405},
                                           Refusal{"HandlerThrows", "GET", "/api/boom", 500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Router, WrongMethodNamesTheAllowedOnes) {
  auto r = sample_router().handle(request("PUT", "/api/environments/e1"));
  // Allow is the only header, and it lists the methods in the order they were added.
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.headers[0].first, "Allow");
  EXPECT_EQ(r.headers[0].second, "POST, DELETE");
}

}  // namespace
}  // namespace quillon::api
