// Workspace creates through the real service, each answered once on disk:
//   - one client creating requests one at a time, as an import does, against
//     the same rows inserted by one SQLite transaction synced once;
//   - 8 clients creating at once, whose writes share commits, against the one
//     client's rate.
// Prints figures and asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "figure.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace {

using namespace quillon::testing;
using Clock = std::chrono::steady_clock;

constexpr int kCreates = 1000;
constexpr int kClients = 8;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string request_body(const std::string& collection, int n) {
  return R"({"name":"imported )" + std::to_string(n) + R"(","method":"GET","url":"https://example.test/items/)" +
         std::to_string(n) + R"(","collectionId":")" + collection + R"("})";
}

// Per create, in ms: `clients` clients making kCreates in all.
double creates(std::uint16_t port, const std::string& collection, int clients) {
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      HttpClient client(port);
      for (int n = c; n < kCreates; n += clients) {
        auto r = client.post("/api/requests", request_body(collection, n));
        if (r.status != 201) std::fprintf(stderr, "create failed: %u %s\n", r.status, r.body.substr(0, 200).c_str());
      }
    });
  }
  for (auto& t : threads) t.join();
  return ms_since(start) / kCreates;
}

// The plainest form of the same rows: one transaction, one sync.
double one_transaction(const std::filesystem::path& file) {
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("PRAGMA journal_mode = WAL");
  db.exec("PRAGMA synchronous = FULL");
  db.exec("CREATE TABLE requests (id TEXT PRIMARY KEY, name TEXT, method TEXT, url TEXT, collection_id TEXT)");
  const auto start = Clock::now();
  SQLite::Transaction transaction(db);
  SQLite::Statement insert(db, "INSERT INTO requests VALUES (?1, ?2, 'GET', ?3, 'c')");
  for (int n = 0; n < kCreates; ++n) {
    insert.reset();
    insert.bind(1, "id-" + std::to_string(n));
    insert.bind(2, "imported " + std::to_string(n));
    insert.bind(3, "https://example.test/items/" + std::to_string(n));
    insert.exec();
  }
  transaction.commit();
  return ms_since(start) / kCreates;
}

}  // namespace

int main() {
  TempDir dir;
  auto service = start_service(dir.path());
  HttpClient client(service.port);
  const std::string collection = client.post("/api/collections", R"({"name":"import"})").json()["id"];
  const double alone = creates(service.port, collection, 1);
  const double together = creates(service.port, collection, kClients);
  TempDir plain;
  const double reference = one_transaction(plain.path() / "plain.sqlite3");
  std::printf("%d request creates through POST /api/requests, each answered once on disk\n", kCreates);
  std::printf("  one client, one at a time:     %.3f ms each\n", alone);
  std::printf("  %d clients at once:             %.3f ms each\n", kClients, together);
  std::printf("  one SQLite transaction:        %.3f ms each\n", reference);
  quillon::bench::print_figure("request create, one at a time vs the rows in one transaction", alone, reference, "ms");
  quillon::bench::print_figure("request creates, 8 clients at once vs one client (per create)", together, alone, "ms");
  return 0;
}
