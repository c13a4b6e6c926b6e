/*
 * Starts libcurl once per process and builds easy handles that may use only HTTPS, for requests
 * and for redirects, with peer and host verification on. If libcurl refuses any option, the caller
 * gets an error message instead of a handle.
 */
#include "quillon/curl_handles.hpp"

#include <mutex>
#include <stdexcept>

namespace quillon::outgoing {

void ensure_curl_global_init() {
  static std::once_flag once;
  // If the lambda throws, call_once leaves the flag unset, so a later call tries the
  // initialisation again.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
  });
}

// Keeps only the last refusal. It is named from libcurl's option table when the id is known there,
// and by its number otherwise.
void CheckedOptions::note(CURLoption option, CURLcode code) {
  if (code == CURLE_OK) return;
  const curl_easyoption* known = curl_easy_option_by_id(option);
  refused_ = "the HTTP client refused the option " + std::string(known ? known->name : std::to_string(option)) + ": " +
             curl_easy_strerror(code);
}

std::expected<Easy, std::string> https_only_easy(const std::string& ca_file) {
  try {
    ensure_curl_global_init();
  } catch (const std::runtime_error&) {
    return std::unexpected("the HTTP client cannot start");
  }
  Easy easy(curl_easy_init());
  if (!easy) return std::unexpected("the HTTP client cannot start");
  CheckedOptions set(easy.get());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // A file it refuses must not leave the system's authorities in its place.
  if (!ca_file.empty()) set(CURLOPT_CAINFO, ca_file.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  // Checked once, after all options are set, so a handle is returned only when none was refused.
  if (const auto& refused = set.refused()) return std::unexpected(*refused);
  return easy;
}

}  // namespace quillon::outgoing
