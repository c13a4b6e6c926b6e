// The service under a busy day's mixed load: 50 clients, each on its own
// kept-alive connection, mixing workspace reads (the collection tree the page
// reloads after a save, the environments, a history page, the globals),
// writes (saves, new requests, environment saves; each waits for its synced
// commit) and proxied 1 KB sends to a loopback peer, at a workspace of 1,000
// and of 20,000 requests. Each client first calls at a steady pace (20 calls a
// second, 1,000 for all: more than a busy day's), for the reads' 99th
// percentile and the longest call; then as fast as it is answered, for calls a
// second. The same again without the tree, whose size grows with the
// workspace (16 MB at 20,000 requests), shows what the rest costs as the table
// grows.
//
// The reference is the same mix, in the same run and on the same build, with
// the plain routes answered inline on the I/O threads as they were before the
// store had threads of its own; this program runs both services in process,
// so the service's own executable carries no switch for it.
// Prints figures and asserts nothing.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "api/handlers.hpp"
#include "api/proxy.hpp"
#include "api/transfers.hpp"
#include "figure.hpp"
#include "net/server.hpp"
#include "store/data_dir.hpp"
#include "store/sqlite_memory.hpp"
#include "store/store.hpp"
#include "support/http_client.hpp"
#include "support/proxy_peers.hpp"

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 50;
constexpr auto kPacedFor = std::chrono::seconds(2);
constexpr auto kFlatOutFor = std::chrono::seconds(2);
// Flat-out runs of each kind, the best one kept: the machine's other work
// costs a run more than it could ever give one.
constexpr int kFlatOutRuns = 2;
constexpr auto kPace = std::chrono::milliseconds(50);  // between one client's calls
constexpr int kRequestsPerCollection = 20;
constexpr int kEnvironments = 5;

const std::string kHeaders = R"([{"id":"4b1c","key":"Accept","value":"application/json","enabled":true},)"
                             R"({"id":"9f2e","key":"X-Trace","value":"{{trace}}","enabled":true}])";
const std::string kBody = R"({"name":"sample","items":[1,2,3,4,5],"note":")" + std::string(120, 'n') + "\"}";

struct Workspace {
  std::filesystem::path file;
  std::vector<std::string> collections, requests, environments;
};

store::RequestChanges a_request(int i, const std::string& collection) {
  store::RequestChanges r;
  r.name = "Request " + std::to_string(i);
  r.method = "POST";
  r.url = "{{base}}/items/" + std::to_string(i) + "?page=1";
  r.headers_json = kHeaders;
  r.body = kBody;
  r.body_type = "raw-json";
  r.collection_id = collection;
  return r;
}

Workspace seed(const std::filesystem::path& dir, int requests) {
  Workspace w;
  w.file = dir / store::kDatabaseFile;
  store::StoreOptions options;
  options.sync_every_commit = false;  // seeding only; the runs sync every commit
  auto opened = store::Store::open(w.file, options);
  if (!opened) throw std::runtime_error(opened.error().message);
  store::Store& store = **opened;
  for (int i = 0; i < requests / kRequestsPerCollection; ++i) {
    w.collections.push_back(store.create_collection("Collection " + std::to_string(i), std::nullopt)->id);
  }
  for (int i = 0; i < requests; ++i) {
    auto created =
        store.create_request(a_request(i, w.collections[static_cast<std::size_t>(i) % w.collections.size()]));
    if (!created) throw std::runtime_error("seeding requests failed");
    w.requests.push_back(created->id);
  }
  for (int i = 0; i < kEnvironments; ++i) {
    store::EnvironmentChanges e;
    e.name = "Environment " + std::to_string(i);
    e.variables_json = R"([{"key":"base","value":"http://127.0.0.1","enabled":true}])";
    w.environments.push_back(store.create_environment(e)->id);
  }
  return w;
}

enum class Kind { read, write, send };

struct Call {
  Kind kind;
  double ms;
};

struct Outcome {
  double read_p99 = 0;
  double longest = 0;
  double per_second = 0;
  std::size_t calls = 0;
  std::size_t errors = 0;
};

struct Mix {
  bool tree = true;   // the collection tree among the reads
  bool paced = true;  // each client at kPace, else as fast as answered
};

// One run of the mix against a fresh copy of `seeded`, the plain routes on
// the store's threads or, with `inline_plain`, on the I/O threads.
Outcome run(const Workspace& seeded, bool inline_plain, Mix mix, const std::string& send_body) {
  testing::TempDir dir;
  std::filesystem::copy_file(seeded.file, dir.path() / store::kDatabaseFile);
  store::StoreOptions options;
  options.max_connections = 8;
  options.listing_forms = api::listing_forms();  // as the service opens it
  auto opened = store::Store::open(dir.path() / store::kDatabaseFile, options);
  if (!opened) throw std::runtime_error(opened.error().message);
  store::Store& workspace = **opened;

  outgoing::AnswerBudget answers(api::kAnswerBudgetBytes);
  api::Transfers transfers;
  api::Router router = api::make_router(workspace);
  outgoing::SendOptions send_options;
  send_options.answer_budget = &answers;
  api::add_proxy_routes(router, workspace, transfers, send_options);
  boost::asio::thread_pool blocking(8), reads(4), writes(8);
  const api::Router::Workers workers{reads, writes, blocking};
  net::Limits limits;
  limits.larger_bodies = api::proxy_body_allowances();
  auto server = std::make_unique<net::Server>(limits, [&](std::shared_ptr<net::Exchange> exchange) {
    // The history list was streamed from a thread of its own then too.
    const std::string& path = exchange->request().path;
    if (inline_plain && !path.starts_with("/api/proxy/") && path != "/api/history") {
      return exchange->respond(router.handle(exchange->request()));
    }
    router.dispatch(exchange, workers);
  });
  if (auto listening = server->listen(0); !listening) throw std::runtime_error(listening.error());
  server->start(2);
  const std::uint16_t port = server->port();

  std::mutex mutex;
  std::vector<Call> calls;
  std::atomic<std::size_t> errors{0};
  std::atomic<int> created{0};
  const auto start = Clock::now();
  const auto stop_at = start + (mix.paced ? kPacedFor : kFlatOutFor);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      testing::HttpClient client(port);
      std::mt19937 random(static_cast<unsigned>(c) * 7919u + 1);
      std::uniform_int_distribution<int> percent(0, 99);
      std::vector<Call> mine;
      auto pick = [&](const std::vector<std::string>& ids) {
        return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)];
      };
      // Clients start spread over one pace, not all at once.
      auto next = Clock::now() + kPace * c / kClients;
      while (Clock::now() < stop_at) {
        if (mix.paced) {
          std::this_thread::sleep_until(next);
          next += kPace;
        }
        int roll = percent(random);
        if (!mix.tree && roll < 10) roll += 10;  // the environments instead
        Kind kind;
        const auto began = Clock::now();
        testing::HttpResult result;
        if (roll < 10) {  // the page reloads the tree after a save
          kind = Kind::read;
          result = client.get("/api/collections");
        } else if (roll < 25) {
          kind = Kind::read;
          result = client.get("/api/environments");
        } else if (roll < 35) {
          kind = Kind::read;
          result = client.get("/api/history?limit=50&bodyless=true");
        } else if (roll < 40) {
          kind = Kind::read;
          result = client.get("/api/settings/global-variables");
        } else if (roll < 60) {
          kind = Kind::write;
          result = client.put("/api/requests/" + pick(seeded.requests),
                              R"({"url":"{{base}}/saved/)" + std::to_string(roll) + "\"}");
        } else if (roll < 65) {
          kind = Kind::write;
          const int n = created++;
          result = client.post("/api/requests", R"({"name":"New )" + std::to_string(n) + R"(","collectionId":")" +
                                                    pick(seeded.collections) + "\"}");
        } else if (roll < 70) {
          kind = Kind::write;
          result = client.put("/api/environments/" + pick(seeded.environments),
                              R"({"variablesJson":"[{\"key\":\"n\",\"value\":\")" + std::to_string(roll) +
                                  R"(\",\"enabled\":true}]"})");
        } else {
          kind = Kind::send;
          result = client.post("/api/proxy/send", send_body);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        if (result.status < 200 || result.status >= 300) {
          if (errors++ == 0) std::printf("  first error: %u %s\n", result.status, result.body.substr(0, 200).c_str());
        }
        mine.push_back({kind, ms});
      }
      std::lock_guard lock(mutex);
      calls.insert(calls.end(), mine.begin(), mine.end());
    });
  }
  for (auto& client : clients) client.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  server->stop();
  transfers.stop();
  blocking.join();
  reads.join();
  writes.join();
  server.reset();

  Outcome outcome;
  std::vector<double> read_ms;
  for (const auto& call : calls) {
    if (call.kind == Kind::read) read_ms.push_back(call.ms);
    outcome.longest = std::max(outcome.longest, call.ms);
  }
  std::sort(read_ms.begin(), read_ms.end());
  if (!read_ms.empty()) outcome.read_p99 = read_ms[read_ms.size() * 99 / 100];
  outcome.calls = calls.size();
  outcome.errors = errors;
  outcome.per_second = static_cast<double>(calls.size()) / seconds;
  return outcome;
}

const char* met(bool yes) { return yes ? "met" : "MISSED"; }

void show(const char* who, const char* label, const char* phase, const Outcome& outcome) {
  std::printf(
      "  %-9s %-3s requests, %-22s %6zu calls, %zu errors, %5.0f calls/s, read p99 %6.1f ms, longest %6.1f ms\n", who,
      label, phase, outcome.calls, outcome.errors, outcome.per_second, outcome.read_p99, outcome.longest);
}

}  // namespace

int main() {
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);  // as the service runs
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
  std::signal(SIGPIPE, SIG_IGN);
  store::use_sqlite_memory();

  testing::KeepAlivePeer target;
  outgoing::Json send = testing::send_request("GET", target.url());
  send["requestId"] = "bench";
  const std::string send_body = send.dump();

  std::printf(
      "%d clients: 40%% reads, 30%% writes (synced), 30%% proxied 1 KB sends; %lld s at a call every %lld ms each, "
      "then the best of %d runs of %lld s flat out\n",
      kClients, static_cast<long long>(kPacedFor.count()), static_cast<long long>(kPace.count()), kFlatOutRuns,
      static_cast<long long>(kFlatOutFor.count()));
  std::printf("reference: the same mix with the plain routes answered on the I/O threads, in the same run\n");
  struct Size {
    int requests;
    const char* label;
    testing::TempDir dir;
    Workspace seeded;
    // [tree][inline_plain]
    Outcome paced[2][2], flat_out[2][2];
  };
  Size sizes[2];
  sizes[0].requests = 1000;
  sizes[0].label = "1k";
  sizes[1].requests = 20000;
  sizes[1].label = "20k";
  for (auto& size : sizes) {
    const auto seeding = Clock::now();
    size.seeded = seed(size.dir.path(), size.requests);
    std::printf("seeded %d requests in %.1f s\n", size.requests,
                std::chrono::duration<double>(Clock::now() - seeding).count());
  }
  // The sizes and designs take turns, so that drift on a busy machine hits all alike.
  for (int tree = 1; tree >= 0; --tree) {
    for (int reference = 0; reference < 2; ++reference) {
      for (auto& size : sizes)
        size.paced[tree][reference] = run(size.seeded, reference != 0, {tree != 0, true}, send_body);
    }
    for (int turn = 0; turn < kFlatOutRuns; ++turn) {
      for (int reference = 0; reference < 2; ++reference) {
        for (auto& size : sizes) {
          Outcome outcome = run(size.seeded, reference != 0, {tree != 0, false}, send_body);
          auto& best = size.flat_out[tree][reference];
          if (outcome.per_second > best.per_second) best = outcome;
        }
      }
    }
  }
  for (auto& size : sizes) {
    for (int tree = 1; tree >= 0; --tree) {
      const char* paced = tree ? "paced:" : "paced, no tree:";
      const char* flat = tree ? "flat out:" : "flat out, no tree:";
      show("quillon", size.label, paced, size.paced[tree][0]);
      show("reference", size.label, paced, size.paced[tree][1]);
      show("quillon", size.label, flat, size.flat_out[tree][0]);
      show("reference", size.label, flat, size.flat_out[tree][1]);
    }
    const std::string name = std::string("mixed load, ") + size.label + " requests: ";
    for (int tree = 1; tree >= 0; --tree) {
      const std::string without = tree ? "" : " without the tree";
      bench::print_figure(name + "read p99" + without + " (goal <= 20 ms)", size.paced[tree][0].read_p99,
                          size.paced[tree][1].read_p99, "ms");
      bench::print_figure(name + "longest call" + without + " (goal <= 100 ms)", size.paced[tree][0].longest,
                          size.paced[tree][1].longest, "ms");
      bench::print_figure(name + "calls a second" + without, size.flat_out[tree][0].per_second,
                          size.flat_out[tree][1].per_second, "calls/s");
    }
    std::printf("  read p99 %s, longest call %s; without the tree %s, %s\n", met(size.paced[1][0].read_p99 <= 20),
                met(size.paced[1][0].longest <= 100), met(size.paced[0][0].read_p99 <= 20),
                met(size.paced[0][0].longest <= 100));
  }
  auto kept = [&](int tree, int reference) {
    return 100 * sizes[1].flat_out[tree][reference].per_second / sizes[0].flat_out[tree][reference].per_second;
  };
  bench::print_figure("mixed load: calls a second at 20k requests, % of at 1k (goal >= 90)", kept(1, 0), kept(1, 1),
                      "%");
  bench::print_figure("mixed load without the tree: calls a second at 20k, % of at 1k (goal >= 90)", kept(0, 0),
                      kept(0, 1), "%");
  std::printf("  throughput within 10 %%: %s with the tree, %s without it\n", met(kept(1, 0) >= 90),
              met(kept(0, 0) >= 90));
  return 0;
}
