// A running service over a small seeded workspace, and a table-driven way to
// put one call to it and check the answer.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace quillon::testing {

// The seeded ids. Collections: Top > Child > Grandchild, and Other at the top.
struct World {
  std::string top, child, grandchild, other;
  std::string top_request, child_request, loose_request;
  std::string env_active, env_other;

  // Replaces {top}, {child}, ... in a path or body with the seeded ids.
  std::string fill(std::string text) const;
};

// Stored texts whose member order is not alphabetical: they must come back as sent.
inline const std::string kHeadersText =
    R"([{"value":"v1","key":"X-One","enabled":true,"id":"h1"},{"key":"X-Two","id":"h2","value":"v2","enabled":false}])";
inline const std::string kVariablesText = R"([{"value":"https://api.example","key":"base","enabled":true}])";
inline const std::string kAuthText = R"({"type":"bearer","token":"seeded-token"})";

// History seeded before start: for "r-1" the entries h1, h2, h3 (oldest first),
// for "r-2" h4, and h5 without a saved request.
inline constexpr int kSeededHistory = 5;

class WorkspaceFixture {
 public:
  void start();
  void stop() { service_.process.reset(); }

  HttpClient& client() { return *client_; }
  const World& world() const { return world_; }
  std::uint16_t port() const { return service_.port; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }

 private:
  void seed_history();
  void seed_workspace();

  TempDir dir_;
  RunningService service_;
  std::unique_ptr<HttpClient> client_;
  World world_;
};

// One row of a contract table.
struct Call {
  std::string name;
  std::string method;
  std::string path;
  std::string body;
  unsigned status;
  std::function<void(WorkspaceFixture&, const HttpResult&)> check = {};
};

inline std::ostream& operator<<(std::ostream& out, const Call& call) { return out << call.name; }
inline std::string call_name(const ::testing::TestParamInfo<Call>& info) { return info.param.name; }

// Puts the call to a freshly seeded service and checks status, error shape and `check`.
void run_call(const Call& call);

// Every failure answers an ErrorBody: title, detail and message, all text.
void expect_error_body(const HttpResult& result);

}  // namespace quillon::testing
