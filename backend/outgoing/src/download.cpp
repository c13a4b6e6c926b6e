// download(): the target's body streamed to the sink as it arrives.
#include "client.hpp"
#include "download_name.hpp"
#include "errors.hpp"
#include "prepare.hpp"

namespace outgoing {
namespace {

class StreamedBody final : public BodyReceiver {
 public:
  explicit StreamedBody(const DownloadSink& sink) : sink_(sink) {}

  void onStart(const ResponseHead& head) override {
    const Header* type = findHeader(head.headers, "Content-Type");
    const Header* disposition = findHeader(head.headers, "Content-Disposition");
    std::string contentType = type && !type->value.empty() ? type->value : "application/octet-stream";
    const std::string name = downloadFileName(disposition ? disposition->value : "", head.url);
    if (sink_.onHeaders) sink_.onHeaders(contentType, attachmentDisposition(name));
  }

  bool onData(std::string_view bytes) override { return !sink_.onChunk || sink_.onChunk(bytes); }

 private:
  const DownloadSink& sink_;
};

}  // namespace

Result<void> download(const Json& downloadRequest, const DownloadSink& sink, const SendOptions& options,
                      const CancelFlag& cancel) {
  auto request = parseProxyRequest(downloadRequest);
  if (!request) return std::unexpected(request.error());
  auto prepared = prepareRequest(*request, options);
  if (!prepared) return std::unexpected(prepared.error());

  TransferSetup setup;
  setup.request = &*prepared;
  setup.httpVersion = request->httpVersion;
  setup.timeoutMs = request->timeoutMs;
  setup.verifyTls = request->sslVerification;
  setup.caInfo = options.caInfo;
  setup.maxRedirects = options.limits.maxRedirects;
  setup.maxResponseBytes = 0;  // a download has no size limit

  StreamedBody body(sink);
  auto result = perform(setup, body, cancel);
  if (!result) return std::unexpected(fromFailure(result.error()));
  return {};
}

}  // namespace outgoing
