// What the tester does to a panel, one event at a time, and the text form that replays it: one event a line,
// so that a failing sequence can be kept in a file, read, shortened and run again from the command line.
//
//   binary so|gau                     which build of the modules the panel loads (first line of a file)
//   token 61 120.5                    the host variable now reads this value (nan, inf, -inf, or 0x and the
//                                     64 bits of the double for any value that has no shorter exact form)
//   var asi1_on -1                    the panel sets a named variable
//   install "K80 ASI"                 the host installs a gauge (also initialize, update, draw, query, kill)
//   generate "K80 ASI" 4294967295     generate with this phase
//   render "K80 ASI" night            draw and paint the picture, by day or at night
//   service "dme1" 99 7               a version-700 service callback with a code and a data word
//   click "K80 ASI" 40 260 0x20000000 [null]
//                                     a mouse event at a pixel with these flags; null: the handler gets no
//                                     point
//   sound load 0                      what FSSound's load (or play) answers from now on
//
// Lines starting with '#' are comments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

enum class Binary { shared_object, gau };
std::string binary_text(Binary binary);  // "so" or "gau"

enum class EventKind {
    token,
    named_var,
    install,
    initialize,
    update,
    generate,
    draw,
    render,
    query,
    kill,
    service,
    click,
    sound_load,
    sound_play,
};

struct Event {
    EventKind kind = EventKind::update;
    std::string gauge;        // the gauge's title, for the events aimed at one
    std::string name;         // named_var: its name
    std::int32_t token = 0;   // token: the host variable's number
    double value = 0.0;       // token: its value
    std::int64_t number = 0;  // named_var: the value; generate: the phase; service: the code;
                              // sound_*: the result
    std::uint32_t data = 0;   // service: the data word
    std::int32_t x = 0;       // click: the pixel
    std::int32_t y = 0;
    std::uint32_t flags = 0;  // click: the flag word
    bool null_point = false;  // click: the handler is called with a null point
    bool night = false;       // render: at night
};

// The event as one line, and back. parse_event throws std::invalid_argument naming what is wrong.
std::string to_text(const Event& event);
Event parse_event(std::string_view line);

// A value as to_text writes it: the shortest text that reads back as the very same double, bits and all.
std::string value_text(double value);
double parse_value(std::string_view text);

// A sequence of events against one build of the modules.
struct Sequence {
    Binary binary = Binary::shared_object;
    std::vector<Event> events;
};

std::string to_text(const Sequence& sequence);
// Reads the text form; throws std::invalid_argument naming the line that is wrong.
Sequence parse_sequence(std::string_view text);

}  // namespace fuzz
