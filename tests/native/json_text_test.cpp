// JSON of any bytes: texts from gauges and files reach the page as valid JSON, whatever their bytes.
#include "json_text.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using workbench::dump;
using workbench::Json;
using workbench::shown_text;

// What the page reads back from the JSON of a text.
std::string read_back(const std::string& bytes) {
    const std::string text = dump(Json{{"title", bytes}});
    return nlohmann::json::parse(text).at("title").get<std::string>();  // throws on malformed JSON
}

TEST(JsonText, BytesThatAreNotUtf8AreShownAsTheCommandLineShowsThem) {
    struct Case {
        std::string bytes, shown;
    };
    const Case cases[] = {
        {"K80 ASI", "K80 ASI"},
        {"", ""},
        {"Temp\xc3\xa9rature", "Temp\xc3\xa9rature"},  // UTF-8 stays
        {"Temp\xe9rature", "Temp\\xE9rature"},         // Latin-1 é
        {"\xff\xfe", "\\xFF\\xFE"},                    // never in UTF-8
        {"\xc0\xaf", "\\xC0\\xAF"},                    // an overlong '/'
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"end\xe2\x82", "end\\xE2\\x82"},              // cut short
        {"\xe2\x82\xac\x80", "\xe2\x82\xac\\x80"},     // a euro sign, then a stray byte
        {"\xf0\x9f\x9b\xa9", "\xf0\x9f\x9b\xa9"},      // four bytes
        {"a\\x41", "a\\x41"},                          // a backslash is kept as it is
        {std::string("nul\0and\ttab\nline\x7f", 17),
         std::string("nul\0and\ttab\nline\x7f", 17)},  // JSON escapes these
    };
    for (const auto& [bytes, shown] : cases) {
        EXPECT_EQ(shown_text(bytes), shown) << bytes;
        EXPECT_EQ(read_back(bytes), shown) << bytes;
    }
}

TEST(JsonText, EveryStringOfAValueIsMadeValidKeysAndNestingIncluded) {
    Json value = {{"gauges", Json::array({Json{{"title", "a\xe9"}}, Json{{"title", "ok"}}})},
                  {"k\xff", Json::array({"\x80", 1.5, nullptr, true})}};
    const Json back = nlohmann::json::parse(dump(value));
    EXPECT_EQ(back["gauges"][0]["title"], "a\\xE9");
    EXPECT_EQ(back["gauges"][1]["title"], "ok");
    EXPECT_EQ(back["k\\xFF"][0], "\\x80");
    EXPECT_EQ(back["k\\xFF"][1], 1.5);
}

TEST(JsonText, AnyBytesMakeValidJson) {
    // Every byte alone, then seeded random texts of bytes of every value and of bytes near UTF-8.
    std::vector<std::string> texts;
    for (int byte = 0; byte < 256; ++byte) texts.emplace_back(1, static_cast<char>(byte));
    std::mt19937 random(15);
    const unsigned char near_utf8[] = {0x41, 0x80, 0xbf, 0xc2, 0xdf, 0xe0,
                                       0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    for (int i = 0; i < 4000; ++i) {
        std::string text(random() % 12, '\0');
        for (char& c : text)
            c = static_cast<char>(i % 2 ? random() % 256 : near_utf8[random() % std::size(near_utf8)]);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        std::string back;
        ASSERT_NO_THROW(back = read_back(text)) << testing::PrintToString(text);
        EXPECT_EQ(back, shown_text(text));
        // Shown text is valid UTF-8, so it is shown as it is.
        EXPECT_EQ(shown_text(back), back);
    }
}

TEST(JsonText, NumbersThatAreNoNumberInJsonAreNull) {
    EXPECT_EQ(dump(Json{{"rate", std::numeric_limits<double>::quiet_NaN()},
                        {"measured", std::numeric_limits<double>::infinity()},
                        {"value", 0.1}}),
              R"({"rate":null,"measured":null,"value":0.1})");
}

}  // namespace
