// The event-driven sends, driven here by a small poll loop: a send libcurl
// will not take is refused at once, and the loop goes on with the others.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "peers.hpp"
#include "poll_watch.hpp"
#include "quillon/send_loop.hpp"

namespace quillon::outgoing {
namespace {

using namespace std::chrono_literals;

// The library's poll watch, with a hook into libcurl's timer callback:
// `on_timer_set` runs once, from within it.
class TestWatch final : public PollWatch {
 public:
  void set_timer(long ms) override {
    PollWatch::set_timer(ms);
    if (on_timer_set) std::exchange(on_timer_set, nullptr)();
  }

  // Drives `loop` until `until` holds; false at the deadline, which bounds a hang.
  bool drive(SendLoop& loop, const std::function<bool()>& until) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!until()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      SendLoop::FinishedList finished;
      if (const auto failed = wait_once(loop, finished, 50); !failed.empty()) {
        ADD_FAILURE() << "poll failed: " << failed;
        return false;
      }
      for (auto& done : finished) done.done(std::move(done.answer));
    }
    return true;
  }

  std::function<void()> on_timer_set;
};

TEST(SendLoop, ASendLibcurlWillNotAddIsRefusedAtOnceAndTheOthersGoOn) {
  auto peer = peers::start_python_peer("raw_peer.py", {"whoami"});
  TestWatch watch;
  SendLoop loop(watch);
  BudgetShare share;
  CancelFlag cancel;
  SendLoop::FinishedList finished;

  // Started from within libcurl's own callback, where it refuses to add a handle.
  std::optional<Result<std::uint64_t>> refused;
  bool refused_answered = false;
  watch.on_timer_set = [&] {
    refused = loop.start(
        peers::proxy_request("GET", peer.base() + "/refused"), SendOptions{}, share, cancel,
        [&](Result<Json>) { refused_answered = true; }, finished);
  };
  std::optional<Result<Json>> answer;
  auto started = loop.start(
      peers::proxy_request("GET", peer.base() + "/who"), SendOptions{}, share, cancel,
      [&](Result<Json> got) { answer = std::move(got); }, finished);
  ASSERT_TRUE(started) << started.error().detail;

  ASSERT_TRUE(refused.has_value()) << "libcurl never asked for a timer while the send was added";
  ASSERT_FALSE(*refused) << "a send that libcurl did not add was taken as started";
  EXPECT_EQ(refused->error().http_status, 500);
  EXPECT_TRUE(refused->error().nothing_sent);
  EXPECT_EQ(refused->error().detail, "The request could not be started: API function called from within callback.");
  EXPECT_EQ(loop.running(), 1u);

  for (auto& done : finished) done.done(std::move(done.answer));
  ASSERT_TRUE(watch.drive(loop, [&] { return answer.has_value(); })) << "the send that was added never ended";
  ASSERT_TRUE(*answer) << answer->error().detail;
  EXPECT_EQ((**answer)["statusCode"], 200);
  EXPECT_FALSE(refused_answered);
  EXPECT_EQ(loop.running(), 0u);
}

// A download whose sink takes a block and then asks to wait: the transfer
// pauses until resumed, is then offered the same bytes again, and ends with
// every byte once, however often it paused.
TEST(SendLoop, ADownloadPausedByItsSinkGoesOnWhenResumedWithEveryByteOnce) {
  constexpr std::size_t kBytes = 3u * 1024 * 1024 + 5;
  constexpr std::size_t kBlock = 256 * 1024;
  auto peer = peers::start_python_peer("raw_peer.py", {"stream", std::to_string(kBytes)});
  TestWatch watch;
  SendLoop loop(watch);
  CancelFlag cancel;
  SendLoop::FinishedList finished;

  std::string type;
  std::string received;
  std::size_t since_resumed = 0;
  int pauses = 0;
  bool paused = false;
  bool offered_while_paused = false;
  PacedSink sink{[&](const std::string& content_type, const std::string&) { type = content_type; },
                 [&](std::string_view bytes) {
                   if (paused) offered_while_paused = true;
                   if (since_resumed >= kBlock) {
                     paused = true;
                     ++pauses;
                     return PacedSink::Take::Later;
                   }
                   received.append(bytes);
                   since_resumed += bytes.size();
                   return PacedSink::Take::Taken;
                 }};
  std::optional<Result<Json>> answer;
  auto id = loop.start_download(
      peers::proxy_request("GET", peer.base() + "/big.bin"), SendOptions{}, std::move(sink), cancel,
      [&](Result<Json> got) { answer = std::move(got); }, finished);
  ASSERT_TRUE(id) << id.error().detail;

  ASSERT_TRUE(watch.drive(loop,
                          [&] {
                            if (paused) {
                              // The reader has caught up.
                              paused = false;
                              since_resumed = 0;
                              SendLoop::FinishedList resumed;
                              loop.resume(*id, resumed);
                              for (auto& done : resumed) done.done(std::move(done.answer));
                            }
                            return answer.has_value();
                          }))
      << "the download never ended; " << received.size() << " bytes arrived";
  ASSERT_TRUE(*answer) << answer->error().detail;
  EXPECT_EQ(type, "application/octet-stream");
  EXPECT_EQ(received.size(), kBytes);
  EXPECT_EQ(received.find_first_not_of('\0'), std::string::npos);
  EXPECT_GT(pauses, 1) << "the sink's waits did not pause the transfer";
  EXPECT_FALSE(offered_while_paused) << "bytes were offered while the transfer was paused";
  EXPECT_EQ(loop.running(), 0u);
}

// A token fetch runs on the loop as a send does and answers the token.
TEST(SendLoop, ATokenFetchAnswersTheToken) {
  auto peer = peers::start_python_peer("token_peer.py");
  TestWatch watch;
  SendLoop loop(watch);
  CancelFlag cancel;
  SendLoop::FinishedList finished;
  std::optional<Result<Json>> answer;
  Json request{{"tokenUrl", peer.base() + "/token"},
               {"clientId", "confidential"},
               {"clientSecret", "s3cret"},
               {"grantType", "client_credentials"}};
  auto id = loop.start_token(
      request, SendOptions{}, cancel, [&](Result<Json> got) { answer = std::move(got); }, finished);
  ASSERT_TRUE(id) << id.error().detail;
  ASSERT_TRUE(watch.drive(loop, [&] { return answer.has_value(); })) << "the token fetch never ended";
  ASSERT_TRUE(*answer) << answer->error().detail;
  EXPECT_EQ((**answer)["accessToken"], "client_credentials-basic-");
}

}  // namespace
}  // namespace quillon::outgoing
