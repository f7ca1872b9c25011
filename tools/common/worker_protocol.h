// The lines the workbench's server and `gaugeview worker` speak: the server starts the worker as a child
// and writes commands to its standard input, one a line; the worker answers each with record lines on its
// standard output and ends every answer with a line "done". Both programs include this header, so the
// words, the field counts and the way a field is written are said once.
//
// Fields are separated by tabs. At start, before any command, the worker writes:
//
//   window ID TITLE                                  a window of the panel
//   gauge I LINE WINDOW X Y W H BW BH MODULE TITLE   a placed gauge: its line of the configuration, its place
//                                                    and size on the panel, and the size of its background,
//                                                    in whose pixels clicks are given
//   sizemm I MM                                      gauge I's default width, size_x_mm of its header
//   palette MODULE TITLE MM W H                      with --palette, first: every gauge of every module in
//                                                    the gauges folder, with its default width and its
//                                                    background's pixels
//   error LINE TEXT                                  a line of the configuration that cannot be used
//   var NAME VALUE I                                 a named variable gauge I registered
//   token ID I                                       gauge I reads host variable ID
//
// The commands, and what their answers hold besides the records of a step:
//
//   update              tick N: the tick counter after it stepped
//   click I X Y         a left click at a pixel of gauge I's background; tick N (the tick it came after;
//                       it shows from the next update on), clicked 0|1 (whether a handler ran) and
//                       repeats 0|1 (whether the area asks for its handler again while the button is held)
//   hover I X Y         hover CURSOR HELP ROW: what the host shows there (ROW -1: no clickable area)
//   set TOKEN VALUE     a host variable: any number, nan and inf as number_text writes them; the tick
//                       counter (1) a whole one that its 32 bits hold (set_value_problem)
//   var NAME VALUE      a named variable
//   light day|night     the panel's light
//   shown I             shown LINE for each thing gauge I shows that a scenario's expect line can state
//                       (LINE is that expect line without its first word), e.g. "value 4 = 90"
//   quit                kills the gauges and ends the worker
//
// The records of a step: token ID I (gauge I read host variable ID for the first time), key I EVENT VALUE
// (a key event sent), sound I PATH (a click sound played), stopped I TEXT (gauge I broke the host's rules and
// no longer runs), and picture I W H BYTES (gauge I looks different), followed by BYTES bytes of RGBA
// pixels, top row first, right after the line end. A command that cannot be carried out is answered
// "fail TEXT".
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace worker_protocol {

// Each kind of line with the way it is written: its first word, then one word for each field.
#define WORKER_COMMANDS(X)      \
    X(update, "update")         \
    X(click, "click GAUGE X Y") \
    X(hover, "hover GAUGE X Y") \
    X(set, "set TOKEN VALUE")   \
    X(var, "var NAME VALUE")    \
    X(light, "light day|night") \
    X(shown, "shown GAUGE")     \
    X(quit, "quit")

#define WORKER_RECORDS(X)                                      \
    X(window, "window ID TITLE")                               \
    X(gauge, "gauge I LINE WINDOW X Y W H BW BH MODULE TITLE") \
    X(sizemm, "sizemm I MM")                                   \
    X(palette, "palette MODULE TITLE MM W H")                  \
    X(error, "error LINE TEXT")                                \
    X(var, "var NAME VALUE I")                                 \
    X(token, "token ID I")                                     \
    X(tick, "tick N")                                          \
    X(clicked, "clicked 0|1")                                  \
    X(repeats, "repeats 0|1")                                  \
    X(shown, "shown LINE")                                     \
    X(hover, "hover CURSOR HELP ROW")                          \
    X(key, "key I EVENT VALUE")                                \
    X(sound, "sound I PATH")                                   \
    X(stopped, "stopped I TEXT")                               \
    X(picture, "picture I W H BYTES")                          \
    X(fail, "fail TEXT")                                       \
    X(done, "done")

#define WORKER_PROTOCOL_NAME(name, usage) name,
enum class Command { WORKER_COMMANDS(WORKER_PROTOCOL_NAME) };
enum class Record { WORKER_RECORDS(WORKER_PROTOCOL_NAME) };
#undef WORKER_PROTOCOL_NAME

// How a kind of line is written: its first word and its words in full ("click GAUGE X Y").
struct Form {
    std::string_view name;
    std::string_view usage;
    // The fields after the first word.
    constexpr std::size_t fields() const {
        std::size_t count = 0;
        for (char c : usage) count += c == ' ';
        return count;
    }
};

#define WORKER_PROTOCOL_FORM(name, usage) Form{#name, usage},
inline constexpr Form COMMAND_FORMS[] = {WORKER_COMMANDS(WORKER_PROTOCOL_FORM)};
inline constexpr Form RECORD_FORMS[] = {WORKER_RECORDS(WORKER_PROTOCOL_FORM)};
#undef WORKER_PROTOCOL_FORM

constexpr const Form& form(Command kind) {
    return COMMAND_FORMS[static_cast<std::size_t>(kind)];
}
constexpr const Form& form(Record kind) {
    return RECORD_FORMS[static_cast<std::size_t>(kind)];
}

static_assert(form(Command::quit).name == "quit" && form(Record::done).name == "done");
static_assert(form(Record::gauge).fields() == 11 && form(Command::click).fields() == 3);

// A line that is no command or record of this protocol; the text says what was wrong with it.
class ProtocolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The text as one field: a tab or a line end in it would end the field or the line, so each becomes a
// space.
inline std::string field_text(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

// A number as a field: integers in decimal, reals in the shortest form that reads back to the same value.
template <class Number>
std::string number_text(Number value) {
    static_assert(std::is_arithmetic_v<Number>);
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

// A field read as a number: the whole field and nothing else, or nothing.
template <class Number>
std::optional<Number> number(std::string_view text) {
    static_assert(std::is_arithmetic_v<Number>);
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The host's tick counter, host variable 1: a count of 32 bits that steps by one at every update.
inline constexpr std::int32_t TICK_TOKEN = 1;
inline constexpr double MAX_TICK = 4294967295.0;

// What is wrong with setting host variable `token` to `value`, or an empty text: host variables are
// numbered from 1 and hold any double, not-a-number and the infinities included (a panel builder checks
// what a gauge makes of them); the tick counter holds a whole number from 0 to MAX_TICK, since the host
// counts it in an integer. The server checks a page's setting with it and the worker every `set` line, so
// that no tick that a conversion to an integer cannot take reaches either.
inline std::string set_value_problem(std::int32_t token, double value) {
    if (token <= 0) return "host variables are numbered from 1";
    if (token == TICK_TOKEN && !(value >= 0 && value <= MAX_TICK && value == std::floor(value)))
        return "the tick counter takes a whole number from 0 to " + number_text(MAX_TICK);
    return {};
}

// The fields of a line, split at its tabs; a line without tabs is one field.
inline std::vector<std::string> split_fields(std::string_view line) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const auto tab = line.find('\t', start);
        fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// A line read: its kind and its fields after the first word, as many as the kind has.
template <class Kind>
struct Message {
    Kind kind;
    std::vector<std::string> fields;
};

// Reads a command line (Kind Command) or a record line (Kind Record). An unknown first word or a wrong number
// of fields is a ProtocolError: "unknown command \"jump\"", "expected click GAUGE X Y".
template <class Kind>
Message<Kind> parse(std::string_view line) {
    static_assert(std::is_same_v<Kind, Command> || std::is_same_v<Kind, Record>);
    constexpr const char* noun = std::is_same_v<Kind, Command> ? "command" : "record";
    std::vector<std::string> fields = split_fields(line);
    const std::string word = fields.front();
    fields.erase(fields.begin());
    const std::span<const Form> forms = std::is_same_v<Kind, Command> ? std::span<const Form>(COMMAND_FORMS)
                                                                      : std::span<const Form>(RECORD_FORMS);
    for (std::size_t kind = 0; kind < forms.size(); ++kind) {
        if (forms[kind].name != word) continue;
        if (fields.size() != forms[kind].fields())
            throw ProtocolError("expected " + std::string(forms[kind].usage));
        return {static_cast<Kind>(kind), std::move(fields)};
    }
    throw ProtocolError(std::string("unknown ") + noun + " \"" + field_text(word) + "\"");
}

// A command or record line of the kind given, without its line end: the kind's word and the fields, each text
// made one field and each number written as number_text writes it. The compiler holds the count of fields to
// the kind's form: line<Command::click>(gauge, x, y).
template <auto kind, class... Fields>
std::string line(const Fields&... fields) {
    static_assert(sizeof...(Fields) == form(kind).fields(), "the fields do not match the kind's form");
    std::string out(form(kind).name);
    [[maybe_unused]] const auto append = [&out](const auto& value) {
        out += '\t';
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, bool>)
            out += value ? '1' : '0';
        else if constexpr (std::is_arithmetic_v<Value>)
            out += number_text(value);
        else
            out += field_text(value);
    };
    (append(fields), ...);
    return out;
}

}  // namespace worker_protocol
