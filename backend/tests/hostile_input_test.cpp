// What a hostile local caller can send the running service: bodies it must
// refuse without crashing, heads it must refuse before their bodies arrive,
// another user's connections, sockets held open to crowd callers out, and a
// disk that fills up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/proxy_peers.hpp"
#include "support/service_process.hpp"
#include "support/workspace_fixture.hpp"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

// Sends `bytes` and returns what arrives first, or "" when nothing does within `wait`.
std::string first_answer(int fd, const std::string& bytes, std::chrono::milliseconds wait = 3s) {
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) return {};
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) != 1) return {};
  char buffer[4096];
  ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

class HostileInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    service_ = new RunningService(start_service(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete service_;
    delete dir_;
  }
  static std::uint16_t port() { return service_->port; }
  static std::string host_line() { return "Host: localhost:" + std::to_string(port()) + "\r\n"; }

  static TempDir* dir_;
  static RunningService* service_;
};
TempDir* HostileInput::dir_ = nullptr;
RunningService* HostileInput::service_ = nullptr;

struct Route {
  std::string method, path;
  // Where a value goes in a body the route would otherwise accept.
  std::string body_around;  // "@" marks the value
};

// Every route that reads a JSON body. The ids need not exist: bodies are read first.
const std::vector<Route> kJsonRoutes = {
    {"POST", "/api/collections", R"({"name":"n","parentId":@})"},
    {"PATCH", "/api/collections/c1", R"({"name":@})"},
    {"POST", "/api/collections/c1/requests", R"({"name":@})"},
    {"POST", "/api/requests", R"({"name":@})"},
    {"PUT", "/api/requests/r1", R"({"name":@})"},
    {"POST", "/api/environments", R"({"name":"e","variablesJson":@})"},
    {"PUT", "/api/environments/e1", R"({"id":"e1","name":@})"},
    {"POST", "/api/environments/e1/activate", R"({"x":@})"},
    {"POST", "/api/environments/deactivate", R"({"x":@})"},
    {"PUT", "/api/settings/global-variables", R"([{"key":"k","value":@}])"},
    {"POST", "/api/proxy/send", R"({"method":"GET","url":"http://127.0.0.1:1/","auth":{"type":"none","x":@}})"},
    {"POST", "/api/proxy/download", R"({"method":"GET","url":"http://127.0.0.1:1/","auth":{"x":@}})"},
    {"POST", "/api/auth/oauth2/token", R"({"tokenUrl":"http://127.0.0.1:1/","clientId":@})"},
};

std::string fill(const std::string& around, const std::string& value) {
  std::string body = around;
  return body.replace(body.find('@'), 1, value);
}

struct HostileBody {
  std::string name;
  std::string value;
  std::string detail;  // a text the refusal names
};
std::ostream& operator<<(std::ostream& out, const HostileBody& b) { return out << b.name; }

class HostileBodies : public HostileInput, public ::testing::WithParamInterface<HostileBody> {};

// A body that once crashed the service (a stack overflow at about 60,000 levels)
// or answered 500 (a number out of range) is a 400 on every route, and the
// service lives on.
TEST_P(HostileBodies, AreRefusedWith400OnEveryRoute) {
  HttpClient client(port());
  for (const auto& route : kJsonRoutes) {
    auto r = client.request(route.method, route.path, fill(route.body_around, GetParam().value));
    EXPECT_EQ(r.status, 400u) << route.method << " " << route.path << ": " << r.body;
    EXPECT_NE(r.body.find(GetParam().detail), std::string::npos) << route.path << ": " << r.body;
  }
  EXPECT_EQ(client.get("/api/collections").status, 200u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileBodies,
                         ::testing::Values(HostileBody{"JustPastTheDepthLimit", nested(256), "256 levels"},
                                           HostileBody{"SixtyThousandLevels", nested(60000), "256 levels"},
                                           HostileBody{"NumberOverflow", "1e400", "too large"},
                                           HostileBody{"LongIntegerOverflow", std::string(400, '9'), "too large"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(HostileInput, NestingUpToTheLimitIsAccepted) {
  HttpClient client(port());
  // The object itself is the first level; a member the route does not read.
  auto r = client.post("/api/environments/deactivate", "{\"x\":" + nested(254, "[]") + "}");
  EXPECT_EQ(r.status, 204u) << r.body;
}

struct EarlyRefusal {
  std::string name;
  std::string head;  // without the blank line; "{host}" stands for the service's Host line
  std::string status_line;
};
std::ostream& operator<<(std::ostream& out, const EarlyRefusal& r) { return out << r.name; }

class EarlyRefusals : public HostileInput, public ::testing::WithParamInterface<EarlyRefusal> {};

// The head announces 300 MB that never come: the answer must not wait for them.
TEST_P(EarlyRefusals, AreAnsweredBeforeTheBody) {
  int fd = loopback_socket(port());
  ASSERT_GE(fd, 0);
  std::string head = GetParam().head;
  if (auto at = head.find("{host}"); at != std::string::npos) head.replace(at, 6, host_line());
  std::string answer = first_answer(fd, head + "Content-Length: 314572800\r\n\r\n");
  ::close(fd);
  EXPECT_EQ(answer.rfind(GetParam().status_line, 0), 0u) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyRefusals,
    ::testing::Values(
        EarlyRefusal{"ForeignOrigin",
                     "POST /api/proxy/send HTTP/1.1\r\n{host}Origin: https://evil.example\r\n"
                     "Content-Type: text/plain\r\n",
                     "HTTP/1.1 403"},
        EarlyRefusal{"ForeignHost",
                     "POST /api/collections HTTP/1.1\r\nHost: evil.example\r\n"
                     "Content-Type: application/json\r\n",
                     "HTTP/1.1 403"},
        EarlyRefusal{"NotJson", "POST /api/proxy/send HTTP/1.1\r\n{host}Content-Type: text/plain\r\n", "HTTP/1.1 415"},
        EarlyRefusal{"TooLarge", "POST /api/collections HTTP/1.1\r\n{host}Content-Type: application/json\r\n",
                     "HTTP/1.1 413"}),
    [](const auto& info) { return info.param.name; });

// Run as root here: a child that becomes another user connects like any local process.
TEST_F(HostileInput, AnotherUsersConnectionIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const std::string request = "GET /api/collections HTTP/1.1\r\n" + host_line() + "\r\n";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = loopback_socket(port());
    if (fd < 0) ::_exit(3);
    std::string answer = first_answer(fd, request);
    ::_exit(answer.rfind("HTTP/1.1 403", 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused with 403, 2: no second user, 3: no connection";
  // The service's own user is still served.
  EXPECT_EQ(HttpClient(port()).get("/api/collections").status, 200u);
}

// More idle sockets than the connection cap (512): the oldest idle ones make
// room, so a caller with a request gets its answer instead of waiting out the
// 60-second read time-out.
TEST_F(HostileInput, IdleSocketsDoNotLockCallersOut) {
  std::vector<int> hogs;
  for (int i = 0; i < 520; ++i) {
    int fd = loopback_socket(port());
    if (fd >= 0) hogs.push_back(fd);
  }
  ASSERT_GT(hogs.size(), 512u);
  for (int round = 0; round < 5; ++round) {
    int fd = loopback_socket(port());
    ASSERT_GE(fd, 0);
    std::string answer = first_answer(fd, "GET /api/collections HTTP/1.1\r\n" + host_line() + "\r\n", 5s);
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "round " << round << ": " << answer;
  }
  for (int fd : hogs) ::close(fd);
}

// Opens `count` connections that each send the start of a head and no more,
// as a caller sending a byte every few seconds would.
std::vector<int> open_slow_heads(std::uint16_t port, int count) {
  const std::string start = "GET /api/collections HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n";
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    int fd = loopback_socket(port);
    if (fd < 0) continue;
    if (::send(fd, start.data(), start.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(start.size())) fds.push_back(fd);
  }
  return fds;
}

// Five fresh callers in turn, each answered 200.
void expect_callers_served(std::uint16_t port) {
  for (int round = 0; round < 5; ++round) {
    int fd = loopback_socket(port);
    ASSERT_GE(fd, 0);
    std::string answer =
        first_answer(fd, "GET /api/collections HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n", 5s);
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "round " << round << ": " << answer;
  }
}

// More slow heads than the connection cap (512): those still reading a head
// make room for a caller with a whole request, who is answered at once.
TEST_F(HostileInput, SlowHeadsDoNotLockCallersOut) {
  std::vector<int> heads = open_slow_heads(port(), 600);
  ASSERT_GT(heads.size(), 512u);
  expect_callers_served(port());
  for (int fd : heads) ::close(fd);
}

// Another user's slow heads are refused unread and hold none of the slots.
TEST_F(HostileInput, AnotherUsersSlowHeadsTakeNoSlot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::vector<int> heads = open_slow_heads(port(), 600);
    char byte = heads.size() > 512 ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    ::read(done[0], &byte, 1);  // returns once the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y') << "the second user could not open 600 connections";
  expect_callers_served(port());
  ::close(done[1]);
  ::close(ready[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A head sent a byte a second is closed at the head time-out (5 s), long
// before the 60-second read time-out.
TEST_F(HostileInput, SlowHeadIsClosedAtTheHeadTimeOut) {
  std::vector<int> heads = open_slow_heads(port(), 1);
  ASSERT_EQ(heads.size(), 1u);
  const int fd = heads[0];
  bool closed = false;
  for (int second = 0; second < 20 && !closed; ++second) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 1000) == 1) {
      char buffer[512];
      closed = ::recv(fd, buffer, sizeof buffer, 0) <= 0;
    } else {
      closed = ::send(fd, "X", 1, MSG_NOSIGNAL) != 1;
    }
  }
  ::close(fd);
  EXPECT_TRUE(closed) << "still open after 20 s";
}

// A small private tmpfs as the data folder, mounted in the service's own mount
// namespace; none when this machine cannot have one.
std::optional<RunningService> start_on_small_disk(const TempDir& dir) {
  try {
    return start_service(dir.path(), std::nullopt, [path = dir.path().string()] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") != 0) {
        ::_exit(99);
      }
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Saves large requests until the disk is full; the last answer.
HttpResult fill_disk(HttpClient& client) {
  const std::string big(200 * 1024, 'x');
  HttpResult r;
  for (int i = 0; i < 20; ++i) {
    r = client.post("/api/requests", R"({"name":"n","body":")" + big + "\"}");
    if (r.status != 201) break;
  }
  return r;
}

TEST(FullDisk, WritesAnswer507AndReadsGoOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  TempDir dir;
  auto service = start_on_small_disk(dir);
  if (!service) GTEST_SKIP() << "cannot mount a private tmpfs here";
  HttpClient client(service->port);
  HttpResult r = fill_disk(client);
  EXPECT_EQ(r.status, 507u) << r.body;
  EXPECT_NE(r.body.find("disk that holds the workspace is full"), std::string::npos) << r.body;
  expect_error_body(r);
  EXPECT_EQ(client.get("/api/requests").status, 200u);
}

// Clearing the history is how a user makes room, so it must work on a full
// disk: on this one its delete alone needs more log than is left.
TEST(FullDisk, HistoryCanStillBeCleared) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  TempDir dir;
  auto service = start_on_small_disk(dir);
  if (!service) GTEST_SKIP() << "cannot mount a private tmpfs here";
  const auto target = peers::start_python_peer("raw_peer.py", {"text", std::to_string(64 * 1024)});
  HttpClient client(service->port);
  for (int i = 0; i < 4; ++i) {
    auto sent = client.post("/api/proxy/send", send_request("GET", target.base() + "/").dump());
    ASSERT_EQ(sent.status, 200u) << sent.body;
  }
  ASSERT_EQ(client.get("/api/history?limit=50&bodyless=true").json().size(), 4u);
  ASSERT_EQ(fill_disk(client).status, 507u);

  auto cleared = client.del("/api/history");
  EXPECT_EQ(cleared.status, 204u) << cleared.body;
  EXPECT_EQ(client.get("/api/history?limit=50&bodyless=true").json().size(), 0u);
}

}  // namespace
}  // namespace quillon::testing
