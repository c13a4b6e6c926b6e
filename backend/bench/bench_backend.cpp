// The service's heaviest reads against the same bytes sent from memory:
//   GET /api/collections and GET /api/requests with 500 collections holding
//   10 000 requests (also right after a save, when the listing is written afresh),
//   GET /api/history?limit=50... over 100 000 history entries.
// The reference is a bare loopback server that answers each path with the
// service's own answer, read through the same client in the same run, so the
// ratio is what the service adds to moving the bytes.
// Run: backend_bench [DIR]  to seed DIR (once) and keep it for later runs.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "api/dto.hpp"
#include "api/handlers.hpp"
#include "figure.hpp"
#include "store/data_dir.hpp"
#include "store/store.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace {

using namespace quillon;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
using asio::ip::tcp;

// The seed loop makes every fifth collection (0, 5, 10, …) a top-level one, so 100 sit at the top
// and each holds the next four.
constexpr int kCollections = 500;
// Requests are dealt by i % kCollections, so each of the 500 collections gets 20 of them.
constexpr int kRequests = 10000;
// kHistory must stay a multiple of 5000, the seed's batch size: the seed writes only full batches,
// so 100 000 gives exactly 20 writes.
constexpr int kHistory = 100000;
// History owners cycle as "owner-0" to "owner-999", so each one has 100 entries, and a filtered
// page of 50 is always full.
constexpr int kHistoryOwners = 1000;  // saved requests the history is spread over
// Both timing loops run kRounds + 1 times and drop the first round, so each median is taken over
// 40 samples.
constexpr int kRounds = 40;

const std::string kHeaders = R"([{"id":"4b1c","key":"Accept","value":"application/json","enabled":true},)"
                             R"({"id":"9f2e","key":"X-Trace","value":"{{trace}}","enabled":true},)"
                             R"({"id":"77aa","key":"Cache-Control","value":"no-cache","enabled":false}])";
// The 200-character note gives every seeded request and history entry a body of realistic size.
const std::string kBody = R"({"name":"sample","items":[1,2,3,4,5],"note":")" + std::string(200, 'n') + "\"}";

// The store is filled through its own API rather than raw SQL, so the rows are what the service
// would write.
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
    // i - i % 5 is the index of the latest top-level collection. For i = 7 that is collections[5],
    // which is already in the vector because 5 < 7.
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
    // Request 523 goes to collections[23], and request 1023 to collections[23] again.
    if (!store.add_request_to_collection(collections[static_cast<std::size_t>(i % kCollections)], r)) {
      throw std::runtime_error("seeding requests failed");
    }
  }
  std::vector<store::HistoryEntry> batch;
  for (int i = 0; i < kHistory; ++i) {
    store::HistoryEntry e;
    // These owner strings are only labels that main's requestId filters reuse.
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
    // Entries are written 5000 at a time, so at most 5000 of them are held in memory at once.
    if (batch.size() == 5000) {
      if (!store.add_history_entries(std::move(batch))) throw std::runtime_error("seeding history failed");
      // A moved-from vector has no guaranteed contents, so it is cleared before it is filled
      // again.
      batch.clear();
    }
  }
}

// Answers every GET on one kept-alive connection at a time with the bytes
// registered for its target, as fast as loopback takes them.
class BytesServer {
 public:
  // Binding to port 0 lets the OS pick a free port, which port() reads back.
  BytesServer() : acceptor_(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~BytesServer() {
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);  // wakes the blocked accept
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Answers are stored as shared_ptr to const, so a thread still writing the old body keeps it
  // alive while it is replaced.
  void answer(const std::string& target, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[target] = std::make_shared<const std::string>(std::move(body));
  }

 private:
  std::shared_ptr<const std::string> body_for(const std::string& target) {
    std::lock_guard lock(mutex_);
    auto found = answers_.find(target);
    // An unregistered target still gets 200 with an empty body and Content-Length 0.
    return found == answers_.end() ? std::make_shared<const std::string>() : found->second;
  }

  void serve() {
    for (;;) {
      tcp::socket socket(context_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      socket.set_option(tcp::no_delay(true));
      asio::streambuf buffer;
      // read_until can read past the head. Only the head is consumed, so bytes of a pipelined next
      // request stay in the buffer. Clients here send bodiless GETs. The connection ends on EOF or
      // error, and the loop goes back to accept, so one connection is served at a time.
      while (asio::read_until(socket, buffer, "\r\n\r\n", ec) > 0 && !ec) {
        std::string head(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
        buffer.consume(head.find("\r\n\r\n") + 4);
        auto first_space = head.find(' ');
        // The target is the text between the first two spaces: "GET /api/requests HTTP/1.1" gives
        // "/api/requests".
        std::string target = head.substr(first_space + 1, head.find(' ', first_space + 1) - first_space - 1);
        auto body = body_for(target);
        std::string status =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) +
            "\r\n\r\n";
        // A gather write sends the head and body in one call without copying them into one string.
        asio::write(socket, std::vector<asio::const_buffer>{asio::buffer(status), asio::buffer(*body)}, ec);
        if (ec) break;
      }
    }
  }

  // context_ must be declared before acceptor_, because the acceptor is built from it.
  asio::io_context context_;
  tcp::acceptor acceptor_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const std::string>> answers_;
  std::thread thread_;
};

// Reads answers as a browser does: the head, then the body straight into one
// buffer of the announced length, on one kept-alive connection. A general
// client's parser would cost more than the transfer itself.
class LeanClient {
 public:
  // port_ is kept for the Host header of each request.
  explicit LeanClient(std::uint16_t port) : port_(port), fd_(testing::loopback_socket(port)) {
    if (fd_ < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~LeanClient() { ::close(fd_); }
  LeanClient(const LeanClient&) = delete;
  LeanClient& operator=(const LeanClient&) = delete;

  // The status; the body lands in `body`.
  unsigned get(const std::string& target, std::string& body) {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n\r\n";
    for (std::size_t sent = 0; sent < request.size();) {
      ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<std::size_t>(n);
    }
    // pending_ holds bytes read past the previous answer's body, so the next head search starts
    // with them.
    std::string head = std::move(pending_);
    std::size_t end;
    char chunk[65536];
    while ((end = head.find("\r\n\r\n")) == std::string::npos) head.append(chunk, receive(chunk, sizeof chunk));
    std::string lower = head.substr(0, end);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The head is searched lowercased and from a preceding CRLF, so the status line is skipped and
    // header case does not matter. 17 is the length of "\r\ncontent-length:", and stoull skips the
    // space after it.
    auto length_at = lower.find("\r\ncontent-length:");
    if (length_at == std::string::npos) throw std::runtime_error("an answer without Content-Length");
    std::size_t length = std::stoull(lower.substr(length_at + 17));
    // `have` counts the body bytes already read. With a head buffer of 1000 bytes, end = 200 and
    // length 500, 796 bytes follow the head: `have` is 500, and the last 296 go to pending_.
    std::size_t have = std::min(length, head.size() - end - 4);
    // resize_and_overwrite avoids zero-filling a body of several megabytes that is about to be
    // overwritten.
    body.resize_and_overwrite(length, [&](char* data, std::size_t) {
      std::memcpy(data, head.data() + end + 4, have);
      for (std::size_t got = have; got < length;) got += receive(data + got, length - got);
      return length;
    });
    pending_ = head.substr(end + 4 + have);
    // The status code sits at offset 9 of "HTTP/1.1 200 OK".
    return static_cast<unsigned>(std::stoul(head.substr(9, 3)));
  }

 private:
  std::size_t receive(char* into, std::size_t room) {
    ssize_t n = ::recv(fd_, into, room, 0);
    if (n <= 0) throw std::runtime_error("the connection closed");
    return static_cast<std::size_t>(n);
  }

  std::uint16_t port_;
  int fd_;
  std::string pending_;
};

// Takes a copy to sort. For an even count it returns the upper of the two middle values. It needs
// a non-empty vector.
double median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times one GET, failing loudly on anything but 200.
double timed_get(LeanClient& client, const std::string& target, std::string* kept = nullptr) {
  std::string body;
  auto start = Clock::now();
  unsigned status = client.get(target, body);
  double ms = ms_since(start);
  if (status != 200) throw std::runtime_error(target + " answered " + std::to_string(status));
  if (kept) *kept = std::move(body);
  return ms;
}

struct Pair {
  std::vector<double> quillon, reference;
};

// The service and the reference in turns, so that drift on a busy machine hits both alike.
Pair compare(LeanClient& service, LeanClient& reference, const std::string& target,
             const std::function<void()>& before_each = {}) {
  Pair pair;
  for (int i = 0; i <= kRounds; ++i) {
    // before_each runs outside the timed calls, so a save's cost is not counted in either figure.
    if (before_each) before_each();
    // The service and the reference are timed back to back in each round, on the same client kind
    // and the same bytes.
    double q = timed_get(service, target);
    double r = timed_get(reference, target);
    if (i == 0) continue;  // warm-up
    pair.quillon.push_back(q);
    pair.reference.push_back(r);
  }
  return pair;
}

void report(const std::string& name, const Pair& pair, std::size_t bytes) {
  std::printf("  %-56s %zu bytes\n", name.c_str(), bytes);
  bench::print_figure(name + " (median ms)", median(pair.quillon), median(pair.reference), "ms");
}

}  // namespace

int main(int argc, char** argv) {
  // optional, so that a scratch folder exists only when no DIR is given.
  std::optional<testing::TempDir> scratch;
  std::filesystem::path dir;
  if (argc > 1) {
    dir = argv[1];
    std::filesystem::create_directories(dir);
  } else {
    dir = scratch.emplace().path();
  }
  // owner-500 has 100 history entries, like every other owner.
  std::string owner = "owner-" + std::to_string(kHistoryOwners / 2);
  // A kept DIR is seeded only once. Saves from earlier runs stay in it, so the saved URLs keep
  // changing.
  if (!std::filesystem::exists(dir / store::kDatabaseFile)) {
    auto seeding = Clock::now();
    seed(dir);
    std::printf("seeded %d collections, %d requests, %d history entries in %.1f s\n", kCollections, kRequests, kHistory,
                std::chrono::duration<double>(Clock::now() - seeding).count());
  }

  auto service = testing::start_service(dir);
  testing::HttpClient client(service.port);  // for the saves
  LeanClient reader(service.port);
  BytesServer bytes;
  LeanClient plain(bytes.port());
  std::printf(
      "over HTTP on loopback, one kept-alive connection, median of %d rounds; reference: the same bytes "
      "sent from memory\n",
      kRounds);

  const std::string bodyless = "/api/history?limit=50&bodyless=true&requestId=" + owner;
  const std::vector<std::pair<std::string, std::string>> reads = {
      {"GET /api/collections, 10k requests", "/api/collections"},
      {"GET /api/requests, 10k requests", "/api/requests"},
      {"GET /api/history?limit=50&bodyless=true&requestId=", bodyless},
      {"GET /api/history?limit=50&requestId= (with bodies)", "/api/history?limit=50&requestId=" + owner},
      {"GET /api/history?limit=50 (no filter)", "/api/history?limit=50&bodyless=true"},
  };
  // This first GET takes the service's exact answer. The reference then serves it verbatim, so
  // both move identical bytes. The GET also warms the route.
  for (const auto& [name, target] : reads) {
    std::string body;
    timed_get(reader, target, &body);
    std::size_t size = body.size();
    bytes.answer(target, std::move(body));
    report(name, compare(reader, plain, target), size);
  }

  // The page reloads the listing right after each save: then it is written afresh.
  std::string some_request = client.get("/api/requests").json().at(kRequests / 2)["id"];
  int saves = 0;
  // Incrementing `saves` gives each PUT a new URL, so every save changes the row and the listing
  // must be rebuilt.
  auto save = [&] {
    auto r =
        client.put("/api/requests/" + some_request, R"({"url":"{{base}}/saved/)" + std::to_string(++saves) + "\"}");
    if (r.status != 200) throw std::runtime_error("the save answered " + std::to_string(r.status));
  };
  std::string body;
  // One save is made before the listing is captured, so the reference holds a post-save answer of
  // about the same size.
  save();
  timed_get(reader, "/api/collections", &body);
  std::size_t size = body.size();
  bytes.answer("/api/collections", std::move(body));
  report("GET /api/collections right after a save", compare(reader, plain, "/api/collections", save), size);
  // The service is stopped before this process opens the same database itself.
  service.process->kill_hard();

  // The same routes without the transport, against reading the same rows with
  // the SQLite query alone: what listing from the database at least costs.
  store::StoreOptions options;
  options.render_request = api::render_request;  // as the service runs it
  auto opened = store::Store::open(dir / store::kDatabaseFile, options);
  if (!opened) throw std::runtime_error(opened.error().message);
  auto router = api::make_router(**opened);
  // The reference reads through a separate read-only connection to the same file.
  SQLite::Database db((dir / store::kDatabaseFile).string(), SQLite::OPEN_READONLY);
  std::printf("handlers alone (no socket); reference: the SQLite query of the same rows\n");
  struct Handler {
    std::string name, path;
    std::vector<std::string> queries;
    bool after_save;
  };
  const std::string requests_sql = "SELECT * FROM requests ORDER BY seq";
  const std::vector<std::string> both = {"SELECT * FROM collections ORDER BY seq", requests_sql};
  const std::vector<Handler> handlers = {
      {"GET /api/collections handler, 10k requests", "/api/collections", both, false},
      {"GET /api/requests handler, 10k requests", "/api/requests", {requests_sql}, false},
      {"GET /api/collections handler right after a save", "/api/collections", both, true},
      {"GET /api/requests handler right after a save", "/api/requests", {requests_sql}, true},
  };
  for (const auto& [name, path, queries, after_save] : handlers) {
    Pair pair;
    std::size_t size_of_answer = 0;
    for (int i = 0; i <= kRounds; ++i) {
      // The save goes straight through the store, before the timed handler call.
      if (after_save) {
        store::RequestChanges change;
        change.url = "{{base}}/saved/" + std::to_string(++saves);
        if (!(*opened)->update_request(some_request, change)) throw std::runtime_error("the save failed");
      }
      net::Request request;
      request.method = "GET";
      request.path = request.target = path;
      auto start = Clock::now();
      // Only the router's work is timed: no socket and no HTTP parsing.
      auto answer = router.handle(request);
      double q = ms_since(start);
      if (answer.status != 200) throw std::runtime_error(path + " answered " + std::to_string(answer.status));
      size_of_answer = answer.body_text().size();
      start = Clock::now();
      std::size_t bytes = 0;
      for (const auto& sql : queries) {
        SQLite::Statement select(db, sql);
        while (select.executeStep()) {
          // Every column is read as text and its size summed, so the reference also pays for
          // converting each value.
          for (int c = 0; c < select.getColumnCount(); ++c) bytes += select.getColumn(c).getString().size();
        }
      }
      double r = ms_since(start);
      // The warm-up round is dropped, and so is any round whose queries returned nothing.
      if (i == 0 || bytes == 0) continue;
      pair.quillon.push_back(q);
      pair.reference.push_back(r);
    }
    // The size reported is the answer from the last round.
    report(name, pair, size_of_answer);
  }
  return 0;
}
