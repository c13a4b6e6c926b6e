// Median time of a 1 KB GET through send() against the same GET made
// directly with libcurl, in one run, against one loopback target.
#include <curl/curl.h>
#include <cmath>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "figure.hpp"
#include "peers.hpp"

namespace {

// Compares the median wall time of a 1 KiB GET through send() with the same GET made on a fresh
// libcurl easy handle, both against one loopback peer. After 20 warm-up pairs, 400 rounds
// alternate the two paths. Each path's median is reported with their ratio.
constexpr int kRounds = 400;

// Takes the vector by value, so sorting leaves the caller's copy alone. With 400 values this is
// v[200], the upper middle one.
double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A write callback that claims every byte as handled. Returning less would make libcurl abort the
// transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

double direct_get(const std::string& url) {
  // The timing includes creating and freeing the handle, so no connection is reused between direct
  // GETs.
  const auto start = std::chrono::steady_clock::now();
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) std::fprintf(stderr, "direct GET failed: %s\n", curl_easy_strerror(rc));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double proxied_get(const quillon::outgoing::Json& request) {
  const auto start = std::chrono::steady_clock::now();
  quillon::outgoing::CancelFlag cancel;
  auto result = quillon::outgoing::send(request, quillon::outgoing::SendOptions{}, cancel);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // A failed send, or a body other than 1024 bytes, is reported, but its time still counts.
  if (!result || result->value("sizeBytes", 0) != 1024) std::fprintf(stderr, "send() failed\n");
  return ms;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto peer = peers::start_python_peer("raw_peer.py", {"small", "1024"});
  const std::string url = peer.base() + "/kb";
  quillon::outgoing::Json request = peers::proxy_request("GET", url);
  request["headers"] = {{"User-Agent", "quillon/1.0.0"}, {"Accept", "*/*"}};

  for (int i = 0; i < 20; ++i) {  // warm up both paths
    direct_get(url);
    proxied_get(request);
  }
  std::vector<double> direct, proxied;
  for (int i = 0; i < kRounds; ++i) {  // interleaved, so drift hits both alike
    direct.push_back(direct_get(url));
    proxied.push_back(proxied_get(request));
  }
  const double d = median_ms(direct), p = median_ms(proxied);
  std::printf("1 KB GET, %d rounds on loopback (library level, no HTTP service in between)\n", kRounds);
  std::printf("  direct libcurl median: %.3f ms\n", d);
  std::printf("  send() median:         %.3f ms\n", p);
  std::printf("  ratio send()/direct:   %.2f (target at most 1.3)\n", p / d);
  quillon::bench::print_figure("1 KB GET, library send() vs direct libcurl (median)", p, d, "ms");
  return 0;
}
