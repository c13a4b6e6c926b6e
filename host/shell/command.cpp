/*
 * Every copy of a Responder shares one State. Its atomic done flag lets only the first resolve or
 * reject deliver. When the last copy goes, State's destructor rejects any call that got no answer.
 */
#include "shell/command.h"

#include "shell/bridge_protocol.h"

namespace quillon::shell {

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) { state_->deliver = std::move(deliver); }

Responder::State::~State() {
  if (!done.exchange(true) && deliver) deliver(reply_error("the command ended without an answer"));
}

void Responder::settle(std::string envelope) const {
  if (state_->done.exchange(true)) return;
  state_->deliver(std::move(envelope));
}

void Responder::resolve(const nlohmann::json& value) const { settle(reply_ok(value)); }

void Responder::reject(const std::string& message) const { settle(reply_error(message)); }

}  // namespace quillon::shell
