// The client's calls (proxied sends, downloads, token fetches) run by the
// caller's own event loop: many at once on one thread, on one libcurl multi
// handle whose idle connections serve the next calls to the same targets. The loop watches the sockets and the timer
// this asks for (LoopWatch) and reports back; nothing here blocks. One thread at a time may call a SendLoop, and its
// LoopWatch is called only from within it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

class LoopJob;

class LoopWatch {
 public:
  static constexpr int kRead = 1;
  static constexpr int kWrite = 2;

  virtual ~LoopWatch() = default;
  // Report `fd` ready for any of `events` (kRead | kWrite) to SendLoop::on_socket,
  // each time it is, until told otherwise. 0: stop watching it and leave it
  // open (libcurl closes its own sockets).
  virtual void watch(int fd, int events) = 0;
  // Call SendLoop::on_timer after `ms`, in place of the one set before; -1: none.
  virtual void set_timer(long ms) = 0;
  // `fd` is a connection's socket, and closing(fd) comes before libcurl
  // closes it: a watch may keep its hold on it between the calls that use
  // the connection, while watch(fd, 0) has it watched for nothing.
  virtual void opened(int /*fd*/) {}
  virtual void closing(int /*fd*/) {}
};

// A download's body as its reader can take it.
struct PacedSink {
  enum class Take { Taken, Later, Stop };
  // Once, before the first chunk: the values for the answer's headers.
  std::function<void(const std::string& content_type, const std::string& content_disposition)> on_headers;
  // Later: not taken now; the transfer is paused, holding no thread, until
  // SendLoop::resume, which offers the same bytes again. Stop ends it.
  std::function<Take(std::string_view bytes)> on_chunk;
};

class SendLoop {
 public:
  // As send() answers: a ProxyResponse or the exchange's Error.
  using Done = std::function<void(Result<Json>)>;
  struct Finished {
    Done done;
    Result<Json> answer;
  };
  // Sends that ended during a call, for the caller to answer once it has let
  // go of whatever guards the loop.
  using FinishedList = std::vector<Finished>;

  explicit SendLoop(LoopWatch& watch);
  // Drops every send still running (their connections close); no Done runs.
  ~SendLoop();
  SendLoop(const SendLoop&) = delete;
  SendLoop& operator=(const SendLoop&) = delete;

  // Starts a send and returns its id. An Error was refused before anything
  // reached the wire (nothing_sent), and `done` never runs: so is a send
  // libcurl will not add. The body held is
  // counted in `share`; `share` and `cancel` must outlive the send. `cancel`
  // is read as the body arrives; to stop a send at once call abandon().
  Result<std::uint64_t> start(const Json& proxy_send_request, const SendOptions& options, BudgetShare& share,
                              const CancelFlag& cancel, Done done, FinishedList& finished);
  // A download (its answer null, or the Error; one after on_headers ran means
  // the body was cut short) and a token fetch (the OAuth2TokenResponse), as
  // start() runs a send. `cancel` must outlive them.
  Result<std::uint64_t> start_download(const Json& download_request, const SendOptions& options, PacedSink sink,
                                       const CancelFlag& cancel, Done done, FinishedList& finished);
  Result<std::uint64_t> start_token(const Json& oauth2_token_request, const SendOptions& options,
                                    const CancelFlag& cancel, Done done, FinishedList& finished);
  // Goes on with a download its sink paused. Nothing for an id that has ended.
  void resume(std::uint64_t id, FinishedList& finished);

  // Stops a send still running: its connection is dropped and its Done,
  // returned, must not run. Nothing for an id that has ended.
  Done abandon(std::uint64_t id);

  // A failure of the multi handle as a whole ends every send on it with it.
  void on_socket(int fd, int events, FinishedList& finished);
  void on_timer(FinishedList& finished);

  std::size_t running() const;

 private:
  // The blocking calls run their jobs on a loop of their own.
  friend class BlockingLoop;
  Result<std::uint64_t> start_job(std::unique_ptr<LoopJob> job, const CancelFlag& cancel, Done done,
                                  FinishedList& finished);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::outgoing
