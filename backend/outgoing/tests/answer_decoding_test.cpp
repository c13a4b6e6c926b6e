// What the answer makes of the target's bytes: content codings decoded,
// declared charsets converted, and malformed replies reported as target faults.
#include <gtest/gtest.h>

#include "codec.hpp"
#include "peers.hpp"

namespace quillon::outgoing {
namespace {

const peers::Peer& httpbin() {
  static const peers::Peer peer = peers::start_python_peer("httpbin_peer.py");
  return peer;
}

Result<Json> send_to(const Json& request) {
  CancelFlag cancel;
  return send(request, SendOptions{}, cancel);
}

struct CodingCase {
  const char* path;
  const char* flag;  // httpbin's marker in the decoded echo
  const char* coding;
};

class Compressed : public ::testing::TestWithParam<CodingCase> {};

TEST_P(Compressed, AdvertisedAndDecodedWithoutTheUserAsking) {
  const CodingCase& c = GetParam();
  auto answer = send_to(peers::proxy_request("GET", httpbin().base() + c.path));
  ASSERT_TRUE(answer) << answer.error().detail;
  const std::string advertised = (*answer)["allRequestHeaders"].value("Accept-Encoding", "");
  EXPECT_NE(advertised.find(c.coding), std::string::npos) << advertised;
  const Json echo = Json::parse((*answer)["body"].get<std::string>());
  EXPECT_TRUE(echo.value(c.flag, false));
  EXPECT_EQ((*answer)["sizeBytes"], (*answer)["body"].get<std::string>().size());
}

INSTANTIATE_TEST_SUITE_P(Codings, Compressed,
                         ::testing::Values(CodingCase{"/gzip", "gzipped", "gzip"},
                                           CodingCase{"/deflate", "deflated", "deflate"},
                                           CodingCase{"/brotli", "brotli", "br"}),
                         [](const auto& info) { return std::string(info.param.flag); });

TEST(Compressed, UsersOwnAcceptEncodingGoesOutAlone) {
  Json request = peers::proxy_request("GET", httpbin().base() + "/headers");
  request["headers"] = {{"Accept-Encoding", "identity"}};
  auto answer = send_to(request);
  ASSERT_TRUE(answer);
  const Json echo = Json::parse((*answer)["body"].get<std::string>());
  EXPECT_EQ(echo["headers"].value("Accept-Encoding", ""), "identity");
}

// 8 MiB of zeros in a few KB of gzip: the limits see the decoded size.
TEST(Compressed, DecodedSizeCountsAgainstTheLimits) {
  const auto bomb = peers::start_python_peer("raw_peer.py", {"bomb", std::to_string(8 << 20)});
  Json request = peers::proxy_request("GET", bomb.base() + "/");
  request["maxResponseSizeMb"] = 1;
  auto refused = send_to(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().http_status, 502);
  EXPECT_NE(refused.error().detail.find("maximum response size of 1 MB"), std::string::npos);

  request["maxResponseSizeMb"] = 0;
  request["maxDisplaySizeMb"] = 1;
  auto shown = send_to(request);
  ASSERT_TRUE(shown) << shown.error().detail;
  EXPECT_EQ((*shown)["sizeBytes"], 8 << 20);
  EXPECT_TRUE((*shown)["bodyTruncated"].get<bool>());
  // Each zero is written \u0000: the display limit counts the answer's bytes.
  const std::string body = (*shown)["body"].get<std::string>();
  EXPECT_EQ(body.size(), (1u << 20) / 6);
  EXPECT_EQ(body.find_first_not_of('\0'), std::string::npos);
  EXPECT_LE(Json(body).dump().size(), (1u << 20) + 2);
}

struct DisplayCase {
  const char* name;
  std::string text;
  std::uint64_t limit;
  std::size_t shown;  // bytes of the text shown
};

class DisplayLimit : public ::testing::TestWithParam<DisplayCase> {};

// The cut ends on a character and keeps the escaped size within the limit.
TEST_P(DisplayLimit, CountsTheEscapedSize) {
  const DisplayCase& c = GetParam();
  EXPECT_EQ(json_escaped_prefix_length(c.text, c.limit), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, DisplayLimit,
                         ::testing::Values(DisplayCase{"PlainFitsWhole", "abc", 3, 3},
                                           DisplayCase{"PlainCut", "abcdef", 4, 4},
                                           DisplayCase{"NulIsSix", std::string("a\0b", 3), 6, 1},
                                           DisplayCase{"NulFitsAtSeven", std::string("a\0b", 3), 7, 2},
                                           DisplayCase{"QuoteAndNewlineAreTwo", "\"\n\\x", 6, 3},
                                           DisplayCase{"CharacterNotSplit", "a\xe2\x82\xac", 3, 1},
                                           DisplayCase{"CharacterWhole", "a\xe2\x82\xac", 4, 4},
                                           DisplayCase{"InvalidByteIsReplacement",
                                                       "\xff"
                                                       "a",
                                                       3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sends sharing a budget: one that would pass it alongside another answer is
// refused and gives back what it held; one alone may use its own limits.
TEST(AnswerBudget, BoundsAnswersHeldAtOnce) {
  const auto target = peers::start_python_peer("raw_peer.py", {"stream", std::to_string(2 << 20)});
  AnswerBudget budget(3 << 20);
  SendOptions options;
  options.answer_budget = &budget;
  Json request = peers::proxy_request("GET", target.base() + "/");
  const auto send_with = [&] {
    CancelFlag cancel;
    BudgetShare share(&budget);
    auto answer = send(request, options, cancel, share);
    if (answer) {
      EXPECT_GE(budget.in_use(), 2u << 20);  // held until the answer is written
    }
    return answer;
  };

  auto alone = send_with();
  ASSERT_TRUE(alone) << alone.error().detail;
  EXPECT_EQ((*alone)["body"].get<std::string>().size(), 2u << 20);
  EXPECT_EQ(budget.in_use(), 0u);

  BudgetShare other(&budget);
  ASSERT_TRUE(other.cover(2 << 20));
  auto refused = send_with();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().http_status, 503);
  EXPECT_EQ(refused.error().detail, kAnswerBudgetText);
  EXPECT_EQ(budget.in_use(), 2u << 20);

  other.release();
  {
    BudgetShare big(&budget);
    ASSERT_TRUE(big.cover(8 << 20)) << "a share alone is never refused";
    BudgetShare small(&budget);
    EXPECT_FALSE(small.cover(1));
  }
  EXPECT_EQ(budget.in_use(), 0u);
}

// A body that is no text is held once: the answer carries the received bytes
// themselves, its text and Base64 made from them only as it is written. The
// share holds the bytes alone until then, so room for them is enough.
TEST(AnswerBudget, HoldsOnlyTheReceivedBytesOfABodyThatIsNoText) {
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::uint64_t kBytes = 2 * kMiB;
  const auto target = peers::start_python_peer("raw_peer.py", {"binary", std::to_string(kBytes)});
  AnswerBudget budget(64 * kMiB);
  SendOptions options;
  options.answer_budget = &budget;
  const Json request = peers::proxy_request("GET", target.base() + "/");
  CancelFlag cancel;
  {
    BudgetShare share(&budget);
    auto alone = send(request, options, cancel, share);
    ASSERT_TRUE(alone) << alone.error().detail;
    EXPECT_TRUE((*alone)["body"].is_null()) << "its text is its bytes read as UTF-8";
    ASSERT_TRUE((*alone)["bodyBytes"].is_string());
    EXPECT_EQ((*alone)["bodyBytes"].get_ref<const std::string&>().size(), kBytes);
    EXPECT_FALSE(alone->contains("bodyBase64"));
    EXPECT_EQ(budget.in_use(), kBytes);
  }
  EXPECT_EQ(budget.in_use(), 0u);

  BudgetShare other(&budget);
  ASSERT_TRUE(other.cover(64 * kMiB - kBytes));
  BudgetShare share(&budget);
  auto answered = send(request, options, cancel, share);
  ASSERT_TRUE(answered) << answered.error().detail;
  EXPECT_EQ((*answered)["bodyBytes"].get_ref<const std::string&>().size(), kBytes);
}

struct CharsetCase {
  const char* reply;
  const char* body;   // as UTF-8 in the answer; none: the bytes read as UTF-8
  const char* bytes;  // what bodyBytes holds; none for a body that is text in its charset
};

class Charsets : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Charsets, DeclaredCharsetOfTextBecomesUtf8) {
  const CharsetCase& c = GetParam();
  const auto peer = peers::start_python_peer("raw_peer.py", {"reply", c.reply});
  auto answer = send_to(peers::proxy_request("GET", peer.base() + "/"));
  ASSERT_TRUE(answer) << answer.error().detail;
  if (c.body) {
    EXPECT_EQ((*answer)["body"], c.body);
  } else {
    EXPECT_TRUE((*answer)["body"].is_null());
  }
  EXPECT_EQ((*answer)["sizeBytes"], 4 + (std::string_view(c.reply) == "cp1252-json" ? 4 : 0));
  if (!c.bytes) {
    EXPECT_FALSE(answer->contains("bodyBytes"));
    return;
  }
  ASSERT_TRUE((*answer)["bodyBytes"].is_string());
  EXPECT_EQ((*answer)["bodyBytes"], std::string(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Replies, Charsets,
                         ::testing::Values(CharsetCase{"latin1", "caf\xc3\xa9", nullptr},
                                           CharsetCase{"cp1252-json", "\"\xe2\x82\xac caf\xc3\xa9\"", nullptr},
                                           // not text, or a charset iconv lacks: the exact bytes alone
                                           CharsetCase{"latin1-binary", nullptr, "caf\xe9"},
                                           CharsetCase{"unknown-charset", nullptr, "caf\xe9"},
                                           // text of its charset that is no text there: that text
                                           // (invalid sequences replaced), the exact bytes beside it
                                           CharsetCase{"sjis-broken", "a\xef\xbf\xbd b", "a\x81 b"}),
                         [](const auto& info) {
                           std::string name = info.param.reply;
                           std::erase(name, '-');
                           return name;
                         });

TEST(Charsets, DownloadKeepsTheExactBytes) {
  const auto peer = peers::start_python_peer("raw_peer.py", {"reply", "latin1"});
  std::string received;
  DownloadSink sink{nullptr, [&](std::string_view bytes) {
                      received.append(bytes);
                      return true;
                    }};
  CancelFlag cancel;
  auto result = download(peers::proxy_request("GET", peer.base() + "/"), sink, SendOptions{}, cancel);
  ASSERT_TRUE(result) << result.error().detail;
  EXPECT_EQ(received, "caf\xe9");
}

// The exact bytes come with a body that is whole; a cut one is fetched again
// by the download, so its cut bytes would be of no use.
TEST(Charsets, BytesOfABodyThatIsNoTextComeOnlyWhenItIsWhole) {
  const auto peer = peers::start_python_peer("raw_peer.py", {"reply", "mixed-text"});
  Json request = peers::proxy_request("GET", peer.base() + "/");
  std::string sent;
  DownloadSink sink{nullptr, [&](std::string_view bytes) {
                      sent.append(bytes);
                      return true;
                    }};
  CancelFlag cancel;
  ASSERT_TRUE(download(request, sink, SendOptions{}, cancel));

  auto whole = send_to(request);
  ASSERT_TRUE(whole) << whole.error().detail;
  EXPECT_FALSE((*whole)["bodyTruncated"].get<bool>());
  EXPECT_TRUE((*whole)["body"].is_null());
  EXPECT_EQ((*whole)["bodyBytes"], sent);

  request["maxResponseSizeMb"] = 0;
  request["maxDisplaySizeMb"] = 0.1;
  auto cut = send_to(request);
  ASSERT_TRUE(cut) << cut.error().detail;
  EXPECT_TRUE((*cut)["bodyTruncated"].get<bool>());
  EXPECT_TRUE(is_valid_utf8((*cut)["body"].get<std::string>()));
  EXPECT_FALSE(cut->contains("bodyBytes"));
}

struct FaultCase {
  const char* reply;
  const char* detail_part;
};

class UpstreamFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UpstreamFaults, AreTargetFailuresSayingWhatWasWrong) {
  const auto peer = peers::start_python_peer("raw_peer.py", {"reply", GetParam().reply});
  auto answer = send_to(peers::proxy_request("GET", peer.base() + "/"));
  ASSERT_FALSE(answer) << answer->dump().substr(0, 200);
  EXPECT_EQ(answer.error().http_status, 502) << answer.error().detail;
  EXPECT_NE(answer.error().detail.find(GetParam().detail_part), std::string::npos) << answer.error().detail;
  EXPECT_EQ(answer.error().detail.find("redirect"), std::string::npos) << answer.error().detail;
}

INSTANTIATE_TEST_SUITE_P(Replies, UpstreamFaults,
                         ::testing::Values(FaultCase{"bad-status", "not a valid HTTP response"},
                                           FaultCase{"absurd-status", "not a valid HTTP response"},
                                           FaultCase{"http09", "not a valid HTTP response"},
                                           FaultCase{"cr-in-header-name", "sent a malformed header"},
                                           FaultCase{"huge-header", "header"}),
                         [](const auto& info) {
                           std::string name = info.param.reply;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace quillon::outgoing
