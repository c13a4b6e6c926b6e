// TLS verification against openssl s_server, and HTTP/2 by ALPN against
// nghttpd, both with a self-signed certificate made by the fixture.
#include <gtest/gtest.h>

#include <fstream>

#include "peers.hpp"
#include "quillon/curl_handles.hpp"

namespace quillon::outgoing {
namespace {

// 5 MiB, so the HTTP/2 download has to arrive in many pieces. The download test requires every
// piece to stay under a quarter of this size.
constexpr std::size_t kBigFileBytes = 5 * 1024 * 1024;

// Holds the temp directory, the certificate and both server processes. Members are destroyed in
// reverse declaration order, so the process objects go before the directory that holds their
// files.
struct TlsPeers {
  peers::TempDir dir;
  peers::Certificate cert;
  std::unique_ptr<peers::Process> s_server;
  std::unique_ptr<peers::Process> nghttpd;
  int s_server_port = 0;
  int nghttpd_port = 0;

  // Makes the certificate and writes nghttpd's document root. It then starts openssl s_server on a
  // free port in -www mode, and nghttpd serving htdocs, and waits up to 10 s for each port. A
  // failure throws.
  TlsPeers() {
    cert = peers::make_self_signed_certificate(dir.path());
    const std::string htdocs = dir.path() + "/htdocs";
    std::filesystem::create_directory(htdocs);
    // These 14 bytes are what the Http2 test expects as body and content-length.
    std::ofstream(htdocs + "/hello.txt") << "hello over h2\n";
    // The file is closed explicitly so its bytes are flushed before nghttpd can serve it.
    std::ofstream big(htdocs + "/big.bin", std::ios::binary);
    big << std::string(kBigFileBytes, 'b');
    big.close();

    s_server_port = peers::free_port();
    s_server =
        std::make_unique<peers::Process>(std::vector<std::string>{"/usr/bin/openssl", "s_server", "-accept",
                                                                  "127.0.0.1:" + std::to_string(s_server_port), "-cert",
                                                                  cert.cert, "-key", cert.key, "-www", "-quiet"},
                                         false);
    nghttpd_port = peers::free_port();
    nghttpd =
        std::make_unique<peers::Process>(std::vector<std::string>{"/usr/sbin/nghttpd", "-a", "127.0.0.1", "-d", htdocs,
                                                                  std::to_string(nghttpd_port), cert.key, cert.cert},
                                         false);
    // The check short-circuits: if s_server's port never opens, nghttpd's port is not waited for.
    if (!peers::wait_for_port(s_server_port, std::chrono::seconds(10)) ||
        !peers::wait_for_port(nghttpd_port, std::chrono::seconds(10))) {
      throw std::runtime_error("TLS peers did not start");
    }
  }
};

// A function-local static: the peers start on first use and every test shares them. If the
// constructor throws, the next call tries to construct them again.
const TlsPeers& tls() {
  static const TlsPeers peers;
  return peers;
}

std::string s_server_url(const std::string& host) {
  return "https://" + host + ":" + std::to_string(tls().s_server_port) + "/";
}

// Always "localhost", so the name check passes once the fixture's certificate is trusted.
std::string nghttpd_url(const std::string& path) {
  return "https://localhost:" + std::to_string(tls().nghttpd_port) + path;
}

// Tests that trust the fixture pass its certificate as ca_info. The empty default adds no
// authority, which is why the first verification test expects a refusal.
Result<Json> send_with(const Json& request, const std::string& ca_info = "") {
  SendOptions options;
  options.ca_info = ca_info;
  CancelFlag cancel;
  return send(request, options, cancel);
}

// With verification left at its default, the self-signed peer is refused as 502 with "could not be
// verified".
TEST(SslVerification, SelfSignedRefusedWhenOn) {
  auto result = send_with(peers::proxy_request("GET", s_server_url("127.0.0.1")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().http_status, 502);
  EXPECT_NE(result.error().detail.find("could not be verified"), std::string::npos) << result.error().detail;
}

TEST(SslVerification, SelfSignedAcceptedWhenOff) {
  Json request = peers::proxy_request("GET", s_server_url("127.0.0.1"));
  request["sslVerification"] = false;
  auto result = send_with(request);
  ASSERT_TRUE(result) << result.error().detail;
  EXPECT_EQ(result->value("statusCode", 0), 200);
  EXPECT_EQ(result->value("actualHttpVersion", ""), "1.0");  // s_server -www answers HTTP/1.0
}

TEST(SslVerification, TrustedCertificateStillNeedsMatchingHostName) {
  auto trusted = send_with(peers::proxy_request("GET", s_server_url("localhost")), tls().cert.cert);
  ASSERT_TRUE(trusted) << trusted.error().detail;
  EXPECT_EQ(trusted->value("statusCode", 0), 200);

  // The certificate names localhost only: the host check fails on its own.
  auto wrong_name = send_with(peers::proxy_request("GET", s_server_url("127.0.0.1")), tls().cert.cert);
  ASSERT_FALSE(wrong_name);
  EXPECT_EQ(wrong_name.error().http_status, 502);
}

// The handle the host's updater fetches with: https only, the peer and its
// name verified, nothing but the given authority trusted when one is given.
TEST(HttpsOnlyEasy, FetchesOnlyFromAVerifiedHttpsPeer) {
  // Each case pairs a URL and authority file with the CURLcode that curl_easy_perform must return.
  struct Case {
    const char* what;
    std::string url;
    std::string ca_file;
    CURLcode expected;
  };
  for (const Case& c : std::vector<Case>{
           {"the trusted peer by its name", s_server_url("localhost"), tls().cert.cert, CURLE_OK},
           {"a peer of no trusted authority", s_server_url("localhost"), "", CURLE_PEER_FAILED_VERIFICATION},
           {"the trusted peer by another name", s_server_url("127.0.0.1"), tls().cert.cert,
            CURLE_PEER_FAILED_VERIFICATION},
           {"plain http", "http://localhost:" + std::to_string(tls().s_server_port) + "/", tls().cert.cert,
            CURLE_UNSUPPORTED_PROTOCOL},
           {"a file", "file:///etc/hostname", tls().cert.cert, CURLE_UNSUPPORTED_PROTOCOL},
       }) {
    auto easy = https_only_easy(c.ca_file);
    ASSERT_TRUE(easy) << c.what << ": " << easy.error();
    CheckedOptions set(easy->get());
    set(CURLOPT_URL, c.url.c_str());
    // A captureless lambda converts to the curl_write_callback pointer. Returning size * count
    // tells libcurl every byte was handled; returning less would abort the transfer.
    const curl_write_callback discard = [](char*, size_t size, size_t count, void*) { return size * count; };
    set(CURLOPT_WRITEFUNCTION, discard);
    set(CURLOPT_TIMEOUT, 10L);
    // refused() holds the message for an option libcurl rejected, so a bad setup fails here and
    // not as a confusing transfer result.
    ASSERT_FALSE(set.refused()) << c.what << ": " << *set.refused();
    EXPECT_EQ(curl_easy_perform(easy->get()), c.expected) << c.what;
  }
}

// An authority path libcurl will not accept must yield an error naming CAINFO, not a handle.
TEST(HttpsOnlyEasy, AnAuthorityFileLibcurlRefusesGivesNoHandle) {
  // libcurl takes no text longer than 8 MB.
  auto easy = https_only_easy(std::string(8'000'001, 'a'));
  ASSERT_FALSE(easy);
  EXPECT_TRUE(easy.error().starts_with("the HTTP client refused the option CAINFO: ")) << easy.error();
}

class Http2 : public ::testing::TestWithParam<const char*> {};

TEST_P(Http2, NegotiatedByAlpnAndReported) {
  Json request = peers::proxy_request("GET", nghttpd_url("/hello.txt"));
  request["httpVersion"] = GetParam();
  request["headers"] = {{"X-Test", "h2"}, {"X-Empty", ""}};
  auto result = send_with(request, tls().cert.cert);
  ASSERT_TRUE(result) << result.error().detail;
  EXPECT_EQ(result->value("statusCode", 0), 200);
  // HTTP/3 is not in this libcurl: HTTP/2 is used and said so.
  EXPECT_EQ(result->value("actualHttpVersion", ""), "2");
  EXPECT_EQ(result->value("statusText", ""), "OK");
  EXPECT_EQ(result->value("body", ""), "hello over h2\n");
  EXPECT_EQ((*result)["headers"].value("content-length", ""), "14");
  // HTTP/2 sends field names in lower case; the answer shows them so.
  const Json sent = (*result)["allRequestHeaders"];
  EXPECT_EQ(sent.value("x-test", ""), "h2") << sent.dump();
  EXPECT_EQ(sent.value("x-empty", "<absent>"), "") << sent.dump();
}

// substr(5, 1) picks the digit after "HTTP/", so "HTTP/2" gives "Http2" and "HTTP/3" gives
// "Http3". Test names may not contain slashes.
INSTANTIATE_TEST_SUITE_P(Versions, Http2, ::testing::Values("HTTP/2", "HTTP/3"), [](const auto& info) {
  return std::string(info.param).substr(5, 1) == "2" ? "Http2" : "Http3";
});

// The download is streamed through the sink and never held whole. The first callback receives the
// content type and disposition, the second each chunk, and returning true lets the transfer
// continue.
TEST(Http2, DownloadStreamsOverHttp2) {
  Json request = peers::proxy_request("GET", nghttpd_url("/big.bin"));
  request["httpVersion"] = "HTTP/2";
  request["maxResponseSizeMb"] = 0;
  request.erase("maxDisplaySizeMb");
  std::string disposition;
  std::size_t total = 0, chunks = 0, largest = 0;
  DownloadSink sink{[&](const std::string&, const std::string& d) { disposition = d; },
                    [&](std::string_view bytes) {
                      total += bytes.size();
                      largest = std::max(largest, bytes.size());
                      ++chunks;
                      return true;
                    }};
  SendOptions options;
  options.ca_info = tls().cert.cert;
  CancelFlag cancel;
  auto result = download(request, sink, options, cancel);
  ASSERT_TRUE(result) << result.error().detail;
  EXPECT_EQ(total, kBigFileBytes);
  EXPECT_GT(chunks, 10u);
  EXPECT_LT(largest, kBigFileBytes / 4);  // pieces as they come, never the whole
  EXPECT_EQ(disposition, "attachment; filename=\"big.bin\"");
}

}  // namespace
}  // namespace quillon::outgoing
