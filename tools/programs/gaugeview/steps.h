// What gaugeview does to a gauge between install and kill, from the command line or a scenario file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "expectation.h"

namespace gaugeview {

// A command line or scenario that cannot be understood; the text says what was expected.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Step {
    enum class Kind { set_token, set_var, click, update, light, snapshot, expect };
    Kind kind;
    std::int32_t token = 0;     // set_token
    double value = 0;           // set_token
    std::string name;           // set_var: the named variable; snapshot: the picture's name
    std::int32_t number = 0;    // set_var: the value
    std::int32_t x = 0, y = 0;  // click: a pixel of the background
    std::int64_t count = 0;     // update: how many cycles
    bool night = false;         // light: the panel's light from now on
    Expectation expectation{};  // expect: what the host should see now
    std::string where;          // "FILE:LINE: " for scenario steps, empty for the command line
};

// The parts of a step, each from its text form; they throw a UsageError that names the form expected.
Step parse_set(std::string_view text);  // TOKEN=VALUE, e.g. 350=0.1
Step parse_var(std::string_view text);  // NAME=INTEGER, e.g. oat_on=1
// X,Y, e.g. 70,270; `what` names the step in messages ("click", "hover").
Step parse_click(std::string_view text, std::string_view what = "click");
std::int64_t parse_count(std::string_view text, std::string_view what);  // a whole number, 0 or more
Expectation parse_expect(std::string_view text);  // what follows "expect", see expectation.h

// A scenario: one command a line (set, var, click, update [N], light day|night, snapshot NAME, expect ...),
// '#' outside a quoted text starts a comment.
// `source` names the file in messages. Throws a UsageError "FILE:LINE: ..." at the first bad line.
std::vector<Step> parse_scenario(std::string_view text, const std::string& source);

}  // namespace gaugeview
