// Connections to a target are kept and reused between sends, and the
// addresses an answer reports are those of the connection that carried it,
// reused or new: the peer tells which client address and port it saw.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "peers.hpp"

namespace quillon::outgoing {
namespace {

struct Seen {
  long local_port = 0;   // as the answer reports it
  long remote_port = 0;  // as the answer reports it
  long peer_saw_port = 0;
};

Seen send_to(const peers::Peer& peer) {
  auto answer = send(peers::proxy_request("GET", peer.base() + "/who"), SendOptions{}, CancelFlag{});
  EXPECT_TRUE(answer) << (answer ? "" : answer.error().detail);
  if (!answer) return {};
  const Json& addresses = (*answer)["addresses"];
  EXPECT_EQ(addresses["local"]["address"], "127.0.0.1");
  EXPECT_EQ(addresses["local"]["family"], "IPv4");
  EXPECT_EQ(addresses["remote"]["address"], "127.0.0.1");
  std::istringstream body((*answer)["body"].get<std::string>());
  std::string address;
  Seen seen;
  body >> address >> seen.peer_saw_port;
  EXPECT_EQ(address, "127.0.0.1");
  seen.local_port = addresses["local"]["port"].get<long>();
  seen.remote_port = addresses["remote"]["port"].get<long>();
  return seen;
}

TEST(Connections, ReusedConnectionReportsItsOwnAddresses) {
  auto a = peers::start_python_peer("raw_peer.py", {"whoami"});
  auto b = peers::start_python_peer("raw_peer.py", {"whoami"});

  // A, A again, B (a new connection while A's is kept), A once more.
  const Seen first = send_to(a);
  const Seen again = send_to(a);
  const Seen other = send_to(b);
  const Seen back = send_to(a);

  for (const auto& [seen, peer] : {std::pair{first, &a}, {again, &a}, {other, &b}, {back, &a}}) {
    EXPECT_EQ(seen.remote_port, peer->port);
    EXPECT_EQ(seen.local_port, seen.peer_saw_port) << "the answer names another connection than the one used";
  }
  EXPECT_EQ(again.local_port, first.local_port) << "the connection to the target was not reused";
  EXPECT_EQ(back.local_port, first.local_port) << "the kept connection was not reused after another target";
  EXPECT_NE(other.local_port, first.local_port);

  // One connection per target: each peer saw its requests arrive on it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.process->read_line(std::chrono::seconds(5)).value_or(""), "REQUEST");
  EXPECT_EQ(b.process->read_line(std::chrono::seconds(5)).value_or(""), "REQUEST");
}

TEST(Connections, ThreadsKeepConnectionsApart) {
  auto peer = peers::start_python_peer("raw_peer.py", {"whoami"});
  const Seen here = send_to(peer);
  Seen there;
  std::thread([&] { there = send_to(peer); }).join();
  // Each thread keeps connections of its own, and each reports the one it used.
  EXPECT_EQ(there.local_port, there.peer_saw_port);
  EXPECT_NE(there.local_port, here.local_port);
  EXPECT_EQ(send_to(peer).local_port, here.local_port);
}

}  // namespace
}  // namespace quillon::outgoing
