// The hand-written JSON output: every text must come out as valid JSON that
// reads back as the same text (or with U+FFFD where the bytes were not UTF-8).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

#include "api/json_writer.hpp"
#include "quillon/text.hpp"

namespace quillon::api {
namespace {

struct Escape {
  const char* name;
  std::string input;
  std::string written;  // the JSON text, quotes included
};

class JsonText : public ::testing::TestWithParam<Escape> {};

TEST_P(JsonText, IsEscapedAndReadsBack) {
  std::string out;
  JsonWriter(out).text(GetParam().input);
  EXPECT_EQ(out, GetParam().written);
  // Whatever was written, a strict reader accepts it.
  auto read = nlohmann::json::parse(out);
  ASSERT_TRUE(read.is_string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonText,
    ::testing::Values(Escape{"Plain", "abc {{x}}", R"("abc {{x}}")"},
                      Escape{"QuoteAndBackslash", R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
                      Escape{"JsonInJson", R"([{"key":"a"}])", R"("[{\"key\":\"a\"}]")"},
                      Escape{"NamedControls", "a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
                      Escape{"OtherControls", std::string("\x01\x1f\0z", 4), R"("\u0001\u001f\u0000z")"},
                      Escape{"TwoByte", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
                      Escape{"ThreeByte", "\xE2\x82\xAC 5", "\"\xE2\x82\xAC 5\""},
                      Escape{"FourByte", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
                      Escape{"LoneContinuation", "a\x80z", "\"a\xEF\xBF\xBDz\""},
                      Escape{"OverlongSlash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
                      Escape{"Surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
                      Escape{"CutAtTheEnd", "ok\xE2\x82", "\"ok\xEF\xBF\xBD\xEF\xBF\xBD\""},
                      Escape{"BeyondUnicode", "\xF5\x80\x80\x80",
                             "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Plain runs are copied a word at a time: whatever needs escaping is found
// wherever it falls in the run.
TEST(JsonWriter, EscapesAnywhereInALongRun) {
  const std::pair<std::string, std::string> specials[] = {{"\"", "\\\""},
                                                          {"\\", "\\\\"},
                                                          {"\n", "\\n"},
                                                          {std::string(1, '\0'), "\\u0000"},
                                                          {"\x1f", "\\u001f"},
                                                          {"\x7f", "\x7f"},
                                                          {"\xC3\xA9", "\xC3\xA9"},
                                                          {"\xFF", "\xEF\xBF\xBD"}};
  for (const auto& [raw, escaped] : specials) {
    for (std::size_t before = 0; before < 20; ++before) {
      std::string out;
      JsonWriter(out).text(std::string(before, 'a') + raw + std::string(11, 'b'));
      EXPECT_EQ(out, "\"" + std::string(before, 'a') + escaped + std::string(11, 'b') + "\"") << "at " << before;
    }
  }
}

// Each byte decided alone or with what follows it: every pair of bytes, before
// a plain byte, a trail byte and the end, reads back as the bytes sanitized.
TEST(JsonWriter, EveryPairOfBytesReadsBackAsTheBytesSanitized) {
  for (const std::string after : {"z", "\x80\x80", ""}) {
    for (unsigned a = 0; a < 256; ++a) {
      for (unsigned b = 0; b < 256; ++b) {
        const std::string input = std::string{static_cast<char>(a), static_cast<char>(b)} + after;
        std::string out;
        JsonWriter(out).text(input);
        const auto read = nlohmann::json::parse(out, nullptr, false);
        ASSERT_TRUE(read.is_string()) << a << " " << b;
        ASSERT_EQ(read.get<std::string>(), text::sanitize_utf8(input)) << a << " " << b << " " << after.size();
      }
    }
  }
}

// The display cut counts a body by the weight of each byte; the writer must take
// exactly that room for every ASCII byte, so the cut and the answer agree.
TEST(JsonWriter, TakesTheWeightTheDisplayCutCounts) {
  for (unsigned c = 0; c < 0x80; ++c) {
    std::string out;
    JsonWriter(out).text(std::string(1, static_cast<char>(c)));
    EXPECT_EQ(out.size() - 2, text::json_escaped_weight(static_cast<unsigned char>(c))) << "byte " << c;
  }
}

TEST(JsonWriter, NestsWithCommasInPlace) {
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  w.begin_object().key("a").integer(-5).key("b").boolean(true).key("c").null().key("d").begin_array().end_array();
  w.end_object();
  w.text_or_null(std::nullopt).text_or_null("x").raw(R"({"r":1})");
  w.end_array();
  EXPECT_EQ(out, R"([{"a":-5,"b":true,"c":null,"d":[]},null,"x",{"r":1}])");
  EXPECT_TRUE(nlohmann::json::accept(out));
}

// A parsed value comes out as the library's own dump writes it, byte for byte:
// the answers and the history rows were written by dump() and must not change.
TEST(JsonWriter, WritesAParsedValueAsTheLibraryDumps) {
  using Json = nlohmann::ordered_json;
  const std::vector<Json> cases = {
      Json::object(),
      Json::array(),
      Json::parse(R"({"statusCode":200,"statusText":"OK","body":"","durationMs":-3,"bodyTruncated":false})"),
      Json::parse(R"({"z":1,"a":{"nested":[1,"two",null,true,{"deep":[]}]},"m":[]})"),
      Json::parse(R"({"quote\"and\\slash":"tab\tnew\nline\u0001\u001f\u007f","é€😀":"é€😀"})"),
      Json{{"sizeBytes", std::uint64_t{18446744073709551615ull}}, {"small", std::int64_t{-9223372036854775807ll}}},
      Json{{"float", 0.1}, {"whole", 2.0}},
      Json{{"bad", std::string("a\xff"
                               "b\xe2\x82")},
           {"ok", "c"}},
      Json{{std::string("name\xc3"), "value"}},
      Json{{"outer", {{std::string("\xf0\x9f"), 1}}}, {"after", 2}},
  };
  for (const Json& value : cases) {
    std::string out;
    JsonWriter(out).value(value);
    EXPECT_EQ(out, value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  // Inside what the writer writes by hand, with commas in their places.
  std::string out;
  JsonWriter w(out);
  w.begin_object().key("a").value(Json::parse(R"({"b":[1,2]})")).key("c").value(Json("d")).end_object();
  EXPECT_EQ(out, R"({"a":{"b":[1,2]},"c":"d"})");
}

}  // namespace
}  // namespace quillon::api
