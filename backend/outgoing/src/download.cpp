// download(): the target's body streamed to the sink as it arrives.
#include "client.hpp"
#include "download_name.hpp"
#include "errors.hpp"
#include "prepare.hpp"
#include "send_job.hpp"

namespace quillon::outgoing {
namespace {

// Adapts a PacedSink to the transfer's BodyReceiver: headers are reported once at the start, then
// each chunk is passed on and the sink's answer is mapped onto Intake.
class StreamedBody final : public BodyReceiver {
 public:
  explicit StreamedBody(PacedSink sink) : sink_(std::move(sink)) {}

  // A missing or empty Content-Type becomes application/octet-stream. The name comes from the
  // target's Content-Disposition or else from the response URL, and it is sent on as a freshly
  // built attachment header.
  void on_start(const ResponseHead& head) override {
    const Header* type = find_header(head.headers, "Content-Type");
    const Header* disposition = find_header(head.headers, "Content-Disposition");
    std::string content_type = type && !type->value.empty() ? type->value : "application/octet-stream";
    const std::string name = download_file_name(disposition ? disposition->value : "", head.url);
    if (sink_.on_headers) sink_.on_headers(content_type, attachment_disposition(name));
  }

  // This path has no pause: a Later answer counts as a refusal here.
  bool on_data(std::string_view bytes) override { return offer(bytes) == Intake::Taken; }

  Intake offer(std::string_view bytes) override {
    // With no chunk callback the bytes are dropped, but the transfer goes on.
    if (!sink_.on_chunk) return Intake::Taken;
    switch (sink_.on_chunk(bytes)) {
      case PacedSink::Take::Taken: return Intake::Taken;
      case PacedSink::Take::Later: return Intake::Later;
      case PacedSink::Take::Stop: break;
    }
    return Intake::Stop;
  }

 private:
  PacedSink sink_;
};

// 256 KiB per receive buffer.
constexpr long kReceiveBufferBytes = 256L * 1024;

class DownloadJob final : public LoopJob {
 public:
  DownloadJob(ProxyRequest request, PreparedRequest prepared, const SendOptions& options, PacedSink sink)
      : request_(std::move(request)),
        prepared_(std::move(prepared)),
        // A download has no size limit.
        setup_(transfer_setup(request_, prepared_, options, 0)),
        body_(std::move(sink)) {
    // Fewer, larger reads: each is a turn of the lane's loop. A paused
    // transfer holds at most one of them.
    setup_.receive_buffer_bytes = kReceiveBufferBytes;
  }

  const TransferSetup& setup() const override { return setup_; }
  BodyReceiver& receiver() override { return body_; }
  // The body has already gone to the sink, so success carries an empty Json. A failure is mapped
  // through from_failure.
  Result<Json> finish(const std::expected<TransferResult, TransferFailure>& outcome) override {
    if (!outcome) return std::unexpected(from_failure(outcome.error()));
    return Json();
  }

 private:
  // Declared before setup_, so they are initialised before it. setup_.request points at prepared_,
  // so a built job must stay where it is.
  ProxyRequest request_;
  PreparedRequest prepared_;
  TransferSetup setup_;
  StreamedBody body_;
};

}  // namespace

Result<std::unique_ptr<LoopJob>> download_job(const Json& download_request, const SendOptions& options,
                                              PacedSink sink) {
  auto request = parse_proxy_request(download_request);
  if (!request) return std::unexpected(request.error());
  auto prepared = prepare_request(*request, options);
  if (!prepared) return std::unexpected(prepared.error());
  return std::make_unique<DownloadJob>(std::move(*request), std::move(*prepared), options, std::move(sink));
}

// Wraps the DownloadSink's yes-or-no chunk callback into a PacedSink that never answers Later,
// then hands the job to run_to_completion with the caller's cancel flag. Any failure along the way
// becomes the returned error.
Result<void> download(const Json& download_request, const DownloadSink& sink, const SendOptions& options,
                      const CancelFlag& cancel) {
  PacedSink paced{sink.on_headers, nullptr};
  if (sink.on_chunk) {
    paced.on_chunk = [&sink](std::string_view bytes) {
      return sink.on_chunk(bytes) ? PacedSink::Take::Taken : PacedSink::Take::Stop;
    };
  }
  auto job = download_job(download_request, options, std::move(paced));
  if (!job) return std::unexpected(job.error());
  auto result = run_to_completion(std::move(*job), cancel);
  if (!result) return std::unexpected(result.error());
  return {};
}

}  // namespace quillon::outgoing
