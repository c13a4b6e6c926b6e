#include "api/proxy.hpp"

#include <chrono>
#include <functional>

#include "api/download_stream.hpp"
#include "api/error.hpp"
#include "api/json_answer.hpp"
#include "api/json_input.hpp"
#include "api/log.hpp"
#include "api/proxy_history.hpp"

namespace quillon::api {

namespace {

using outgoing::Json;
using CancelPtr = std::shared_ptr<outgoing::CancelFlag>;
using Clock = std::chrono::steady_clock;

constexpr const char* kSendPath = "/api/proxy/send";
constexpr const char* kDownloadPath = "/api/proxy/download";
constexpr const char* kTokenPath = "/api/auth/oauth2/token";
constexpr const char* kPlainText = "text/plain; charset=utf-8";

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Ordered, so the headers object goes out in the user's order. A long body
// member is read apart from the rest.
Outcome<Json> parse_body(const net::Request& request) {
  auto body = parse_json_with_long_text(request.body, "body");
  if (body && !body->is_object()) return std::unexpected(bad_request("The request body must be a JSON object."));
  return body;
}

net::Response failure_json(const outgoing::Error& error) {
  return net::error_response(static_cast<unsigned>(error.http_status), error.detail, error.title);
}

net::Response failure_text(unsigned status, std::string text) {
  net::Response response;
  response.status = status;
  response.content_type = kPlainText;
  response.body = std::move(text);
  return response;
}

constexpr const char* kBusy = "Too many outgoing requests are running at once; try again when one has finished.";
constexpr const char* kStopping = "The service is stopping.";

// Starts `work` on a transfer thread, cancelled when the client goes away.
template <class Work>
void run_transfer(Transfers& transfers, const std::shared_ptr<net::Exchange>& exchange, bool plain_text, Work work) {
  const bool started =
      transfers.start([exchange, work = std::move(work)](const CancelPtr& cancel) mutable { work(exchange, cancel); });
  if (!started) {
    exchange->respond(plain_text ? failure_text(503, kBusy) : net::error_response(503, kBusy));
  }
}

// The ProxyResponse in its members' order, the body (and the Base64 of one that
// is not text) escaped a slice at a time.
// Once the body is written it goes to `file`, before the answer's end goes out
// (whether or not the client could be written to), so the body is never copied.
void write_answer(Json& answer, const std::shared_ptr<net::Exchange>& exchange, const CancelPtr& cancel,
                  const std::function<void(std::string body)>& file) {
  JsonAnswer out(exchange, cancel);
  bool written = true;
  out.out().begin_object();
  for (auto& [name, value] : answer.items()) {
    out.out().key(name);
    if ((name == "body" || name == "bodyBase64") && value.is_string()) {
      written = out.long_text(value.get_ref<const std::string&>());
    } else {
      out.out().raw(dump(value));
    }
    if (!written || !out.flush_if_full()) {
      written = false;
      break;
    }
  }
  std::string body;
  if (auto it = answer.find("body"); it != answer.end() && it->is_string()) {
    body = std::move(it->get_ref<std::string&>());
    *it = nullptr;
  }
  file(std::move(body));
  if (!written) return;
  out.out().end_object();
  out.finish();
}

void send(store::Store& store, const outgoing::SendOptions& options, const std::shared_ptr<net::Exchange>& exchange,
          const CancelPtr& cancel) {
  exchange->on_client_gone([cancel] { cancel->cancel(); });
  auto request = parse_body(exchange->request());
  if (!request) return exchange->respond(to_response(request.error()));

  store.wait_for_history_room();
  const auto wall_start = std::chrono::system_clock::now();
  const auto start = Clock::now();
  // Held until the answer is written: the budget counts the body it holds.
  outgoing::BudgetShare share(options.answer_budget);
  auto answer = outgoing::send(*request, options, *cancel, share);
  // An abandoned send files nothing, even one that completed as the client left.
  if (exchange->client_gone()) return;
  if (!answer && answer.error().cancelled()) return exchange->respond(net::error_response(503, kStopping));
  // Only an exchange that was attempted belongs in the history.
  if (!answer && answer.error().nothing_sent) return exchange->respond(failure_json(answer.error()));

  if (!answer) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Written moments later; the history's reads wait for it.
    store.queue_history_entry(history_of_failure(*request, answer.error(), elapsed, store::iso_timestamp(wall_start)));
    return exchange->respond(failure_json(answer.error()));
  }
  write_answer(*answer, exchange, cancel, [&](std::string body) {
    store.queue_history_entry(history_of_answer(*request, *answer, std::move(body)));
  });
}

void download(const outgoing::SendOptions& options, const std::shared_ptr<net::Exchange>& exchange,
              const CancelPtr& cancel) {
  auto stream = std::make_shared<DownloadStream>(exchange, cancel);
  // Weak: the session keeps this callback, and the stream holds the exchange.
  exchange->on_client_gone([cancel, weak = std::weak_ptr<DownloadStream>(stream)] {
    cancel->cancel();
    if (auto live = weak.lock()) live->wake();
  });
  auto request = parse_body(exchange->request());
  if (!request) return exchange->respond(failure_text(request.error().status, request.error().detail));

  outgoing::DownloadSink sink{[&](const std::string& content_type, const std::string& disposition) {
                                stream->start(content_type, disposition);
                              },
                              [&](std::string_view bytes) { return stream->push(bytes); }};
  auto result = outgoing::download(*request, sink, options, *cancel);
  if (result) {
    // A body that could not be finished is cut off when the stream is dropped.
    stream->finish();
    return;
  }
  // After the head went out the only signal left is the dropped connection,
  // which dropping the unfinished stream gives.
  if (stream->started() || exchange->client_gone()) return;
  const auto& error = result.error();
  if (error.cancelled()) return exchange->respond(failure_text(503, kStopping));
  exchange->respond(failure_text(static_cast<unsigned>(error.http_status), error.detail));
}

void token(const outgoing::SendOptions& options, const std::shared_ptr<net::Exchange>& exchange,
           const CancelPtr& cancel) {
  exchange->on_client_gone([cancel] { cancel->cancel(); });
  auto request = parse_body(exchange->request());
  if (!request) return exchange->respond(to_response(request.error()));
  auto answer = outgoing::fetch_token(*request, options, *cancel);
  if (exchange->client_gone()) return;
  if (!answer && answer.error().cancelled()) return exchange->respond(net::error_response(503, kStopping));
  exchange->respond(answer ? net::json_response(200, dump(*answer)) : failure_json(answer.error()));
}

}  // namespace

std::vector<net::BodyAllowance> proxy_body_allowances() {
  return {{kSendPath, kProxyBodyBytes}, {kDownloadPath, kProxyBodyBytes}};
}

void add_proxy_routes(Router& router, store::Store& store, Transfers& transfers, outgoing::SendOptions options) {
  router.add_async("POST", kSendPath, [&store, &transfers, options](std::shared_ptr<net::Exchange> exchange, Params) {
    run_transfer(transfers, exchange, false,
                 [&store, options](const auto& ex, const CancelPtr& cancel) { send(store, options, ex, cancel); });
  });
  router.add_async("POST", kDownloadPath, [&transfers, options](std::shared_ptr<net::Exchange> exchange, Params) {
    run_transfer(transfers, exchange, true,
                 [options](const auto& ex, const CancelPtr& cancel) { download(options, ex, cancel); });
  });
  router.add_async("POST", kTokenPath, [&transfers, options](std::shared_ptr<net::Exchange> exchange, Params) {
    run_transfer(transfers, exchange, false,
                 [options](const auto& ex, const CancelPtr& cancel) { token(options, ex, cancel); });
  });
}

}  // namespace quillon::api
