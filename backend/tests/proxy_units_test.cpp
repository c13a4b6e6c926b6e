// The history record of a send, built without a socket: what is taken from
// the request as received, from the answer, and from a failure.
#include <gtest/gtest.h>

#include "api/json_input.hpp"
#include "api/proxy_history.hpp"
#include "net/limits.hpp"

namespace quillon::api {
namespace {

using quillon::outgoing::Json;

// The front end's request for a send. Its typed headers are deliberately out of alphabetical
// order, and its Authorization value differs from the one the answer reports as sent. This lets a
// check tell which source filled each field.
Json received() {
  return Json::parse(R"({"method":"PUT","url":"https://api.example/items/1?x=1",
    "headers":{"X-Zeta":"z","Authorization":"typed","X-Alpha":"a"},"body":"{\"n\":1}","bodyType":"raw-json",
    "auth":{"type":"basic","username":"u","password":"p"},"requestId":"r-9","httpVersion":"HTTP/1.1",
    "timeoutMs":0,"maxResponseSizeMb":0,"maxDisplaySizeMb":1,"sslVerification":true,"sendNoCacheHeader":true})");
}

// history_of_answer takes the identity, method, URL, headers, auth and body of the record from the
// request. It takes status, response headers, body, duration, size and timestamp from the answer.
// The answer's allRequestHeaders are not what gets stored as the request headers.
TEST(ProxyHistoryRecord, AnswerKeepsTheRequestAsReceivedAndTheResponse) {
  Json answer = Json::parse(R"({"statusCode":201,"statusText":"Created","headers":{"Z-Last":"1","A-First":"2"},
    "durationMs":12,"sizeBytes":4,"timestamp":"2024-05-01T10:00:00.000Z",
    "body":"done","allRequestHeaders":{"Authorization":"Basic dTpw","Cache-Control":"no-cache"}})");
  Json request = received();
  auto e = history_of_answer(request, answer);
  EXPECT_EQ(e.request_id, "r-9");
  EXPECT_EQ(e.method, "PUT");
  EXPECT_EQ(e.url, "https://api.example/items/1?x=1");
  // The typed headers in their order, not the wire's.
  EXPECT_EQ(e.request_headers_json, R"({"X-Zeta":"z","Authorization":"typed","X-Alpha":"a"})");
  EXPECT_EQ(Json::parse(e.request_auth_json)["type"], "basic");
  EXPECT_EQ(e.request_body, R"({"n":1})");
  EXPECT_EQ(e.request_body_type, "raw-json");
  EXPECT_EQ(e.status_code, 201);
  EXPECT_EQ(e.status_text, "Created");
  // The answer's header order is kept, Z-Last before A-First, rather than sorted.
  EXPECT_EQ(e.response_headers_json, R"({"Z-Last":"1","A-First":"2"})");
  EXPECT_EQ(e.response_body, "done");
  EXPECT_EQ(e.duration_ms, 12);
  EXPECT_EQ(e.size_bytes, 4);
  EXPECT_EQ(e.timestamp, "2024-05-01T10:00:00.000Z");
}

// With a failure there is no answer to read. The Error's code, title and detail, plus the duration
// and timestamp passed in, stand in for one.
TEST(ProxyHistoryRecord, FailureReadsAsAResponseWithTheDetailAsBody) {
  Json request = received();
  // Dropping requestId and body shows that absent fields become an empty optional and an empty
  // string rather than a refusal.
  request.erase("requestId");
  request.erase("body");
  auto e = history_of_failure(request, quillon::outgoing::Error{504, "Request timed out", "No answer within 300 ms."},
                              301, "2024-05-01T10:00:00.000Z");
  EXPECT_FALSE(e.request_id);
  EXPECT_EQ(e.request_body, "");
  EXPECT_EQ(e.status_code, 504);
  // The status text comes from the code, 504 giving "Gateway Timeout". The Error's own title,
  // "Request timed out", is not used.
  EXPECT_EQ(e.status_text, "Gateway Timeout");
  EXPECT_EQ(e.response_headers_json, "{}");
  EXPECT_EQ(e.response_body, "No answer within 300 ms.");
  EXPECT_EQ(e.duration_ms, 301);
  EXPECT_EQ(e.size_bytes, 0);
  // The timestamp argument fills response_timestamp. A failure has headers "{}" and size 0 because
  // nothing came back.
  EXPECT_EQ(e.response_timestamp, "2024-05-01T10:00:00.000Z");
}

// Each field has the wrong JSON type: a number for method, null for url, an array for headers, a
// string for auth. Each falls back to a default instead of failing. An empty object as the answer
// leaves status_code at 0.
TEST(ProxyHistoryRecord, FieldsOfTheWrongTypeFallBack) {
  Json request = Json::parse(R"({"method":5,"url":null,"headers":["x"],"auth":"basic","requestId":""})");
  Json answer = Json::object();
  auto e = history_of_answer(request, answer);
  // An empty requestId counts as no id at all.
  EXPECT_FALSE(e.request_id);
  EXPECT_EQ(e.method, "GET");
  EXPECT_EQ(e.url, "");
  EXPECT_EQ(e.request_headers_json, "{}");
  EXPECT_EQ(e.request_auth_json, store::kNoAuthJson);
  EXPECT_EQ(e.status_code, 0);
}

// The request reader builds the same document as the library's own parser:
// members in their order, the last of a repeated name, arrays and nesting.
TEST(RequestJson, ReadsAsTheLibraryParses) {
  // The text covers a repeated name "k", the largest unsigned 64-bit number, a negative and a
  // fractional number, an escape in a string, and empty and nested containers.
  const std::string text = R"({"z":1,"a":[true,null,{"k":"v","k":"w"},[1.5,-2,18446744073709551615]],
    "body":"line\nnext","m":{"n":{"o":[]}},"e":{},"last":"x"})";
  auto read = parse_json(text);
  ASSERT_TRUE(read);
  // Comparing the serialized text compares the whole document at once. That includes which of the
  // two "k" values survived.
  EXPECT_EQ(read->dump(), Json::parse(text).dump());
  // A document cut off inside an array is refused.
  EXPECT_FALSE(parse_json(R"({"a":[1,})"));
  // The depth bound is exact: kMaxJsonDepth nested arrays are accepted and one more is refused.
  EXPECT_FALSE(parse_json(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')));
  EXPECT_TRUE(parse_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
}

// A long body read apart gives what the general reader gives, a refusal
// included: {LEFT}"body":"<64 KiB of x>{INSIDE}"{RIGHT} in each case.
struct LongTextCase {
  // Used by the name generator below to label each instantiated case.
  const char* name;
  std::string inside;  // as written in the JSON text, just before the closing quote
  // The defaults put the long body between two ordinary members of a request object. Cases that
  // replace left or right move it, repeat it, nest it or break what surrounds it.
  std::string left = "{\"method\":\"POST\",";
  std::string right = ",\"url\":\"u\"}";
};
std::ostream& operator<<(std::ostream& out, const LongTextCase& c) { return out << c.name; }

class LongText : public ::testing::TestWithParam<LongTextCase> {};

TEST_P(LongText, ReadsAsTheGeneralReader) {
  const auto& c = GetParam();
  // 70000 characters are more than the 64 KiB the long-text reading is meant for.
  const std::string text = c.left + "\"body\":\"" + std::string(70000, 'x') + c.inside + "\"" + c.right;
  auto general = parse_json(text);
  auto apart = parse_json_with_long_text(text, "body");
  // On a mismatch, the message prints the error of whichever reader refused.
  ASSERT_EQ(general.has_value(), apart.has_value()) << (general ? apart.error().detail : general.error().detail);
  if (general) {
    EXPECT_EQ(apart->dump(), general->dump());
  } else {
    // A refusal must carry the same detail text, not merely fail too.
    EXPECT_EQ(apart.error().detail, general.error().detail);
  }
}

// The escape and UTF-8 cases test decoding inside the long string. The cases from Overlong through
// CutSequence are malformed UTF-8. Repeated and RepeatedAfter place a second "body" before or
// after the long one, so the last one must win either way. EscapedNameAfter writes a later name
// with an escape. Nested puts a "body" inside an inner object. Spaced hides brackets and quotes
// inside strings between whitespace. The last five break the surroundings and must be refused
// alike.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongText,
    ::testing::Values(
        LongTextCase{"Plain", ""}, LongTextCase{"Escapes", R"(\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac)"},
        LongTextCase{"SurrogatePair", R"(\ud83d\ude00)"}, LongTextCase{"LoneHigh", R"(\ud83d)"},
        LongTextCase{"LoneHighThenText", R"(\ud83dab)"}, LongTextCase{"LoneLow", R"(\ude00)"},
        LongTextCase{"BadHex", R"(\u00g1)"}, LongTextCase{"BadEscape", R"(\x)"}, LongTextCase{"RawControl", "\x01"},
        LongTextCase{"RawDelete", "\x7f"}, LongTextCase{"Utf8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        LongTextCase{"Overlong", "\xc0\x80"}, LongTextCase{"EncodedSurrogate", "\xed\xa0\x80"},
        LongTextCase{"PastMax", "\xf4\x90\x80\x80"}, LongTextCase{"CutSequence", "\xe2\x82"},
        LongTextCase{"Repeated", "", "{\"body\":\"short\",", ",\"url\":\"u\"}"},
        LongTextCase{"RepeatedAfter", "", "{", ",\"body\":\"later\"}"},
        LongTextCase{"EscapedNameAfter", "", "{", ",\"b\\u006fdy\":\"later\"}"},
        LongTextCase{"Nested", "", "{\"outer\":{", "},\"body\":\"top\"}"}, LongTextCase{"Only", "", "{", "}"},
        LongTextCase{"Spaced", "", " {\n \"a\" : [ \"]\\\"}\" , {\"b\":\"}\"} ] ,\n ", " \n, \"c\" : null } "},
        LongTextCase{"BrokenAfter", "", "{", ",}"}, LongTextCase{"TrailingGarbage", "", "{", "}x"},
        LongTextCase{"Unclosed", "", "{", ",\"a\":[1,2"}, LongTextCase{"NotAnObjectAround", "", "[{", "}]"},
        LongTextCase{"MissingColonBefore", "", "{\"a\" 1,", "}"}),
    [](const auto& info) { return std::string(info.param.name); });

// The long body's reader finds runs a word at a time: each piece read at
// every offset from a word's start, so an escape, a surrogate pair or a UTF-8
// sequence straddles the edge of a word, at the string's start and its end.
struct DecoderCase {
  // Used by the name generator to label each case.
  const char* name;
  std::string piece;  // as written in the JSON text
};
std::ostream& operator<<(std::ostream& out, const DecoderCase& c) { return out << c.name; }

class LongTextDecoder : public ::testing::TestWithParam<DecoderCase> {};

// Leads of 0 to 16 characters shift the piece through every alignment for any word of up to 16
// bytes. Each shift is tried twice: with the piece just after the opening quote, and with it just
// before the closing quote after 70000 filler characters.
TEST_P(LongTextDecoder, ReadsAsTheGeneralReaderAcrossWordEdges) {
  const std::string filler(70000, 'x');
  for (std::size_t offset = 0; offset < 17; ++offset) {
    const std::string lead(offset, 'a');
    for (const std::string& inside : {lead + GetParam().piece + filler, filler + lead + GetParam().piece}) {
      const std::string text = R"({"method":"POST","body":")" + inside + R"(","url":"u"})";
      auto general = parse_json(text);
      auto apart = parse_json_with_long_text(text, "body");
      // Only acceptance and the resulting document are compared here, not the refusal's detail
      // text.
      ASSERT_EQ(general.has_value(), apart.has_value()) << "at offset " << offset;
      if (general) {
        ASSERT_EQ(apart->dump(), general->dump()) << "at offset " << offset;
      }
    }
  }
}

// BackslashAtEnd leaves a backslash right before the closing quote or before the filler. The two
// readers must still agree on whether the text is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongTextDecoder,
    ::testing::Values(DecoderCase{"EscapedQuote", R"(\")"}, DecoderCase{"EscapedBackslashThenQuote", R"(\\\")"},
                      DecoderCase{"EscapedBackslashes", R"(\\\\\\\\)"}, DecoderCase{"ShortEscapes", R"(\n\t\/\b)"},
                      DecoderCase{"UnicodeEscape", R"(\u00e9\u20AC)"},
                      DecoderCase{"SurrogatePair", R"(\ud83d\ude00\uD83D\uDE00)"},
                      DecoderCase{"LoneHigh", R"(\ud83d\u0041)"}, DecoderCase{"LowFirst", R"(\ude00\ud83d)"},
                      DecoderCase{"Utf8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
                      DecoderCase{"StrayContinuation", "\x80"}, DecoderCase{"CutBeforeQuote", "\xf0\x9f\x98"},
                      DecoderCase{"RawNewline", "\n"}, DecoderCase{"BackslashAtEnd", "\\"}),
    [](const auto& info) { return std::string(info.param.name); });

// A 1 MiB body of every kind of piece reads as the general reader reads it.
TEST(LongTextDecoder, AMebibyteOfMixedTextReadsAsTheGeneralReader) {
  std::string inside;
  const std::string pieces[] = {"plain text ",   R"(\"quoted\" )",   R"(\\ )",   R"(\u00e9 )",
                                "\xe2\x82\xac ", R"(\ud83d\ude00 )", R"(\n\r\t)"};
  // Pieces are added in turn until the string reaches at least 1 << 20 = 1048576 bytes. The last
  // piece may run past that.
  for (std::size_t k = 0; inside.size() < (1u << 20); ++k) inside += pieces[k % std::size(pieces)];
  const std::string text = R"({"body":")" + inside + R"(","url":"u"})";
  auto general = parse_json(text);
  auto apart = parse_json_with_long_text(text, "body");
  ASSERT_TRUE(general);
  ASSERT_TRUE(apart);
  // Only the body string is compared; the url member just follows it.
  EXPECT_EQ(apart->at("body").get<std::string>(), general->at("body").get<std::string>());
}

// Paths are matched exactly: "/api/proxy/send/x" gets the general bound of 10, not the 100 of its
// prefix. largest_body_limit is the greatest bound anywhere, here 100.
TEST(BodyLimits, NamedPathsGetTheirOwnBoundOthersTheGeneral) {
  net::Limits limits;
  limits.max_body_bytes = 10;
  limits.larger_bodies = {{"/api/proxy/send", 100}};
  EXPECT_EQ(limits.body_limit_for("/api/proxy/send"), 100u);
  EXPECT_EQ(limits.body_limit_for("/api/proxy/send/x"), 10u);
  EXPECT_EQ(limits.body_limit_for("/api/collections"), 10u);
  EXPECT_EQ(limits.largest_body_limit(), 100u);
}

}  // namespace
}  // namespace quillon::api
