/*
 * Checks the encoding and header helpers against fixed expected outputs: base64 in both alphabets,
 * percent and form encoding, UTF-8 validation, sanitizing and prefix cutting, JSON escaped-size
 * estimates, data URL parsing, header tokens, joining and parsing, and download file names. Most
 * tests loop over tables of inputs and stream the input into the failure message so the failing
 * case is named. The download-name cases run as a parameterized suite named after each case's name
 * field.
 */
#include <gtest/gtest.h>

#include "codec.hpp"
#include "download_name.hpp"
#include "headers.hpp"

namespace quillon::outgoing {
namespace {

TEST(Base64, RoundTripsBothAlphabetsWithOrWithoutPadding) {
  // The length 9 is given because the literal holds a NUL byte, which would otherwise end the
  // string. Bytes FB FF 00 split into sextets 62, 63, 60, 0, giving "+/8A" in the standard
  // alphabet and "-_8A" in the URL one.
  const std::string bytes("\xFB\xFF\x00\x01hello", 9);
  EXPECT_EQ(base64_encode(bytes), "+/8AAWhlbGxv");
  EXPECT_EQ(base64_url_encode(bytes), "-_8AAWhlbGxv");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_url_encode("ab"), "YWI");
  for (const char* text : {"+/8AAWhlbGxv", "-_8AAWhlbGxv"}) EXPECT_EQ(base64_decode(text), bytes);
  EXPECT_EQ(base64_decode("YWI="), "ab");
  // The decoder accepts missing padding and skips the newline in "YQ\n==". It rejects a lone
  // character, a foreign symbol, spaces, excess padding, data after padding and padding in the
  // middle.
  EXPECT_EQ(base64_decode("YWI"), "ab");
  EXPECT_EQ(base64_decode(""), "");
  EXPECT_EQ(base64_decode("YQ\n=="), "a");
  EXPECT_EQ(base64_decode("YQ=="), "a");
  for (const char* bad : {"Y", "YW!=", "a b c d e", "Y===", "YW=a", "YQ==YQ=="})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

// "~" is kept by percent_encode but becomes %7E in form_encode, where "*" is kept and a space
// turns into "+".
TEST(PercentEncoding, Rfc3986AndFormRules) {
  EXPECT_EQ(percent_encode("a b+c/~é"), "a%20b%2Bc%2F~%C3%A9");
  EXPECT_EQ(form_encode("a b+c/~*"), "a+b%2Bc%2F%7E*");
  // With the flag false, "+" stays literal and the malformed escapes "%zz" and "%4" pass through
  // unchanged.
  EXPECT_EQ(percent_decode("a%20b+c%zz%4", false), "a b+c%zz%4");
  EXPECT_EQ(percent_decode("a+b%2B", true), "a b+");
  // A key without "=" gets an empty value, an empty key is kept, and the empty segment between
  // "&&" yields no pair.
  EXPECT_EQ(form_decode_pairs("a=1&b=x+y&c&=e&&d=%3D"),
            (std::vector<Pair>{{"a", "1"}, {"b", "x y"}, {"c", ""}, {"", "e"}, {"d", "="}}));
}

TEST(Utf8, ValidationAndReplacement) {
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  // The cases are a truncated lead byte, an overlong form, a surrogate, a lead byte above the
  // Unicode range, and a byte that never occurs in UTF-8.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\xFF"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  // The literal is split because "\xFFb" would be read as one hex escape. Each bad byte becomes
  // U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(sanitize_utf8("a\xFF"
                          "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

// Long ASCII runs are checked a word at a time: a sequence is judged the same
// wherever it falls against the word's edges, and at the text's end.
TEST(Utf8, SequencesAreJudgedAtEveryOffsetInARun) {
  struct Sequence {
    std::string bytes;
    bool valid;
  };
  const Sequence sequences[] = {{"\xC3\xA9", true},     {"\xF0\x9F\x98\x80", true}, {"\xFF", false},
                                {"\xC3", false},        {"\xED\xA0\x80", false},    {"\xE2\x82\xAC", true},
                                {"\xF0\x9F\x98", false}};
  // Shifting the sequence by 0 to 19 leading ASCII bytes moves it across word edges. After 0, it
  // sits at the very end, where a truncated sequence has no following bytes.
  for (const auto& [bytes, valid] : sequences) {
    for (std::size_t before = 0; before < 20; ++before) {
      for (std::size_t after : {0, 3, 9}) {
        const std::string text = std::string(before, 'a') + bytes + std::string(after, 'b');
        EXPECT_EQ(is_valid_utf8(text), valid) << "at " << before << ", " << after << " after";
        // The size-only count must match the real sanitized output at every offset.
        EXPECT_EQ(sanitized_utf8_size(text), sanitize_utf8(text).size()) << "at " << before << ", " << after;
      }
    }
  }
}

TEST(JsonEscapedSize, RunsAndEscapesCountAlike) {
  struct Case {
    std::string text;
    std::uint64_t max_escaped;
    std::size_t prefix;
  };
  const std::string long_run(20, 'a');
  // The prefix is the longest one whose escaped size fits the limit. Nine a's plus a quote (2) is
  // 11, so a limit of 10 keeps 9. With a control character (6), the total is 15 > 14, so 9 is
  // kept. "é" counts one per byte but is never split: 9 + 2 fits 11 but not 10.
  const Case cases[] = {{long_run, 13, 13},           {long_run, 40, 20},
                        {"aaaaaaaaa\"bb", 10, 9},                                 // the quote takes two
                        {"aaaaaaaaa\"bb", 11, 10},    {"aaaaaaaaa\x01b", 14, 9},  // a control character six
                        {"aaaaaaaaa\xC3\xA9", 10, 9}, {"aaaaaaaaa\xC3\xA9", 11, 11}};
  for (const auto& c : cases) {
    EXPECT_EQ(json_escaped_prefix_length(c.text, c.max_escaped), c.prefix) << c.text << " in " << c.max_escaped;
  }
  std::uint64_t weights = 0;
  const std::string mixed = long_run + "\"\\\n\x01\xC3\xA9" + long_run + "\x7F";
  for (const char c : mixed) weights += json_escaped_weight(static_cast<unsigned char>(c));
  // The whole-text estimate must equal the sum of per-byte weights, over quotes, backslashes,
  // control characters, multibyte text and DEL.
  EXPECT_EQ(json_least_escaped_size(mixed), weights);
}

TEST(Utf8, PrefixNeverEndsInsideACharacter) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z: 1+2+3+4+1 bytes
  // Indexed by max from 0 to 12. The result is the largest character boundary not above max: max 2
  // falls inside "é" and gives 1, and max 12 clamps to the text's 11 bytes.
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 11};
  for (std::size_t max = 0; max <= text.size() + 1; ++max) {
    EXPECT_EQ(utf8_prefix_length(text, max), expected[max]) << "max " << max;
  }
}

TEST(DataUrl, ReadsTypeAndBytes) {
  auto png = parse_data_url("data:image/png;base64,iVBORw0K");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->media_type, "image/png");
  EXPECT_EQ(png->bytes, "\x89PNG\r\n");
  // Parameters such as charset stay part of media_type.
  auto typed = parse_data_url("data:text/plain;charset=utf-8;base64,aGk=");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->media_type, "text/plain;charset=utf-8");
  auto untyped = parse_data_url("data:;base64,");
  ASSERT_TRUE(untyped);
  EXPECT_EQ(untyped->media_type, "");
  EXPECT_EQ(untyped->bytes, "");
  // The scheme is matched without regard to case. Without ";base64", the data is percent-decoded
  // instead.
  auto plain = parse_data_url("DATA:,a%20b");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->bytes, "a b");
  // A missing comma, invalid base64 or another scheme all fail.
  for (const char* bad : {"", "hello", "data:image/png;base64", "data:x;base64,@@@", "file:///etc/passwd"}) {
    EXPECT_FALSE(parse_data_url(bad)) << bad;
  }
}

TEST(Headers, TokensAndForbiddenCharacters) {
  for (const char* good : {"X-Api-Key", "a", "!#$%&'*+-.^_`|~09"}) EXPECT_TRUE(is_token(good)) << good;
  // The rejected names include empty, a space, a colon, CR LF, non-ASCII, a pseudo-header and
  // parentheses.
  for (const char* bad : {"", "Bad Name", "a:b", "x\r\n", "é", ":authority", "a(b)"})
    EXPECT_FALSE(is_token(bad)) << bad;
  EXPECT_TRUE(has_line_break_or_nul("a\rb"));
  EXPECT_TRUE(has_line_break_or_nul("a\nb"));
  // A string_view with explicit length 3 is used so the NUL is really inside the text.
  EXPECT_TRUE(has_line_break_or_nul(std::string_view("a\0b", 3)));
  // Only CR, LF and NUL are flagged: tab and the obs-text byte 0xE9 pass.
  EXPECT_FALSE(has_line_break_or_nul("tab\tand obs-text \xE9"));
}

TEST(Headers, JoinKeepsFirstSeenOrderAndSpelling) {
  const HeaderList received{{"Set-Cookie", "a=1"}, {"Content-Type", "text/plain"}, {"set-cookie", "b=2"}, {"X", ""}};
  // Names are merged without regard to case and joined with ", ", keeping the first spelling and
  // position; an empty value still appears.
  const Json joined = join_headers(received);
  EXPECT_EQ(joined.dump(), R"({"Set-Cookie":"a=1, b=2","Content-Type":"text/plain","X":""})");

  HeaderList list{{"A", "1"}, {"b", "2"}, {"B", "3"}, {"C", "4"}};
  // "b" matches case-insensitively. It keeps its slot but takes the new spelling, and the later
  // "B" is removed, leaving 3 entries.
  set_header(list, "B", "new");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].name, "B");
  EXPECT_EQ(list[1].value, "new");
  EXPECT_EQ(list[2].name, "C");
}

TEST(Headers, SentBlockIsParsedWithoutRequestLine) {
  // The request line is skipped. Each header splits at its first colon, so "A: b: c" keeps "b: c",
  // and an empty value survives.
  const auto headers = parse_header_block("POST /x HTTP/1.1\r\nHost: h:1\r\nX-Empty:\r\nA: b: c\r\n\r\n");
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0].name, "Host");
  EXPECT_EQ(headers[0].value, "h:1");
  EXPECT_EQ(headers[1].value, "");
  EXPECT_EQ(headers[2].value, "b: c");
}

struct NameCase {
  const char* name;
  const char* disposition;
  const char* url;
  const char* expected_name;
  const char* expected_header;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DownloadNames : public ::testing::TestWithParam<NameCase> {};

// The name prefers filename* over filename. It drops directory parts for both slash kinds, turns
// control and reserved characters into "_", and prefixes device names. With no disposition it
// falls back to the URL's last path segment, percent-decoded, or "response" when nothing usable
// remains. The header always says attachment, even for inline input.
TEST_P(DownloadNames, CleanedAndPlainFirst) {
  const auto& c = GetParam();
  const std::string name = download_file_name(c.disposition, c.url);
  EXPECT_EQ(name, c.expected_name);
  EXPECT_EQ(attachment_disposition(name), c.expected_header);
}

// Per these cases, the quoted header form replaces non-ASCII bytes and the apostrophe with "_";
// for example, é (two bytes) becomes one "_". filename* is added in the UTF-8 case. The final
// lambda names each instance after its case, which gtest requires to be alphanumeric or
// underscore.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadNames,
    ::testing::Values(NameCase{"QuotedWithSpace", R"(attachment; filename="report 2024.pdf")", "http://h/x",
                               "report 2024.pdf", R"(attachment; filename="report 2024.pdf")"},
                      NameCase{"Unquoted", "attachment; filename=plain.txt; size=3", "http://h/x", "plain.txt",
                               R"(attachment; filename="plain.txt")"},
                      NameCase{"QuotedSemicolon", R"(inline; filename="a;b.txt")", "http://h/x", "a_b.txt",
                               R"(attachment; filename="a_b.txt")"},
                      NameCase{"ExtendedUtf8",
                               R"(attachment; filename="fallback.txt"; filename*=UTF-8''r%C3%A9sum%C3%A9.txt)",
                               "http://h/x", "r\xC3\xA9sum\xC3\xA9.txt",
                               "attachment; filename=\"r_sum_.txt\"; filename*=UTF-8''r%C3%A9sum%C3%A9.txt"},
                      NameCase{"PathTraversal", R"(attachment; filename="../../etc/passwd")", "http://h/x", "passwd",
                               R"(attachment; filename="passwd")"},
                      NameCase{"WindowsPath", R"(attachment; filename="C:\\temp\\evil.exe")", "http://h/x", "evil.exe",
                               R"(attachment; filename="evil.exe")"},
                      NameCase{"ControlAndReserved", "attachment; filename=\"a\x01<b>|c?.txt\"", "http://h/x",
                               "a__b__c_.txt", R"(attachment; filename="a__b__c_.txt")"},
                      NameCase{"Apostrophe", R"(attachment; filename="John's.txt")", "http://h/x", "John's.txt",
                               R"(attachment; filename="John_s.txt")"},
                      NameCase{"DeviceName", R"(attachment; filename="CON.txt")", "http://h/x", "_CON.txt",
                               R"(attachment; filename="_CON.txt")"},
                      NameCase{"FromUrl", "", "http://h/files/data%20set.csv?x=1", "data set.csv",
                               R"(attachment; filename="data set.csv")"},
                      NameCase{"OnlyDots", R"(attachment; filename="...")", "http://h/dir/", "response",
                               R"(attachment; filename="response")"},
                      NameCase{"NoPath", "", "http://h", "response", R"(attachment; filename="response")"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::outgoing
