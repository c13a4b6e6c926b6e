// The transport in-process with test handlers: concurrency, streaming, the
// client-gone signal, pipelining and the limits.
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "net/server.hpp"
#include "support/http_client.hpp"

namespace quillon::net {
namespace {

using quillon::testing::HttpClient;
using quillon::testing::raw_exchange;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// Runs a real Server in the test process on two threads. handle picks a behaviour by path: answer
// now, park the exchange, answer later from another thread, watch for the client leaving, stream,
// flood or echo a body size.
class InProcess : public ::testing::Test {
 protected:
  void start(Limits limits = {}) {
    // Passing 0 to listen takes any free port; the tests read it back through port().
    server_ = std::make_unique<Server>(limits, [this](std::shared_ptr<Exchange> e) { handle(std::move(e)); });
    ASSERT_TRUE(server_->listen(0));
    server_->start(2);
  }
  // The fixture's parked exchanges are released under the lock and the worker threads joined
  // before the server is destroyed. This way no exchange reference or late respond call is left
  // pointing at it.
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      held_.clear();
    }
    for (auto& worker : workers_) worker.join();
    server_.reset();
  }

  std::string host_line() const { return "Host: localhost:" + std::to_string(server_->port()) + "\r\n"; }

  void handle(std::shared_ptr<Exchange> exchange) {
    const std::string& path = exchange->request().path;
    if (path == "/fast") {
      exchange->respond(json_response(200, R"("fast")"));
    } else if (path == "/slow") {
      std::lock_guard lock(mutex_);
      // Parked under mutex_ and signalled, so wait_held wakes as soon as the count is reached.
      held_.push_back(exchange);
      held_changed_.notify_all();
    } else if (path == "/later") {
      // The answer comes from a thread the server does not own, 50 ms later. The pipelining check
      // relies on this to make the first request finish last.
      workers_.emplace_back([exchange] {
        std::this_thread::sleep_for(50ms);
        exchange->respond(json_response(200, R"("later")"));
      });
    } else if (path == "/watch") {
      // The callback records client_gone() as it is when the client leaves. The exchange is parked
      // so that nothing answers it first.
      exchange->on_client_gone([this, exchange] { gone_.set_value(exchange->client_gone()); });
      std::lock_guard lock(mutex_);
      held_.push_back(exchange);
    } else if (path == "/stream") {
      Response head;
      head.content_type = "text/plain";
      exchange->start_stream(head);
      // The empty part must not end the body early: the streamed-body check expects all of
      // "onetwothree".
      write_parts(exchange,
                  std::make_shared<std::vector<std::string>>(std::vector<std::string>{"one", "", "two", "three"}));
    } else if (path == "/flood") {
      Response head;
      head.content_type = "application/octet-stream";
      exchange->start_stream(head);
      flood(exchange);
    } else if (path == "/echo") {
      exchange->respond(json_response(200, std::to_string(exchange->request().body.size())));
    }
    // Any other path drops the exchange unanswered.
  }

  // Each chunk is written only after the previous one went out.
  static void write_parts(std::shared_ptr<Exchange> exchange, std::shared_ptr<std::vector<std::string>> parts) {
    if (parts->empty()) return exchange->end_stream();
    std::string next = parts->front();
    parts->erase(parts->begin());
    // A failed write stops the sequence; the remaining parts are dropped.
    exchange->write_chunk(next, [exchange, parts](bool ok) {
      if (ok) write_parts(exchange, parts);
    });
  }

  void flood(std::shared_ptr<Exchange> exchange) {
    // Each 64 KiB chunk is queued only when the previous write completes. This continues until a
    // write fails, and that single failure sets the promise.
    exchange->write_chunk(std::string(64 * 1024, 'x'), [this, exchange](bool ok) {
      if (ok) return flood(exchange);
      flood_failed_.set_value(true);
    });
  }

  // Waits up to 5 s and returns the count reached, so a timeout shows up as a smaller number in
  // the assertion.
  std::size_t wait_held(std::size_t count) {
    std::unique_lock lock(mutex_);
    held_changed_.wait_for(lock, 5s, [&] { return held_.size() >= count; });
    return held_.size();
  }

  std::unique_ptr<Server> server_;
  std::mutex mutex_;
  std::condition_variable held_changed_;
  std::vector<std::shared_ptr<Exchange>> held_;
  std::vector<std::thread> workers_;
  std::promise<bool> gone_;
  std::promise<bool> flood_failed_;
};

// Sixteen parked calls against a server started with two threads. The fast call is still answered,
// so a parked exchange holds no thread.
TEST_F(InProcess, SlowCallsDoNotHoldUpOthers) {
  start();
  std::vector<std::future<quillon::testing::HttpResult>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::async(std::launch::async, [port = server_->port()] { return HttpClient(port).get("/slow"); }));
  }
  ASSERT_EQ(wait_held(16), 16u);
  EXPECT_EQ(HttpClient(server_->port()).get("/fast").body, R"("fast")");
  {
    std::lock_guard lock(mutex_);
    // Answered from the test thread, away from the server's own threads.
    for (auto& exchange : held_) exchange->respond(json_response(200, R"("slow")"));
    held_.clear();
  }
  for (auto& answer : slow) EXPECT_EQ(answer.get().body, R"("slow")");
}

TEST_F(InProcess, HandlerLearnsThatItsClientLeft) {
  start();
  auto fired = gone_.get_future();
  {
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    socket.connect({asio::ip::address_v4::loopback(), server_->port()});
    asio::write(socket, asio::buffer("GET /watch HTTP/1.1\r\n" + host_line() + "\r\n"));
    // The client is still connected here, so the callback must not have fired yet. The socket
    // closes when this scope ends.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fired.wait_for(0s), std::future_status::timeout) << "reported while the client was there";
  }
  ASSERT_EQ(fired.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(fired.get());
}

TEST_F(InProcess, StreamedBodyArrivesWhole) {
  start();
  auto r = HttpClient(server_->port()).get("/stream");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("Transfer-Encoding").value_or(""), "chunked");
  EXPECT_EQ(r.body, "onetwothree");
}

// The client reads only the head and then closes. The flood keeps writing until a write reports
// failure.
TEST_F(InProcess, StreamToAClientThatLeftReportsFailure) {
  start();
  auto failed = flood_failed_.get_future();
  {
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    socket.connect({asio::ip::address_v4::loopback(), server_->port()});
    asio::write(socket, asio::buffer("GET /flood HTTP/1.1\r\n" + host_line() + "\r\n"));
    std::string head;
    asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n");
  }
  ASSERT_EQ(failed.wait_for(5s), std::future_status::ready);
}

// Unknown paths fall through handle and drop their exchange unanswered, which the server turns
// into 500.
TEST_F(InProcess, UnansweredExchangeAnswers500) {
  start();
  EXPECT_EQ(HttpClient(server_->port()).get("/nobody-answers").status, 500u);
}

// /later answers 50 ms late from another thread, and /fast answers at once. The responses must
// still come back in request order. Connection: close on the second lets raw_exchange read to the
// end.
TEST_F(InProcess, PipelinedRequestsAreAnsweredInOrder) {
  start();
  std::string request_later = "GET /later HTTP/1.1\r\n" + host_line() + "\r\n";
  std::string request_fast = "GET /fast HTTP/1.1\r\n" + host_line() + "Connection: close\r\n\r\n";
  std::string answer = raw_exchange(server_->port(), request_later + request_fast);
  auto later = answer.find(R"("later")");
  auto fast = answer.find(R"("fast")");
  ASSERT_NE(later, std::string::npos) << answer;
  ASSERT_NE(fast, std::string::npos) << answer;
  EXPECT_LT(later, fast);
}

TEST_F(InProcess, BodyOverTheLimitIs413) {
  Limits limits;
  limits.max_body_bytes = 1024;
  start(limits);
  HttpClient client(server_->port());
  // A body of exactly the limit, 1024 bytes, is accepted and echoed as its size.
  EXPECT_EQ(client.post("/echo", std::string(1024, ' ')).body, "1024");
  auto r = client.post("/echo", std::string(100 * 1024, ' '));
  EXPECT_EQ(r.status, 413u);
  EXPECT_NE(r.body.find("\"title\""), std::string::npos);
}

TEST_F(InProcess, HeaderOverTheLimitIs431) {
  Limits limits;
  limits.max_header_bytes = 2048;
  start(limits);
  // A single 4096-byte header is larger than the whole 2048-byte allowance.
  auto r = HttpClient(server_->port()).request("GET", "/fast", "", {{"X-Big", std::string(4096, 'a')}});
  EXPECT_EQ(r.status, 431u);
}

TEST_F(InProcess, ExpectContinueGetsTheGoAhead) {
  start();
  asio::io_context context;
  asio::ip::tcp::socket socket(context);
  socket.connect({asio::ip::address_v4::loopback(), server_->port()});
  // The body is held back until the interim 100 arrives. The final answer only comes after the two
  // body bytes are sent.
  asio::write(socket, asio::buffer("POST /echo HTTP/1.1\r\n" + host_line() +
                                   "Content-Type: application/json\r\nContent-Length: 2\r\n"
                                   "Expect: 100-continue\r\nConnection: close\r\n\r\n"));
  std::string received;
  asio::read_until(socket, asio::dynamic_buffer(received), "\r\n\r\n");
  EXPECT_EQ(received.rfind("HTTP/1.1 100", 0), 0u) << received;
  asio::write(socket, asio::buffer(std::string("{}")));
  boost::system::error_code ec;
  // Reading to the end stops at the close that Connection: close asks for. ec absorbs that
  // end-of-file instead of throwing.
  asio::read(socket, asio::dynamic_buffer(received), ec);
  EXPECT_NE(received.find("200 OK"), std::string::npos) << received;
}

}  // namespace
}  // namespace quillon::net
