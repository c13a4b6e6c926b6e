// download(): the target's body streamed to the sink as it arrives.
#include "client.hpp"
#include "download_name.hpp"
#include "errors.hpp"
#include "prepare.hpp"

namespace quillon::outgoing {
namespace {

class StreamedBody final : public BodyReceiver {
 public:
  explicit StreamedBody(const DownloadSink& sink) : sink_(sink) {}

  void on_start(const ResponseHead& head) override {
    const Header* type = find_header(head.headers, "Content-Type");
    const Header* disposition = find_header(head.headers, "Content-Disposition");
    std::string content_type = type && !type->value.empty() ? type->value : "application/octet-stream";
    const std::string name = download_file_name(disposition ? disposition->value : "", head.url);
    if (sink_.on_headers) sink_.on_headers(content_type, attachment_disposition(name));
  }

  bool on_data(std::string_view bytes) override { return !sink_.on_chunk || sink_.on_chunk(bytes); }

 private:
  const DownloadSink& sink_;
};

}  // namespace

Result<void> download(const Json& download_request, const DownloadSink& sink, const SendOptions& options,
                      const CancelFlag& cancel) {
  auto request = parse_proxy_request(download_request);
  if (!request) return std::unexpected(request.error());
  auto prepared = prepare_request(*request, options);
  if (!prepared) return std::unexpected(prepared.error());

  // A download has no size limit.
  const TransferSetup setup = transfer_setup(*request, *prepared, options, 0);

  StreamedBody body(sink);
  auto result = perform(setup, body, cancel);
  if (!result) return std::unexpected(from_failure(result.error()));
  return {};
}

}  // namespace quillon::outgoing
