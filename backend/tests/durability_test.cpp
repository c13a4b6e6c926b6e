// Killed without notice (SIGKILL, as the host stops it): every write the
// service acknowledged is there after a restart.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace quillon::testing {
namespace {

using nlohmann::ordered_json;

// Joins the bodies of the four listings in one text, each expected to answer 200, so a comparison
// after a restart catches any change in content or order.
std::string snapshot(HttpClient& client) {
  std::string text;
  for (const char* path :
       {"/api/collections", "/api/requests", "/api/environments", "/api/settings/global-variables"}) {
    auto r = client.get(path);
    EXPECT_EQ(r.status, 200u) << path;
    text += r.body + "\n";
  }
  return text;
}

// Filled in by the steps as they run; later steps read ids that earlier ones stored, so the steps
// only work in their listed order from the first.
struct Ids {
  std::string a, b, in_a, loose, env;
};

// Converting the "id" member to a string throws when the answer has no text id, for example when a
// write was refused.
std::string id_of(const HttpResult& r) { return r.json()["id"]; }

// Each step is one acknowledged write; the first seven build, the rest change and delete.
const std::vector<std::pair<const char*, std::function<void(HttpClient&, Ids&)>>> kSteps = {
    {"create collection",
     [](HttpClient& c, Ids& ids) { ids.a = id_of(c.post("/api/collections", R"({"name":"A"})")); }},
    {"create sub-collection",
     [](HttpClient& c, Ids& ids) {
       ids.b = id_of(c.post("/api/collections", ordered_json{{"name", "B"}, {"parentId", ids.a}}.dump()));
     }},
    {"add request to collection",
     [](HttpClient& c, Ids& ids) {
       auto r = c.post("/api/collections/" + ids.a + "/requests", R"({"name":"r1","method":"GET","url":"u"})");
       // The answer carries the collection's requests; A held none before this step, so the new
       // request is the first entry.
       ids.in_a = r.json()["requests"][0]["id"];
     }},
    {"create loose request",
     [](HttpClient& c, Ids& ids) { ids.loose = id_of(c.post("/api/requests", R"({"name":"loose"})")); }},
    {"create environment",
     [](HttpClient& c, Ids& ids) {
       ids.env = id_of(c.post("/api/environments", R"({"name":"E","isActive":false,"variablesJson":"[]"})"));
     }},
    {"activate environment",
     [](HttpClient& c, Ids& ids) { c.post("/api/environments/" + ids.env + "/activate", "{}"); }},
    {"set global variables",
     [](HttpClient& c, Ids&) {
       c.put("/api/settings/global-variables", R"([{"key":"g","value":"1","enabled":true}])");
     }},
    {"move and rename request",
     [](HttpClient& c, Ids& ids) {
       // Changes two things in one write, the name and the collection (A to the sub-collection B),
       // so both must survive together.
       c.put("/api/requests/" + ids.in_a, ordered_json{{"name", "r1b"}, {"collectionId", ids.b}}.dump());
     }},
    {"update collection settings",
     [](HttpClient& c, Ids& ids) {
       c.patch("/api/collections/" + ids.a,
               R"({"headersJson":"[{\"key\":\"K\",\"value\":\"\",\"enabled\":true}]","inheritAuth":false})");
     }},
    {"rename environment", [](HttpClient& c, Ids& ids) { c.put("/api/environments/" + ids.env, R"({"name":"E2"})"); }},
    {"deactivate", [](HttpClient& c, Ids&) { c.post("/api/environments/deactivate", "{}"); }},
    {"delete loose request", [](HttpClient& c, Ids& ids) { c.del("/api/requests/" + ids.loose); }},
    {"delete collection tree", [](HttpClient& c, Ids& ids) { c.del("/api/collections/" + ids.a); }},
    {"delete environment", [](HttpClient& c, Ids& ids) { c.del("/api/environments/" + ids.env); }},
};

// Ids carry over across restarts, so every step after the first also checks that stored ids stay
// the same once the service comes back.
TEST(Durability, EveryAcknowledgedWriteSurvivesSigkill) {
  TempDir dir;
  Ids ids;
  auto service = start_service(dir.path());
  for (const auto& [name, step] : kSteps) {
    SCOPED_TRACE(name);
    std::string expected;
    {
      HttpClient client(service.port);
      step(client, ids);
      expected = snapshot(client);
    }
    service.process->kill_hard();
    // Starts again on the same data folder, so the snapshot that follows reads only what reached
    // the disk.
    service = start_service(dir.path());
    HttpClient client(service.port);
    EXPECT_EQ(snapshot(client), expected);
  }
}

TEST(Durability, ConcurrentWritesAcknowledgedBeforeTheKillAllSurvive) {
  TempDir dir;
  auto service = start_service(dir.path());
  std::mutex mutex;
  std::vector<std::string> acknowledged;
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      try {
        HttpClient client(service.port);
        // Each writer keeps creating collections until the stop flag is set or a call fails.
        for (int n = 0; !stop; ++n) {
          auto r =
              client.post("/api/collections", R"({"name":"w)" + std::to_string(t) + "-" + std::to_string(n) + "\"}");
          // Any answer other than 201 ends this writer, and only 201 answers are recorded below.
          if (r.status != 201) break;
          std::lock_guard lock(mutex);
          // The id is recorded only after the service has acknowledged the write.
          acknowledged.push_back(id_of(r));
        }
      } catch (const std::exception&) {
        // The kill cuts the connection mid-call: that write was never acknowledged.
      }
    });
  }
  // Kill once some writes are in, however slow the disk is today; a fixed pause left none on a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto count = [&] {
    std::lock_guard lock(mutex);
    return acknowledged.size();
  };
  // Waits for at least 8 acknowledged writes, or for the 60-second deadline, polling every 10 ms.
  while (count() < 8 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  service.process->kill_hard();
  // Set only after the kill, so the writers are still mid-call when the service dies; their next
  // call fails or throws.
  stop = true;
  for (auto& writer : writers) writer.join();
  // This threshold sits below the 8 waited for, so the test still runs when the deadline came
  // first with 5 to 7 writes in.
  ASSERT_GT(acknowledged.size(), 4u);

  service = start_service(dir.path());
  HttpClient client(service.port);
  std::set<std::string> stored;
  // Collections created by unacknowledged writes may also be stored; only missing acknowledged ids
  // fail the test.
  for (const auto& c : client.get("/api/collections").json()) stored.insert(c["id"].get<std::string>());
  for (const auto& id : acknowledged) EXPECT_TRUE(stored.count(id)) << id;
}

}  // namespace
}  // namespace quillon::testing
