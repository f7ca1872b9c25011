// What the server writes on the terminal from files: escaped as gaugeview escapes it, and cut to a line.
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using workbench::terminal_line;

// terminal_line turns control bytes, DEL, bytes that are not UTF-8, and C1 controls written in
// UTF-8 into \xHH with upper-case hex, and keeps valid UTF-8. It counts length in characters: a
// longer text keeps length - 1 characters and an ellipsis, so 11 a's at 10 become 9 a's and "…".
TEST(TerminalText, BytesFromFilesAreEscapedAndLongLinesCutWithAnEllipsis) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t length;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text", "gauge00=airspeed!K80 ASI", 240, "gauge00=airspeed!K80 ASI"},
        {"a colour sequence", "\x1b[31mred\x1b[0m", 240, "\\x1B[31mred\\x1B[0m"},
        {"a bell, a tab, a line end and DEL", "a\x07\tb\nc\x7f", 240, "a\\x07\\x09b\\x0Ac\\x7F"},
        {"bytes outside UTF-8", "Temp\xe9rature", 240, "Temp\\xE9rature"},
        {"a C1 control as UTF-8",
         "a\xc2\x9b"
         "31m",
         240, "a\\xC2\\x9B31m"},
        {"UTF-8 kept", "−60 °C", 240, "−60 °C"},
        {"exactly as long as a line", std::string(10, 'a'), 10, std::string(10, 'a')},
        {"a character longer", std::string(11, 'a'), 10, std::string(9, 'a') + "…"},
        {"characters, not bytes, counted", "°°°°°°°°°°°°", 10, "°°°°°°°°°…"},
        {"5000 characters", std::string(5000, 'x'), 240, std::string(239, 'x') + "…"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_line(c.text, c.length), c.shown) << c.what;
}

TEST(TerminalText, EachLineOfAMessageIsSaidOnItsOwn) {
    std::ostringstream out;
    // Each line is escaped and cut on its own, and the line breaks are kept. The third line's
    // escape becomes the 7 characters \x1B[2J, which count toward the 240, so 232 y's and the
    // ellipsis follow (7 + 232 + 1 = 240).
    workbench::say(out, "The gauges' worker stopped.\nIts last words:\n\x1b[2J" + std::string(300, 'y'));
    EXPECT_EQ(out.str(),
              "The gauges' worker stopped.\nIts last words:\n\\x1B[2J" + std::string(232, 'y') + "…\n");
}

}  // namespace
