// Prints how long the real service takes to answer its two heaviest reads:
//   GET /api/collections with 500 collections holding 10 000 requests, and
//   GET /api/history?limit=50&requestId=... over 100 000 history entries.
// Run: cmake --build <build> --target bench-backend
// or:  backend_bench [DIR]  to seed DIR (once) and keep it for later runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "api/handlers.hpp"
#include "store/data_dir.hpp"
#include "store/store.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;

constexpr int kCollections = 500;
constexpr int kRequests = 10000;
constexpr int kHistory = 100000;
constexpr int kHistoryOwners = 1000;  // saved requests the history is spread over
constexpr int kRounds = 50;

const std::string kHeaders = R"([{"id":"4b1c","key":"Accept","value":"application/json","enabled":true},)"
                             R"({"id":"9f2e","key":"X-Trace","value":"{{trace}}","enabled":true},)"
                             R"({"id":"77aa","key":"Cache-Control","value":"no-cache","enabled":false}])";
const std::string kBody = R"({"name":"sample","items":[1,2,3,4,5],"note":")" + std::string(200, 'n') + "\"}";

void seed(const std::filesystem::path& dir) {
  store::StoreOptions options;
  options.sync_every_commit = false;  // seeding only; the service itself syncs every commit
  auto opened = store::Store::open(dir / store::kDatabaseFile, options);
  if (!opened) throw std::runtime_error(opened.error().message);
  store::Store& store = **opened;

  std::vector<std::string> collections;
  for (int i = 0; i < kCollections; ++i) {
    // A fifth of them at the top, each holding four sub-collections.
    std::optional<std::string> parent;
    if (i % 5 != 0) parent = collections[static_cast<std::size_t>(i - i % 5)];
    collections.push_back(store.create_collection("Collection " + std::to_string(i), parent)->id);
  }
  for (int i = 0; i < kRequests; ++i) {
    store::RequestChanges r;
    r.name = "Request " + std::to_string(i);
    r.method = "POST";
    r.url = "{{base}}/items/" + std::to_string(i) + "?page=1";
    r.headers_json = kHeaders;
    r.body = kBody;
    r.body_type = "raw-json";
    r.auth_json = R"({"type":"bearer","token":"{{token}}"})";
    if (!store.add_request_to_collection(collections[static_cast<std::size_t>(i % kCollections)], r)) {
      throw std::runtime_error("seeding requests failed");
    }
  }
  std::vector<store::HistoryEntry> batch;
  for (int i = 0; i < kHistory; ++i) {
    store::HistoryEntry e;
    e.request_id = "owner-" + std::to_string(i % kHistoryOwners);
    e.method = "POST";
    e.url = "https://api.example/items/" + std::to_string(i);
    e.request_headers_json = R"({"Accept":"application/json","Content-Type":"application/json"})";
    e.request_body_type = "raw-json";
    e.request_body = kBody;
    e.status_code = 200;
    e.status_text = "OK";
    e.response_headers_json = R"({"Content-Type":"application/json","Content-Length":"1024"})";
    e.duration_ms = 42;
    e.size_bytes = 1024;
    e.response_timestamp = "2024-01-01T00:00:00.000Z";
    e.response_body = std::string(1024, 'r');
    batch.push_back(std::move(e));
    if (batch.size() == 5000) {
      if (!store.add_history_entries(std::move(batch))) throw std::runtime_error("seeding history failed");
      batch.clear();
    }
  }
}

struct Figures {
  double min, median, p95, max;
  std::size_t bytes;
};

Figures figures_of(std::vector<double> ms, std::size_t bytes) {
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), bytes};
}

std::vector<double> last_get_ms;

template <class Call>
Figures measure(Call&& call) {
  call();  // warm the caches once
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    bytes = call();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return figures_of(std::move(ms), bytes);
}

void print(const char* what, const Figures& f) {
  std::printf("%-62s min %7.2f ms  median %7.2f ms  p95 %7.2f ms  max %7.2f ms  (%zu bytes)\n", what, f.min, f.median,
              f.p95, f.max, f.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<testing::TempDir> scratch;
  std::filesystem::path dir;
  if (argc > 1) {
    dir = argv[1];
    std::filesystem::create_directories(dir);
  } else {
    dir = scratch.emplace().path();
  }
  std::string owner = "owner-" + std::to_string(kHistoryOwners / 2);
  if (!std::filesystem::exists(dir / store::kDatabaseFile)) {
    auto seeding = Clock::now();
    seed(dir);
    std::printf("seeded %d collections, %d requests, %d history entries in %.1f s\n", kCollections, kRequests, kHistory,
                std::chrono::duration<double>(Clock::now() - seeding).count());
  }

  auto service = testing::start_service(dir);
  testing::HttpClient client(service.port);
  auto over_http = [&](const std::string& target) {
    return [&client, target] {
      auto r = client.get(target);
      if (r.status != 200) throw std::runtime_error(target + " answered " + std::to_string(r.status));
      return r.body.size();
    };
  };
  std::printf("over HTTP (keep-alive connection, %d rounds after one warm-up):\n", kRounds);
  print("GET /api/collections", measure(over_http("/api/collections")));
  print("GET /api/requests", measure(over_http("/api/requests")));
  // The front end reloads right after each save: the listing must not be slower then.
  std::string some_request = client.get("/api/requests").json().at(kRequests / 2)["id"];
  last_get_ms.clear();
  Figures after_save = measure([&] {
    client.put("/api/requests/" + some_request, R"({"url":"{{base}}/saved"})");
    auto start = Clock::now();
    auto size = client.get("/api/collections").body.size();
    last_get_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return size;
  });
  print("GET /api/collections right after a PUT (PUT + GET)", after_save);
  last_get_ms.erase(last_get_ms.begin());  // the warm-up round
  print("  of which the GET", figures_of(last_get_ms, after_save.bytes));
  print("GET /api/history?limit=50&bodyless=true&requestId=...",
        measure(over_http("/api/history?limit=50&bodyless=true&requestId=" + owner)));
  print("GET /api/history?limit=50&requestId=... (with bodies)",
        measure(over_http("/api/history?limit=50&requestId=" + owner)));
  print("GET /api/history?limit=50 (no filter)", measure(over_http("/api/history?limit=50&bodyless=true")));
  service.process->kill_hard();

  // The same handlers without the transport, to show where the time goes.
  store::StoreOptions options;
  options.render_request = api::render_request;  // as the service runs it
  auto opened = store::Store::open(dir / store::kDatabaseFile, options);
  if (!opened) return 1;
  auto router = api::make_router(**opened);
  auto direct = [&](const std::string& path, const std::string& query) {
    return [&router, path, query] {
      net::Request request;
      request.method = "GET";
      request.path = path;
      request.query = query;
      return router.handle(request).body.size();
    };
  };
  std::printf("handler only (no socket):\n");
  print("GET /api/collections", measure(direct("/api/collections", "")));
  print("GET /api/history?limit=50&bodyless=true&requestId=...",
        measure(direct("/api/history", "limit=50&bodyless=true&requestId=" + owner)));
  return 0;
}
