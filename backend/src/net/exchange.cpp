/*
 * Passes a handler's answer for one request to its Session through the post_ calls, so the work
 * happens on the connection's side. Three atomic flags keep the calls in order from any thread:
 * answered_ lets only the first respond or start_stream through, streaming_ enables chunks, and
 * ended_ lets end_stream post once.
 */
#include "net/exchange.hpp"

#include "net/session.hpp"

namespace quillon::net {

Exchange::Exchange(std::shared_ptr<Session> session, Request request)
    : session_(std::move(session)), request_(std::move(request)) {}

Exchange::~Exchange() {
  if (!answered_.load()) {
    session_->post_respond(error_response(500, "The request was not answered."));
  } else if (streaming_.load() && !ended_.load()) {
    session_->post_abort();
  }
}

boost::asio::io_context& Exchange::context() const { return session_->context(); }

bool Exchange::client_gone() const { return session_->gone(); }

void Exchange::on_client_gone(std::function<void()> callback) { session_->post_on_gone(std::move(callback)); }

void Exchange::respond(Response response) {
  // The test and the set are one step, so two threads answering at once post a single answer.
  if (answered_.exchange(true)) return;
  session_->post_respond(std::move(response));
}

void Exchange::start_stream(Response head) {
  if (answered_.exchange(true)) return;
  streaming_ = true;
  session_->post_start_stream(std::move(head));
}

void Exchange::write_chunk(std::string data, std::function<void(bool)> written) {
  // A chunk sent before start_stream, after end_stream, or after a plain respond is reported as
  // not written.
  if (!streaming_.load() || ended_.load()) {
    if (written) written(false);
    return;
  }
  session_->post_chunk(std::move(data), std::move(written));
}

void Exchange::end_stream() {
  if (!streaming_.load() || ended_.exchange(true)) return;
  session_->post_end_stream();
}

}  // namespace quillon::net
