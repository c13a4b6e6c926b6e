// POST /api/proxy/send through the real service against loopback peers: the
// answer or ErrorBody for each kind of outcome, what the history files for
// it, and the body limits of the proxy routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "api/proxy.hpp"
#include "codec.hpp"
#include "net/message.hpp"
#include "store/data_dir.hpp"
#include "support/proxy_peers.hpp"

namespace quillon::testing {
namespace {

using quillon::outgoing::Json;

class Httpbin {
 public:
  static const std::string& base() {
    static Httpbin instance;
    return instance.base_;
  }

 private:
  Httpbin() : peer_(peers::start_python_peer("httpbin_peer.py")), base_(peer_.base()) {}
  peers::Peer peer_;
  std::string base_;
};

Json history(HttpClient& client, const std::string& query = "") {
  auto listed = client.get("/api/history?limit=50&bodyless=true" + query);
  EXPECT_EQ(listed.status, 200u);
  return listed.json();
}

struct SendCase {
  std::string name;
  std::function<Json()> request;
  unsigned status;   // of the service's answer
  int filed_status;  // statusCode filed in the history; -1: nothing filed
  std::function<void(const HttpResult&)> check = {};
};

std::ostream& operator<<(std::ostream& out, const SendCase& c) { return out << c.name; }

class Send : public ::testing::TestWithParam<SendCase> {};

TEST_P(Send, AnswersAndFiles) {
  const SendCase& c = GetParam();
  ProxyService service;
  const std::string sent = c.request().dump();
  auto result = service.client->post("/api/proxy/send", sent);
  ASSERT_EQ(result.status, c.status) << result.body;
  if (c.status != 200) {
    Json error = result.json();
    EXPECT_TRUE(error["detail"].is_string() && !error["detail"].get<std::string>().empty()) << result.body;
    EXPECT_TRUE(error["title"].is_string()) << result.body;
  }
  if (c.check) c.check(result);

  Json listed = history(*service.client);
  if (c.filed_status < 0) {
    EXPECT_TRUE(listed.empty()) << listed.dump();
    return;
  }
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  const Json request = Json::parse(sent);
  EXPECT_EQ(listed[0]["response"]["statusCode"], c.filed_status);
  EXPECT_EQ(listed[0]["request"]["url"], request["url"]);
  EXPECT_EQ(listed[0]["request"]["method"], request["method"]);
  if (c.status != 200) {
    // A failure is filed in the shape the history readers know, its detail as the body.
    auto entry = service.client->get("/api/history/" + listed[0]["id"].get<std::string>()).json();
    EXPECT_EQ(entry["response"]["body"], result.json()["detail"]);
    EXPECT_EQ(entry["response"]["statusText"], std::string(net::reason_phrase(c.status)));
    EXPECT_TRUE(entry["response"]["headers"].is_object());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, Send,
    ::testing::Values(
        SendCase{"EchoKeepsHeaderOrderAndBody",
                 [] {
                   Json r = send_request("POST", Httpbin::base() + "/anything");
                   r["headers"] = Json::object();
                   r["headers"]["X-Zeta"] = "z";
                   r["headers"]["X-Alpha"] = "a";
                   r["headers"]["Content-Type"] = "application/json";
                   r["body"] = R"({"k":1})";
                   r["bodyType"] = "raw-json";
                   return r;
                 },
                 200, 200,
                 [](const HttpResult& result) {
                   Json answer = result.json();
                   EXPECT_EQ(answer["statusCode"], 200);
                   Json echoed = Json::parse(answer["body"].get<std::string>());
                   EXPECT_EQ(echoed["data"], R"({"k":1})");
                   EXPECT_EQ(echoed["headers"]["X-Zeta"], "z");
                   // The wire order is the user's order.
                   std::vector<std::string> names;
                   for (auto& [name, value] : answer["allRequestHeaders"].items()) names.push_back(name);
                   auto zeta = std::find(names.begin(), names.end(), "X-Zeta");
                   auto alpha = std::find(names.begin(), names.end(), "X-Alpha");
                   ASSERT_NE(zeta, names.end());
                   EXPECT_LT(zeta, alpha);
                   EXPECT_EQ(answer["actualHttpVersion"], "1.1");
                   EXPECT_EQ(answer["addresses"]["remote"]["address"], "127.0.0.1");
                 }},
        SendCase{"TargetErrorIsAnAnswer", [] { return send_request("GET", Httpbin::base() + "/status/404"); }, 200, 404,
                 [](const HttpResult& result) {
                   EXPECT_EQ(result.json()["statusCode"], 404);
                   EXPECT_EQ(result.json()["statusText"], "NOT FOUND");
                 }},
        SendCase{"RefusedConnectionIs502",
                 [] { return send_request("GET", "http://127.0.0.1:" + std::to_string(peers::free_port()) + "/"); },
                 502, 502},
        SendCase{"TimeOutIs504",
                 [] {
                   Json r = send_request("GET", Httpbin::base() + "/delay/5");
                   r["timeoutMs"] = 300;
                   return r;
                 },
                 504, 504},
        // Refused before anything went out: nothing to file.
        SendCase{"FileUrlIs400AndNeverRead", [] { return send_request("GET", "file:///etc/passwd"); }, 400, -1,
                 [](const HttpResult& result) { EXPECT_EQ(result.body.find("root:"), std::string::npos); }},
        SendCase{"LineBreakInHeaderIs400",
                 [] {
                   Json r = send_request("GET", Httpbin::base() + "/get");
                   r["headers"] = {{"X-Evil", "a\r\nInjected: 1"}};
                   return r;
                 },
                 400, -1},
        SendCase{"UnknownHttpVersionIs400",
                 [] {
                   Json r = send_request("GET", Httpbin::base() + "/get");
                   r["httpVersion"] = "HTTP/7";
                   return r;
                 },
                 400, -1},
        // Sent, then refused on the way: filed as the exchange it was.
        SendCase{"RedirectToAnotherSchemeIs400AndFiled",
                 [] { return send_request("GET", Httpbin::base() + "/redirect-to?url=ftp%3A%2F%2F127.0.0.1%2Fx"); },
                 400, 400},
        SendCase{"BodyThatIsNoJsonIs400AndNotFiled", [] { return Json("not an object"); }, 400, -1}),
    [](const auto& info) { return info.param.name; });

TEST(ProxyHistory, FilesTheRequestAsReceivedUnderItsIdNewestFirst) {
  ProxyService service;
  auto sent = [&](int status, std::optional<std::string> request_id) {
    Json r = send_request("GET", Httpbin::base() + "/status/" + std::to_string(status));
    r["headers"] = Json::object();
    r["headers"]["X-Second"] = "2";
    r["headers"]["Accept"] = "text/plain";
    r["auth"] = {{"type", "bearer"}, {"token", "tok-123"}};
    r["sendNoCacheHeader"] = true;
    if (request_id) r["requestId"] = *request_id;
    auto result = service.client->post("/api/proxy/send", r.dump());
    EXPECT_EQ(result.status, 200u) << result.body;
    return r;
  };
  const Json first = sent(201, "r-42");
  sent(202, "r-42");
  sent(203, std::nullopt);

  Json mine = history(*service.client, "&requestId=r-42");
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0]["response"]["statusCode"], 202);
  EXPECT_EQ(mine[1]["response"]["statusCode"], 201);
  EXPECT_EQ(mine[0]["requestId"], "r-42");

  Json all = history(*service.client);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["response"]["statusCode"], 203);
  EXPECT_TRUE(all[0]["requestId"].is_null());

  // As the front end sent it: no Authorization, no Cache-Control, its own order.
  const Json& filed = mine[1]["request"];
  EXPECT_EQ(filed["headers"].dump(), first["headers"].dump());
  EXPECT_EQ(filed["auth"], first["auth"]);
  EXPECT_EQ(filed["bodyType"], "none");
  EXPECT_FALSE(mine[1]["response"]["headers"].empty());
}

// The answer goes out before its entry is written; a history read waits for
// it, and once read the entry survives a kill.
TEST(ProxyHistory, AnAnsweredSendStaysFiledAfterAKill) {
  ProxyService service;
  Json r = send_request("GET", Httpbin::base() + "/status/200");
  r["requestId"] = "r-7";
  ASSERT_EQ(service.client->post("/api/proxy/send", r.dump()).status, 200u);
  ASSERT_EQ(history(*service.client, "&requestId=r-7").size(), 1u);
  service.service.process->kill_hard();
  service.client.reset();

  auto again = start_service(service.dir.path());
  HttpClient client(again.port);
  Json listed = history(client, "&requestId=r-7");
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["response"]["statusCode"], 200);
}

// The page reloads the request's history right after each answer: every
// reload must already hold the send it follows, with no pause between them.
TEST(ProxyHistory, AReadRightAfterASendHoldsIt) {
  ProxyService service;
  auto peer = peers::start_python_peer("raw_peer.py", {"whoami"});
  Json r = send_request("GET", peer.base() + "/who");
  r["requestId"] = "r-reload";
  for (std::size_t sent = 1; sent <= 30; ++sent) {
    ASSERT_EQ(service.client->post("/api/proxy/send", r.dump()).status, 200u);
    ASSERT_EQ(history(*service.client, "&requestId=r-reload").size(), sent);
    auto last = history(*service.client, "&requestId=r-reload")[0]["id"].get<std::string>();
    EXPECT_EQ(service.client->get("/api/history/" + last).status, 200u);
  }
  ASSERT_EQ(service.client->del("/api/history").status, 204u);
  ASSERT_EQ(service.client->post("/api/proxy/send", r.dump()).status, 200u);
  EXPECT_EQ(history(*service.client).size(), 1u);
}

// While the history writer cannot write (the database held by another
// writer), long answers fill its queue past its room: the next send waits for
// room, then is answered and filed with the others once the writer goes on.
TEST(ProxyHistory, ASendThatFindsTheWriterWithoutRoomIsAnsweredAndFiledOnceThereIsRoom) {
  ProxyService service;
  auto big = peers::start_python_peer("raw_peer.py", {"text", std::to_string(6 << 20)});
  auto small = peers::start_python_peer("raw_peer.py", {"whoami"});
  {
    SQLite::Database holder(service.dir.path() / store::kDatabaseFile, SQLite::OPEN_READWRITE);
    holder.exec("BEGIN IMMEDIATE");
    for (int i = 0; i < 3; ++i) {
      auto answer = service.client->post("/api/proxy/send", send_request("GET", big.base() + "/big").dump());
      ASSERT_EQ(answer.status, 200u);
      ASSERT_EQ(answer.json()["sizeBytes"], 6 << 20);
    }
    auto waiting = std::async(std::launch::async, [&] {
      HttpClient client(service.port());
      return client.post("/api/proxy/send", send_request("GET", small.base() + "/who").dump());
    });
    // With room it would be answered at once, its entry queued behind the others.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "answered while the history writer had no room";
    holder.exec("COMMIT");
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the send was never answered";
    auto answer = waiting.get();
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_TRUE(answer.json()["body"].get<std::string>().starts_with("127.0.0.1 ")) << answer.body;
  }
  Json listed = history(*service.client);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_TRUE(listed[0]["request"]["url"].get<std::string>().ends_with("/who")) << listed[0].dump();
}

// While another program holds the database: a history read holds the entries
// still waiting to be filed, a send that finds the writer without room waits
// no longer than its own time-out and says why, and a save is refused as
// held. Once the hold ends, every answered send is filed.
TEST(ProxyHistory, WhileAnotherProgramHoldsTheDatabaseReadsSendsAndSavesAnswerForIt) {
  ProxyService service;
  auto big = peers::start_python_peer("raw_peer.py", {"text", std::to_string(6 << 20)});
  auto small = peers::start_python_peer("raw_peer.py", {"whoami"});
  Json r = send_request("GET", big.base() + "/big");
  r["requestId"] = "r-held";
  {
    SQLite::Database holder(service.dir.path() / store::kDatabaseFile, SQLite::OPEN_READWRITE);
    holder.exec("BEGIN IMMEDIATE");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(service.client->post("/api/proxy/send", r.dump()).status, 200u);
    Json listed = history(*service.client, "&requestId=r-held");
    EXPECT_EQ(listed.size(), 3u) << "a read left out the entries waiting to be filed";

    Json timed = send_request("GET", small.base() + "/who");
    timed["timeoutMs"] = 1000;
    auto waiting = std::async(std::launch::async, [&] {
      HttpClient client(service.port());
      return client.post("/api/proxy/send", timed.dump());
    });
    const bool answered = waiting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the send waited for room past its time-out";
    if (answered) {
      auto answer = waiting.get();
      EXPECT_EQ(answer.status, 503u) << answer.body;
      EXPECT_NE(answer.json()["detail"].get<std::string>().find("held by another program"), std::string::npos)
          << answer.body;
    }

    auto saved = service.client->post("/api/requests", R"({"name":"while held"})");
    EXPECT_EQ(saved.status, 503u) << saved.body;
    EXPECT_EQ(saved.json()["message"], "The workspace is held by another program; try again.") << saved.body;
    holder.exec("COMMIT");
  }
  EXPECT_EQ(history(*service.client).size(), 3u) << "the send refused before it went out was filed";
  EXPECT_TRUE(service.client->get("/api/requests").json().empty());
}

// Sends that find the writer without room wait for it holding no thread: more
// of them than the service once had threads for are all answered and filed
// once the writer goes on.
TEST(ProxyHistory, SendsWaitingForRoomHoldNoThreadAndAreAllAnsweredOnceThereIsRoom) {
  constexpr int kSends = 80;  // past the 64 calls that each held a thread
  ProxyService service;
  const pid_t pid = service.service.process->pid();
  const auto open_files = [pid] {
    const auto entries = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd");
    return std::distance(begin(entries), end(entries));
  };
  auto big = peers::start_python_peer("raw_peer.py", {"text", std::to_string(6 << 20)});
  auto small = peers::start_python_peer("raw_peer.py", {"whoami"});
  {
    SQLite::Database holder(service.dir.path() / store::kDatabaseFile, SQLite::OPEN_READWRITE);
    holder.exec("BEGIN IMMEDIATE");
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(service.client->post("/api/proxy/send", send_request("GET", big.base() + "/big").dump()).status, 200u);
    }
    const auto before = open_files();
    const long idle_threads = process_status_kb(pid, "Threads:");
    std::vector<std::future<HttpResult>> waiting;
    for (int i = 0; i < kSends; ++i) {
      waiting.push_back(std::async(std::launch::async, [&] {
        HttpClient client(service.port());
        return client.post("/api/proxy/send", send_request("GET", small.base() + "/who").dump());
      }));
    }
    // Every one has reached the service before the writer goes on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (open_files() < before + kSends && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(process_status_kb(pid, "Threads:") - idle_threads, kSends / 4)
        << "the service runs a thread per waiting send";
    holder.exec("COMMIT");
    for (auto& one : waiting) {
      ASSERT_EQ(one.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "a send was never answered";
      auto answer = one.get();
      EXPECT_EQ(answer.status, 200u) << answer.body;
    }
  }
  auto listed = service.client->get("/api/history?limit=200&bodyless=true");
  EXPECT_EQ(listed.json().size(), 3u + kSends);
}

// Under a response-size limit the answer holds the whole body; the history
// keeps no more of it than the display limit.
TEST(ProxyHistory, FiledBodyIsCutToTheDisplayLimit) {
  ProxyService service;
  auto peer = peers::start_python_peer("raw_peer.py", {"small", "3000"});
  Json r = send_request("GET", peer.base() + "/kb");
  r["maxResponseSizeMb"] = 1;
  r["maxDisplaySizeMb"] = 0.001;  // 1048 bytes
  auto answer = service.client->post("/api/proxy/send", r.dump());
  ASSERT_EQ(answer.status, 200u) << answer.body;
  EXPECT_EQ(answer.json()["body"].get<std::string>().size(), 3000u);
  auto id = history(*service.client)[0]["id"].get<std::string>();
  auto entry = service.client->get("/api/history/" + id).json();
  EXPECT_EQ(entry["response"]["body"].get<std::string>().size(), 1048u);
  EXPECT_EQ(entry["response"]["sizeBytes"], 3000);
}

struct MarkCase {
  const char* name;
  double max_response_mb;
  double max_display_mb;
  bool answer_cut;
  bool filed_cut;
};

std::ostream& operator<<(std::ostream& out, const MarkCase& c) { return out << c.name; }

class HistoryMark : public ::testing::TestWithParam<MarkCase> {};

// A body kept shorter than it came is marked so in the history too, so a
// download of the entry fetches it whole; an entry without the mark is whole.
TEST_P(HistoryMark, SaysWhetherTheFiledBodyWasCut) {
  const MarkCase& c = GetParam();
  ProxyService service;
  auto peer = peers::start_python_peer("raw_peer.py", {"small", "3000"});
  Json r = send_request("GET", peer.base() + "/kb");
  r["maxResponseSizeMb"] = c.max_response_mb;
  r["maxDisplaySizeMb"] = c.max_display_mb;
  auto answer = service.client->post("/api/proxy/send", r.dump());
  ASSERT_EQ(answer.status, 200u) << answer.body;
  EXPECT_EQ(answer.json()["bodyTruncated"], c.answer_cut);

  Json listed = history(*service.client);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0]["response"].contains("bodyTruncated")) << "a listing carries no bodies";
  auto entry = service.client->get("/api/history/" + listed[0]["id"].get<std::string>()).json();
  if (c.filed_cut) {
    EXPECT_EQ(entry["response"]["bodyTruncated"], true);
    EXPECT_LT(entry["response"]["body"].get<std::string>().size(), 3000u);
  } else {
    EXPECT_FALSE(entry["response"].contains("bodyTruncated")) << entry["response"].dump();
    EXPECT_EQ(entry["response"]["body"].get<std::string>().size(), 3000u);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, HistoryMark,
                         ::testing::Values(MarkCase{"Whole", 50, 30, false, false},
                                           MarkCase{"CutInTheAnswer", 0, 0.001, true, true},
                                           MarkCase{"CutOnlyInTheHistory", 1, 0.001, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file goes in as a data URL; the history keeps it so, and a binary body's
// file name beside it, so the page can read the entry back into the same files.
TEST(ProxyHistory, FilesFileBodiesAsSentWithTheBinaryBodysName) {
  ProxyService service;
  const auto filed = [&](const Json& r) {
    auto answer = service.client->post("/api/proxy/send", r.dump());
    EXPECT_EQ(answer.status, 200u) << answer.body;
    auto id = history(*service.client)[0]["id"].get<std::string>();
    return service.client->get("/api/history/" + id).json()["request"];
  };
  Json binary = send_request("POST", Httpbin::base() + "/anything");
  binary["bodyType"] = "binary";
  binary["body"] = "data:image/png;base64,iVBORw0KGgo=";
  binary["fileName"] = "dot.png";
  Json entry = filed(binary);
  EXPECT_EQ(entry["bodyType"], "binary");
  EXPECT_EQ(entry["body"], binary["body"]);
  EXPECT_EQ(entry["fileName"], "dot.png");

  Json form = send_request("POST", Httpbin::base() + "/anything");
  form["bodyType"] = "form-data";
  form["body"] = R"([{"key":"up","value":"data:text/plain;base64,ZmlsZSB0ZXh0","type":"file","fileName":"a.txt"}])";
  entry = filed(form);
  EXPECT_EQ(entry["body"], form["body"]);
  EXPECT_FALSE(entry.contains("fileName"));
}

// An answer that is not text carries its exact bytes, the same the download
// fetches, so the page can save them without sending the request again.
TEST(ProxyAnswerBytes, AnImageComesWithTheBytesTheDownloadGives) {
  ProxyService service;
  auto answer = service.client->post("/api/proxy/send", send_request("GET", Httpbin::base() + "/image/png").dump());
  ASSERT_EQ(answer.status, 200u) << answer.body.substr(0, 200);
  Json shown = answer.json();
  ASSERT_TRUE(shown["bodyBase64"].is_string()) << shown.dump().substr(0, 200);
  auto bytes = outgoing::base64_decode(shown["bodyBase64"].get<std::string>());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(shown["sizeBytes"], bytes->size());
  auto downloaded =
      service.client->post("/api/proxy/download", download_request("GET", Httpbin::base() + "/image/png").dump());
  ASSERT_EQ(downloaded.status, 200u);
  EXPECT_EQ(downloaded.body, *bytes);

  auto text = service.client->post("/api/proxy/send", send_request("GET", Httpbin::base() + "/encoding/utf8").dump());
  ASSERT_EQ(text.status, 200u);
  EXPECT_FALSE(text.json().contains("bodyBase64"));
}

// The history keeps those bytes too, in a file beside the database, and gives
// them back with the entry; a text body is filed as text alone.
TEST(ProxyAnswerBytes, TheHistoryGivesBackTheExactBytes) {
  ProxyService service;
  const auto filed = [&](const std::string& path) {
    auto answer = service.client->post("/api/proxy/send", send_request("GET", Httpbin::base() + path).dump());
    EXPECT_EQ(answer.status, 200u) << answer.body.substr(0, 200);
    auto id = history(*service.client)[0]["id"].get<std::string>();
    return std::make_pair(answer.json(), service.client->get("/api/history/" + id).json()["response"]);
  };
  for (const char* path : {"/bytes/256?seed=7", "/image/png"}) {
    auto [shown, entry] = filed(path);
    ASSERT_TRUE(entry["bodyBase64"].is_string()) << path;
    auto bytes = outgoing::base64_decode(entry["bodyBase64"].get<std::string>());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, *outgoing::base64_decode(shown["bodyBase64"].get<std::string>())) << path;
    EXPECT_EQ(entry["sizeBytes"], bytes->size());
    EXPECT_EQ(entry["body"], shown["body"]);
  }
  auto [shown, entry] = filed("/encoding/utf8");
  EXPECT_FALSE(entry.contains("bodyBase64"));
  // The list with bodies carries them as well; the page's bodyless list does not.
  auto listed = service.client->get("/api/history?limit=3").json();
  EXPECT_FALSE(listed[0]["response"].contains("bodyBase64"));
  EXPECT_TRUE(listed[1]["response"]["bodyBase64"].is_string());
  EXPECT_FALSE(history(*service.client)[1]["response"].contains("bodyBase64"));

  // Bytes whose file went (a power cut after the commit) are said to be lost.
  for (const auto& file : std::filesystem::directory_iterator(service.dir.path() / "history-bodies")) {
    std::filesystem::remove(file.path());
  }
  auto lost = service.client->get("/api/history/" + listed[1]["id"].get<std::string>()).json()["response"];
  EXPECT_FALSE(lost.contains("bodyBase64"));
  EXPECT_EQ(lost["bytesNotKept"], true);
  EXPECT_FALSE(service.client->get("/api/history/" + listed[0]["id"].get<std::string>())
                   .json()["response"]
                   .contains("bytesNotKept"));
}

// A whole body that is no text is filed as its bytes alone: its text is made
// from them when read, so the history's bytes bound counts each byte once.
TEST(ProxyAnswerBytes, ABodyThatIsNoTextIsKeptAsItsBytesAlone) {
  constexpr std::size_t kBytes = 100000;
  // Room for two such entries, not for one with its text beside its bytes.
  ProxyService service(EnvChanges{{"QUILLON_HISTORY_MAX_BYTES", std::to_string(kBytes * 5 / 2)}});
  auto peer = peers::start_python_peer("raw_peer.py", {"binary", std::to_string(kBytes)});
  Json request = send_request("GET", peer.base() + "/noise.bin");
  request["maxResponseSizeMb"] = 1;
  request["maxDisplaySizeMb"] = 1;
  Json shown;
  for (int i = 0; i < 3; ++i) {
    auto answer = service.client->post("/api/proxy/send", request.dump());
    ASSERT_EQ(answer.status, 200u) << answer.body.substr(0, 200);
    shown = answer.json();
  }
  ASSERT_TRUE(shown["bodyBase64"].is_string());
  Json listed = history(*service.client);
  ASSERT_EQ(listed.size(), 2u);
  std::uint64_t on_disk = 0;
  for (const auto& file : std::filesystem::directory_iterator(service.dir.path() / "history-bodies")) {
    on_disk += file.file_size();
  }
  EXPECT_EQ(on_disk, 2 * kBytes);
  auto entry = service.client->get("/api/history/" + listed[0]["id"].get<std::string>()).json()["response"];
  EXPECT_EQ(entry["body"], shown["body"]);
  EXPECT_EQ(entry["bodyBase64"], shown["bodyBase64"]);
  EXPECT_FALSE(entry.contains("bodyTruncated"));
}

// Bytes of every kind a text reader trips on, in an answer written whole and
// in one written in chunks: the page gets the text they read as (each byte
// that begins no character as U+FFFD) and their exact Base64, the history
// gives back the same and keeps the bytes once, in one file of their size.
// Under a display limit their text passes, the history keeps that text cut.
struct BytesCase {
  std::size_t size;
  double display_mb;
  bool cut_in_history;
};

class AwkwardBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(AwkwardBytes, ReadAsTheyCameInTheAnswerAndTheHistory) {
  const BytesCase& c = GetParam();
  ProxyService service;
  auto peer = peers::start_python_peer("raw_peer.py", {"awkward", std::to_string(c.size)});
  const std::string url = peer.base() + "/awkward.bin";
  auto downloaded = service.client->post("/api/proxy/download", download_request("GET", url).dump());
  ASSERT_EQ(downloaded.status, 200u);
  const std::string& bytes = downloaded.body;
  ASSERT_EQ(bytes.size(), c.size);
  ASSERT_NE(bytes.find(std::string("\0\0", 2)), std::string::npos);
  ASSERT_NE(bytes.find(std::string(40, '\xff')), std::string::npos);
  ASSERT_FALSE(outgoing::is_valid_utf8(bytes));

  Json request = send_request("GET", url);
  request["requestId"] = "r-bytes";
  request["maxResponseSizeMb"] = 1;
  request["maxDisplaySizeMb"] = c.display_mb;
  auto answer = service.client->post("/api/proxy/send", request.dump());
  ASSERT_EQ(answer.status, 200u) << answer.body.substr(0, 200);
  const Json shown = Json::parse(answer.body);
  // Compared whole, not printed: a difference shows as false.
  EXPECT_TRUE(answer.body == shown.dump(-1, ' ', false, Json::error_handler_t::strict)) << "as a document writes it";
  const std::string text = outgoing::sanitize_utf8(bytes);
  EXPECT_TRUE(shown["body"] == text);
  EXPECT_TRUE(shown["bodyBase64"] == outgoing::base64_encode(bytes));
  EXPECT_EQ(shown["sizeBytes"], c.size);
  EXPECT_FALSE(shown["bodyTruncated"].get<bool>());
  EXPECT_FALSE(shown.contains("bodyBytes"));

  const std::string id = history(*service.client)[0]["id"];
  auto entry = service.client->get("/api/history/" + id).json()["response"];
  EXPECT_EQ(entry["sizeBytes"], c.size);
  std::vector<std::uint64_t> files;
  for (const auto& file : std::filesystem::directory_iterator(service.dir.path() / "history-bodies")) {
    files.push_back(file.file_size());
  }
  if (c.cut_in_history) {
    const std::size_t limit = static_cast<std::size_t>(c.display_mb * 1024 * 1024);
    const std::string kept = text.substr(0, outgoing::utf8_prefix_length(text, limit));
    EXPECT_TRUE(entry["body"] == kept);
    EXPECT_EQ(entry["bodyTruncated"], true);
    EXPECT_FALSE(entry.contains("bodyBase64"));
    EXPECT_EQ(files, std::vector<std::uint64_t>{kept.size()});
    return;
  }
  EXPECT_TRUE(entry["body"] == text);
  EXPECT_TRUE(entry["bodyBase64"] == shown["bodyBase64"]);
  EXPECT_FALSE(entry.contains("bodyTruncated"));
  EXPECT_EQ(files, std::vector<std::uint64_t>{c.size});
}

// Under a chunk, over it by far, and past the display limit once read as text.
INSTANTIATE_TEST_SUITE_P(Sizes, AwkwardBytes,
                         ::testing::Values(BytesCase{5001, 10, false}, BytesCase{700003, 10, false},
                                           BytesCase{700003, 1, true}),
                         [](const auto& info) {
                           return std::to_string(info.param.size) + (info.param.cut_in_history ? "CutInHistory" : "");
                         });

// A history read holds its answer's pieces in the budget that sends share:
// while a large answer waits for its client there, a read is refused as a
// send would be, and served once the answer is gone.
TEST(HistoryReads, ShareTheAnswersBudget) {
  ProxyService service;
  auto small = service.client->post("/api/proxy/send", send_request("GET", Httpbin::base() + "/get").dump());
  ASSERT_EQ(small.status, 200u);
  const std::string id = history(*service.client)[0]["id"];

  const std::uint64_t held = api::kAnswerBudgetBytes - (1 << 20);
  auto peer = peers::start_python_peer("raw_peer.py", {"text", std::to_string(held)});
  Json large = send_request("GET", peer.base() + "/big.txt");
  large["maxResponseSizeMb"] = 200;
  large["maxDisplaySizeMb"] = 200;
  large["timeoutMs"] = 0;
  RawConnection unread(service.port());
  unread.write(post_bytes(service.port(), "/api/proxy/send", large.dump(), "Connection: close\r\n"));
  ASSERT_TRUE(unread.read_until([](const std::string& got) { return got.find("\r\n\r\n") != std::string::npos; },
                                std::chrono::seconds(30)));

  auto refused = service.client->get("/api/history/" + id);
  EXPECT_EQ(refused.status, 503u);
  EXPECT_NE(refused.body.find(outgoing::kAnswerBudgetText), std::string::npos) << refused.body;
  EXPECT_EQ(service.client->get("/api/history?limit=5").status, 503u);

  std::string tail;
  unread.discard_to_end(tail);
  // The send lets go of its share just after its answer's last byte.
  unsigned status = 0;
  for (int i = 0; i < 100 && status != 200; ++i) {
    status = service.client->get("/api/history/" + id).status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(status, 200u);
}

struct CapCase {
  const char* name;
  const char* variable;
  const char* value;
  std::size_t kept;  // of four sends of 2000-byte bodies
};

class HistoryCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(HistoryCap, KeepsTheNewest) {
  const auto& c = GetParam();
  ProxyService service(EnvChanges{{c.variable, std::string(c.value)}});
  auto peer = peers::start_python_peer("raw_peer.py", {"small", "2000"});
  std::vector<std::string> sent;
  for (int i = 0; i < 4; ++i) {
    Json r = send_request("GET", peer.base() + "/n" + std::to_string(i));
    ASSERT_EQ(service.client->post("/api/proxy/send", r.dump()).status, 200u);
    sent.insert(sent.begin(), r["url"].get<std::string>());
  }
  Json listed = history(*service.client);
  ASSERT_EQ(listed.size(), c.kept) << listed.dump();
  for (std::size_t i = 0; i < c.kept; ++i) EXPECT_EQ(listed[i]["request"]["url"], sent[i]);
}

INSTANTIATE_TEST_SUITE_P(Bounds, HistoryCap,
                         ::testing::Values(CapCase{"Entries", "QUILLON_HISTORY_MAX_ENTRIES", "2", 2},
                                           CapCase{"Bytes", "QUILLON_HISTORY_MAX_BYTES", "7000", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyLimits, ProxyBodiesMayExceedTheGeneralBoundUpToTheirOwn) {
  ProxyService service;
  auto head_only = [&](const std::string& path, std::size_t length) {
    std::string bytes = "POST " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(service.port()) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    return raw_exchange(service.port(), bytes);
  };
  const std::size_t general = 64u * 1024 * 1024;
  EXPECT_TRUE(head_only("/api/collections", general + 1).starts_with("HTTP/1.1 413"));
  EXPECT_TRUE(head_only("/api/proxy/send", api::kProxyBodyBytes + 1).starts_with("HTTP/1.1 413"));
  EXPECT_TRUE(head_only("/api/proxy/download", api::kProxyBodyBytes + 1).starts_with("HTTP/1.1 413"));

  // A binary body of 65 MiB travels as about 87 MiB of data URL: taken in,
  // then refused for its URL, which shows it reached the outgoing client.
  Json r = send_request("POST", "file:///nothing");
  r["bodyType"] = "binary";
  r["body"] = "data:application/octet-stream;base64," + std::string(65u * 1024 * 1024 / 3 * 4, 'A');
  auto result = service.client->post("/api/proxy/send", r.dump());
  EXPECT_EQ(result.status, 400u) << result.body.substr(0, 300);
}

}  // namespace
}  // namespace quillon::testing
