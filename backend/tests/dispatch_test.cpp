// The workspace routes behind the real transport, dispatched as the service
// does: a read is never held up by a write that waits for the database, and
// each write is in the listings its client reads next, with writes from other
// clients committing at the same time.
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "api/dto.hpp"
#include "api/handlers.hpp"
#include "net/server.hpp"
#include "store/data_dir.hpp"
#include "store/store.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace quillon::api {
namespace {

using nlohmann::ordered_json;
using quillon::testing::HttpClient;
using quillon::testing::TempDir;
using namespace std::chrono_literals;

class Dispatched : public ::testing::Test {
 protected:
  // One I/O thread: a route that blocked it would hold up every other call.
  void SetUp() override {
    auto opened = store::Store::open(file(), {});
    ASSERT_TRUE(opened) << opened.error().message;
    store_ = std::move(*opened);
    router_.emplace(make_router(*store_));
    server_ = std::make_unique<net::Server>(net::Limits{}, [this](std::shared_ptr<net::Exchange> exchange) {
      if (on_dispatch_) on_dispatch_(exchange->request());
      router_->dispatch(exchange, workers_);
    });
    ASSERT_TRUE(server_->listen(0));
    server_->start(1);
  }
  void TearDown() override {
    server_->stop();
    reads_.join();
    writes_.join();
    blocking_.join();
    server_.reset();
  }

  std::filesystem::path file() const { return dir_.path() / store::kDatabaseFile; }
  std::uint16_t port() const { return server_->port(); }

  TempDir dir_;
  std::unique_ptr<store::Store> store_;
  std::optional<Router> router_;
  boost::asio::thread_pool reads_{2}, writes_{4}, blocking_{1};
  Router::Workers workers_{reads_, writes_, blocking_};
  std::function<void(const net::Request&)> on_dispatch_;
  std::unique_ptr<net::Server> server_;
};

TEST_F(Dispatched, ReadsAreAnsweredWhileAWriteWaitsForTheDatabase) {
  HttpClient setup(port());
  ASSERT_EQ(setup.post("/api/collections", R"({"name":"A"})").status, 201u);

  // Another connection holds the database's write lock, so the next write waits in its commit.
  SQLite::Database holder(file().string(), SQLite::OPEN_READWRITE);
  holder.exec("BEGIN IMMEDIATE");
  std::promise<void> write_dispatched;
  on_dispatch_ = [&](const net::Request& request) {
    if (request.method == "POST") write_dispatched.set_value();
  };
  auto write = std::async(std::launch::async, [this] {
    HttpClient writer(port());
    return writer.post("/api/requests", R"({"name":"waiting"})");
  });
  ASSERT_EQ(write_dispatched.get_future().wait_for(10s), std::future_status::ready);

  // Each read is answered with the write still waiting.
  auto reads = std::async(std::launch::async, [this] {
    HttpClient reader(port());
    std::vector<unsigned> statuses;
    for (const char* path :
         {"/api/collections", "/api/requests", "/api/environments", "/api/settings/global-variables"}) {
      statuses.push_back(reader.get(path).status);
    }
    return statuses;
  });
  const bool answered = reads.wait_for(8s) == std::future_status::ready;
  EXPECT_EQ(write.wait_for(0s), std::future_status::timeout) << "the write did not wait for the lock";
  holder.exec("ROLLBACK");
  ASSERT_TRUE(answered) << "a read waited behind the write";
  EXPECT_EQ(reads.get(), (std::vector<unsigned>{200, 200, 200, 200}));

  EXPECT_EQ(write.get().status, 201u);
  EXPECT_EQ(setup.get("/api/requests").json().at(0).at("name"), "waiting");
}

// Clients that each write and then read at once, all at the same time: every
// read shows the client's own last write, in each listing it belongs to, and
// the listings over the socket are the ones the routes write.
TEST_F(Dispatched, EachWriteIsInTheListingsReadRightAfterItUnderConcurrentWrites) {
  constexpr int kClients = 8;
  constexpr int kRounds = 15;
  // Enough collections and requests that a listing is many pieces, more than one write call takes.
  std::vector<std::string> collections, requests, environments;
  for (int i = 0; i < 40; ++i) {
    auto collection = store_->create_collection("C" + std::to_string(i), std::nullopt);
    ASSERT_TRUE(collection);
    collections.push_back(collection->id);
    for (int j = 0; j < 3; ++j) {
      store::RequestChanges changes;
      changes.name = "R" + std::to_string(i) + "." + std::to_string(j);
      changes.collection_id = collection->id;
      auto request = store_->create_request(changes);
      ASSERT_TRUE(request);
      requests.push_back(request->id);
    }
  }
  for (int c = 0; c < kClients; ++c) {
    store::EnvironmentChanges changes;
    changes.name = "E" + std::to_string(c);
    environments.push_back(store_->create_environment(changes)->id);
  }

  auto find = [](const ordered_json& list, const std::string& id) -> ordered_json {
    for (const auto& item : list) {
      if (item.at("id") == id) return item;
    }
    return nullptr;
  };
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  auto fail = [&](std::string what) {
    std::lock_guard lock(failures_mutex);
    failures.push_back(std::move(what));
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      HttpClient client(port());
      // Each client owns one request (spread over the blocks) and one environment.
      const std::string& request = requests[static_cast<std::size_t>(c) * 13];
      const std::string& environment = environments[static_cast<std::size_t>(c)];
      for (int i = 0; i < kRounds; ++i) {
        const std::string url = "u/" + std::to_string(c) + "/" + std::to_string(i);
        // Every round moves the request to another collection as well.
        const std::string& collection = collections[static_cast<std::size_t>((c + i) % collections.size())];
        if (client.put("/api/requests/" + request, ordered_json{{"url", url}, {"collectionId", collection}}.dump())
                .status != 200) {
          fail("the save failed");
          continue;
        }
        auto listed = find(client.get("/api/requests").json(), request);
        if (listed.is_null() || listed.at("url") != url) fail("/api/requests missed " + url);
        auto tree = client.get("/api/collections").json();
        std::size_t seen = 0;
        for (const auto& node : tree) {
          auto inside = find(node.at("requests"), request);
          if (inside.is_null()) continue;
          ++seen;
          if (node.at("id") != collection || inside.at("url") != url) fail("/api/collections missed " + url);
        }
        if (seen != 1) fail("/api/collections listed the request " + std::to_string(seen) + " times");
        const std::string name = "E" + std::to_string(c) + "." + std::to_string(i);
        if (client.put("/api/environments/" + environment, ordered_json{{"name", name}}.dump()).status != 200) {
          fail("the environment save failed");
          continue;
        }
        auto environment_listed = find(client.get("/api/environments").json(), environment);
        if (environment_listed.is_null() || environment_listed.at("name") != name) fail("environments missed " + name);
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();

  HttpClient reader(port());
  for (const char* path : {"/api/collections", "/api/requests", "/api/environments"}) {
    net::Request request;
    request.method = "GET";
    request.path = request.target = path;
    EXPECT_EQ(reader.get(path).body, router_->handle(request).body_text()) << path;
  }
}

}  // namespace
}  // namespace quillon::api
