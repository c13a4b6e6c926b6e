// libcurl's handles as owners, and an easy handle for an HTTPS-only fetch.
// Shared by the outgoing client and by the host's updater.
#pragma once

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace quillon::outgoing {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// An easy handle must be out of any multi handle before it goes.
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Safe once and from any thread; throws when libcurl cannot start.
void ensure_curl_global_init();

// Sets the options of one transfer and keeps the first that libcurl refuses,
// for a caller that must not start without every one of them.
class CheckedOptions {
 public:
  explicit CheckedOptions(CURL* handle) : handle_(handle) {}

  template <class Value>
  void operator()(CURLoption option, Value value) {
    if (!refused_) note(option, curl_easy_setopt(handle_, option, value));
  }

  // "the HTTP client refused the option NAME: reason", for the first refused.
  const std::optional<std::string>& refused() const { return refused_; }

 private:
  void note(CURLoption option, CURLcode code);

  CURL* handle_;
  std::optional<std::string> refused_;
};

// A new easy handle that speaks https only, on redirects too, verifies the
// peer's certificate and host name, and trusts `ca_file` when it is given in
// place of the system's authorities. The error says why there is none.
std::expected<Easy, std::string> https_only_easy(const std::string& ca_file);

}  // namespace quillon::outgoing
