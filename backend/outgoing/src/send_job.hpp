// The client's calls from their checked request to their answer, apart from
// how the transfer is driven: SendLoop runs many on the caller's event loop,
// and send(), download() and fetch_token() run one on a loop of their own.
#pragma once

#include <chrono>
#include <memory>

#include "client.hpp"
#include "proxy_request.hpp"
#include "quillon/outgoing.hpp"
#include "quillon/send_loop.hpp"

namespace quillon::outgoing {

class ShownBody;

// One call as a SendLoop runs it: its transfer's settings and receiver, and
// what it answers once the transfer ends.
class LoopJob {
 public:
  virtual ~LoopJob() = default;
  virtual const TransferSetup& setup() const = 0;
  virtual BodyReceiver& receiver() = 0;
  virtual Result<Json> finish(const std::expected<TransferResult, TransferFailure>& outcome) = 0;
};

// A download's job: the body goes to `sink` at its pace; it answers null.
Result<std::unique_ptr<LoopJob>> download_job(const Json& download_request, const SendOptions& options, PacedSink sink);
// A token fetch's job: it answers the OAuth2TokenResponse.
Result<std::unique_ptr<LoopJob>> token_job(const Json& oauth2_token_request, const SendOptions& options);

// Runs `job` on this thread's own SendLoop until it ends, cancelled or not.
Result<Json> run_to_completion(std::unique_ptr<LoopJob> job, const CancelFlag& cancel);

class SendJob final : public LoopJob {
 public:
  // An Error here was refused before anything reached the wire (nothing_sent).
  // The body it holds is counted in `share`, which must outlive it.
  static Result<std::unique_ptr<SendJob>> prepare(const Json& proxy_send_request, const SendOptions& options,
                                                  BudgetShare& share);
  ~SendJob() override;
  SendJob(const SendJob&) = delete;
  SendJob& operator=(const SendJob&) = delete;

  const TransferSetup& setup() const override { return setup_; }
  BodyReceiver& receiver() override;
  // The ProxyResponse of the transfer's outcome (or the Error to answer).
  Result<Json> finish(const std::expected<TransferResult, TransferFailure>& outcome) override;

 private:
  SendJob() = default;

  ProxyRequest request_;
  PreparedRequest prepared_;
  TransferSetup setup_;
  std::unique_ptr<ShownBody> body_;
  std::chrono::system_clock::time_point started_at_;
};

}  // namespace quillon::outgoing
