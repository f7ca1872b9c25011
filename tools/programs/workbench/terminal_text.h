// What the server writes on the terminal. Much of it came from files: titles, module names and lines of the
// panel configuration, and what the worker and its gauges wrote. It is escaped as gaugeview escapes it
// (control characters and bytes outside UTF-8 as \xNN), so that no byte of a file can move the cursor or
// colour the terminal, and a line longer than a terminal's is cut with an ellipsis.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace workbench {

// Characters of a line on the terminal, ellipsis included.
inline constexpr std::size_t TERMINAL_LINE_LENGTH = 240;

// One line of text (a line end in it is escaped too), escaped and cut to `length` characters.
std::string terminal_line(std::string_view text, std::size_t length = TERMINAL_LINE_LENGTH);

// Writes each line of `text` as terminal_line makes it, and flushes.
void say(std::ostream& out, std::string_view text);

}  // namespace workbench
