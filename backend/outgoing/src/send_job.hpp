// One proxied send from its checked request to its ProxyResponse, apart from
// how the transfer is driven: send() blocks on perform(), SendLoop runs many
// on the caller's event loop.
#pragma once

#include <chrono>
#include <memory>

#include "client.hpp"
#include "proxy_request.hpp"
#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

class ShownBody;

class SendJob {
 public:
  // An Error here was refused before anything reached the wire (nothing_sent).
  // The body it holds is counted in `share`, which must outlive it.
  static Result<std::unique_ptr<SendJob>> prepare(const Json& proxy_send_request, const SendOptions& options,
                                                  BudgetShare& share);
  ~SendJob();
  SendJob(const SendJob&) = delete;
  SendJob& operator=(const SendJob&) = delete;

  const TransferSetup& setup() const { return setup_; }
  BodyReceiver& receiver();
  // The ProxyResponse of the transfer's outcome (or the Error to answer).
  Result<Json> finish(const std::expected<TransferResult, TransferFailure>& outcome);

 private:
  SendJob() = default;

  ProxyRequest request_;
  PreparedRequest prepared_;
  TransferSetup setup_;
  std::unique_ptr<ShownBody> body_;
  std::chrono::system_clock::time_point started_at_;
};

}  // namespace quillon::outgoing
