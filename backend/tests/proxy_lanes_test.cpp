// Sends on an I/O thread's lane, in process: one thread runs the context, as
// the service's I/O threads do, and every send is made and answered on it.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <sstream>
#include <thread>

#include "api/send_lanes.hpp"
#include "peers.hpp"

namespace quillon::api {
namespace {

using namespace std::chrono_literals;
using outgoing::Json;
using outgoing::Result;

// The context on a thread of its own; sends start and finish there.
class Lanes : public ::testing::Test {
 protected:
  // One send's state. The callback captures the Send by reference, so a Send must outlive its
  // send's answer.
  struct Send {
    std::promise<Result<Json>> answer;
    outgoing::BudgetShare share;
    outgoing::CancelFlag cancel;
    std::thread::id answered_on;
  };

  void SetUp() override {
    // The context runs on its own thread, and the work guard keeps run() from returning while no
    // send is pending.
    io_thread_ = std::thread([this] { context_.run(); });
  }
  void TearDown() override {
    // Drops the guard, then stops the context so run() returns and the join cannot hang on sends
    // still pending.
    work_.reset();
    context_.stop();
    io_thread_.join();
  }

  // Starts `request` on the I/O thread and returns once it has started.
  SendLanes::Ticket start(Send& send, Json request) {
    // The posted lambda captures locals by reference. This holds because start blocks on the
    // future until the lambda has run.
    std::promise<SendLanes::Ticket> started;
    boost::asio::post(context_, [&] {
      auto ticket =
          lanes_.start(request, outgoing::SendOptions{}, send.share, send.cancel, [&send](Result<Json> answer) {
            send.answered_on = std::this_thread::get_id();
            send.answer.set_value(std::move(answer));
          });
      // A refused start records the error and hands back a default Ticket.
      EXPECT_TRUE(ticket) << (ticket ? "" : ticket.error().detail);
      started.set_value(ticket.value_or(SendLanes::Ticket{}));
    });
    return started.get_future().get();
  }

  static Result<Json> wait(Send& send) {
    auto future = send.answer.get_future();
    // Fails the test if no answer arrives within 20 seconds.
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready) << "the send was never answered";
    return future.get();
  }

  // The client port the whoami peer saw.
  static long peer_saw_port(const Json& answer) {
    // The whoami body is read as "address port". port stays 0 if the body cannot be parsed.
    std::istringstream body(answer["body"].get<std::string>());
    std::string address;
    long port = 0;
    body >> address >> port;
    return port;
  }

  boost::asio::io_context context_;
  // Declared after context_, so the context exists when SendLanes::of is given it.
  SendLanes& lanes_ = SendLanes::of(context_);
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{
      boost::asio::make_work_guard(context_)};
  std::thread io_thread_;
};

TEST_F(Lanes, ManySendsAtOnceOnOneThreadAreEachAnsweredWithTheirOwnAnswer) {
  auto httpbin = peers::start_python_peer("httpbin_peer.py");
  // All sends start before any is awaited, so they are in flight together on the one I/O thread.
  constexpr int kSends = 24;
  std::vector<std::unique_ptr<Send>> sends;
  for (int i = 0; i < kSends; ++i) {
    sends.push_back(std::make_unique<Send>());
    // Every fourth one a body of 100 KiB (httpbin's most), read in many pieces.
    const std::string path = i % 4 == 0 ? "/range/102400?n=" : "/get?n=";
    start(*sends.back(), peers::proxy_request("GET", httpbin.base() + path + std::to_string(i)));
  }
  for (int i = 0; i < kSends; ++i) {
    auto answer = wait(*sends[i]);
    ASSERT_TRUE(answer) << answer.error().detail;
    EXPECT_EQ((*answer)["statusCode"], 200);
    // Every callback runs on the lane's I/O thread.
    EXPECT_EQ(sends[i]->answered_on, io_thread_.get_id());
    const auto& body = (*answer)["body"].get_ref<const std::string&>();
    if (i % 4 == 0) {
      EXPECT_EQ(body.size(), 102400u);
      EXPECT_EQ((*answer)["sizeBytes"], 102400);
    } else {
      // /get echoes its query string, so n matching i shows each send got its own answer.
      EXPECT_EQ(Json::parse(body)["args"]["n"], std::to_string(i));
    }
  }
}

TEST_F(Lanes, ConsecutiveSendsReuseTheConnection) {
  auto peer = peers::start_python_peer("raw_peer.py", {"whoami"});
  const Json request = peers::proxy_request("GET", peer.base() + "/who");
  Send first;
  start(first, request);
  auto one = wait(first);
  Send second;
  start(second, request);
  auto two = wait(second);
  ASSERT_TRUE(one && two);
  // The same client port on the peer's side means the same TCP connection was reused.
  EXPECT_EQ(peer_saw_port(*one), peer_saw_port(*two)) << "the second send opened a new connection";
  EXPECT_EQ((*two)["addresses"]["local"]["port"], peer_saw_port(*two));
}

TEST_F(Lanes, AbandonedSendDropsTheTargetsConnectionAndIsNotAnswered) {
  auto peer = peers::start_python_peer("raw_peer.py", {"stall"});
  Send send;
  const auto ticket = start(send, peers::proxy_request("GET", peer.base() + "/slow"));
  // Waits until the peer has the request, so the abandon hits a send in flight.
  ASSERT_EQ(peer.process->read_line(10s).value_or(""), "REQUEST");
  // From another thread than the lane's, as a client's leaving is seen.
  lanes_.abandon(ticket);
  EXPECT_TRUE(peer.process->read_line(5s).value_or("").starts_with("CLOSED"))
      << "the target never saw the connection drop";
  auto future = send.answer.get_future();
  // Waits 300 ms for an answer that must never come.
  EXPECT_EQ(future.wait_for(300ms), std::future_status::timeout) << "an abandoned send was answered";
}

TEST_F(Lanes, TimeOutFiresWhileTheTargetSaysNothing) {
  auto peer = peers::start_python_peer("raw_peer.py", {"stall"});
  Json request = peers::proxy_request("GET", peer.base() + "/");
  request["timeoutMs"] = 200;
  Send send;
  start(send, request);
  auto answer = wait(send);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().http_status, 504);
  // The request reached the peer, so the 504 is not marked nothing_sent.
  EXPECT_FALSE(answer.error().nothing_sent);
  EXPECT_EQ(peer.process->read_line(10s).value_or(""), "REQUEST");
  EXPECT_TRUE(peer.process->read_line(5s).value_or("").starts_with("CLOSED"));
}

TEST_F(Lanes, RequestThatCannotBeSentIsRefusedAtOnce) {
  Send send;
  std::promise<Result<SendLanes::Ticket>> started;
  boost::asio::post(context_, [&] {
    // The ftp scheme is refused inside start itself, and its callback fails the test if it is ever
    // called.
    started.set_value(lanes_.start(peers::proxy_request("GET", "ftp://127.0.0.1/"), outgoing::SendOptions{}, send.share,
                                   send.cancel, [](Result<Json>) { ADD_FAILURE() << "answered"; }));
  });
  auto ticket = started.get_future().get();
  ASSERT_FALSE(ticket);
  EXPECT_TRUE(ticket.error().nothing_sent);
  EXPECT_EQ(ticket.error().http_status, 400);
}

}  // namespace
}  // namespace quillon::api
