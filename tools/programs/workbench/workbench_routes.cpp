/*
 * Turns a page's request into an answer by matching its method and path against a fixed table of
 * routes, then, for a GET that matches none, by the path's form: a picture, a window's background,
 * or a click sound. Each route reads its parameters through helpers that throw BadRequest on a
 * missing, malformed or out-of-range value, so the Workbench is asked only once every parameter
 * has passed. answer() turns a BadRequest into 400 and any other exception into 500. A Workbench
 * refusal becomes 409, an edit carries the status the Workbench gave, and every JSON answer goes
 * out with Cache-Control: no-store.
 */
#include "workbench_routes.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "json_text.h"
#include "tools/common/panel_document.h"
#include "tools/common/worker_protocol.h"

namespace workbench {
namespace {

// Gauges and pixels a click or hover may name: far beyond any panel.
constexpr int MAX_GAUGES = 100000;
// 65536: pixel_param takes -65536 to 65536, so a click or hover may land left of or above a
// gauge's origin.
constexpr int MAX_PIXEL = 1 << 16;
// Updates one step of the clock may ask for: ten minutes at the highest rate.
constexpr std::int64_t MAX_STEPS = 60000;

// A type of its own, so that answer() can tell a request's own mistakes (400, with what() as the
// error text) from any other exception (500).
class BadRequest : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A missing parameter is a 400 before the Workbench is asked anything. The reference points into
// request.params, so it lives only as long as the request.
const std::string& param(const Request& request, const char* name) {
    const std::string* value = request.param(name);
    if (value == nullptr) throw BadRequest(std::string("missing parameter \"") + name + "\"");
    return *value;
}

// For parameters where an empty value means something, such as a course that is empty to end a
// course or a title that is empty for a module's only gauge; absent and empty are treated alike.
std::string param_or_empty(const Request& request, const char* name) {
    const std::string* value = request.param(name);
    return value != nullptr ? *value : std::string();
}

// A whole number from `low` to `high`, or a BadRequest that says which the parameter is not.
template <class Whole = int>
Whole whole_param(const Request& request, const char* name, Whole low, Whole high) {
    // Reads into a long long whatever Whole is, then checks the range. On result_out_of_range
    // from_chars still moves `end` past the digits, so a too-long number is told as out of range,
    // not as "not a whole number".
    const std::string& text = param(request, name);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Any trailing text fails the `end` test: "12a" and "1.5" are "not a whole number". from_chars
    // takes no leading '+' or space, so "+5" and " 5" fail here too.
    if (text.empty() || (error != std::errc() && error != std::errc::result_out_of_range) ||
        end != text.data() + text.size())
        throw BadRequest(std::string("parameter \"") + name + "\" is not a whole number");
    // Example: gauge=100001 reads as a number but lies above MAX_GAUGES, so the answer is 400
    // "parameter "gauge" must lie between 0 and 100000".
    if (error == std::errc::result_out_of_range || value < low || value > high)
        throw BadRequest(std::string("parameter \"") + name + "\" must lie between " + std::to_string(low) +
                         " and " + std::to_string(high));
    // The value lies between low and high, both of type Whole, so the cast keeps it unchanged.
    return static_cast<Whole>(value);
}

// The parameter read as a double, the whole text and nothing else, or a BadRequest; `beyond` says whether
// it was written as a number beyond the range of a double, too large or too small to be anything but
// infinity or zero. Infinity is only ever asked for by name ("inf", "infinity"). Said here rather than left
// to the C++ library, since not every library that builds this says it.
double read_real(const Request& request, const char* name, bool& beyond) {
    const std::string& text = param(request, name);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || (error != std::errc() && error != std::errc::result_out_of_range) ||
        end != text.data() + text.size())
        throw BadRequest(std::string("parameter \"") + name + "\" is not a number");
    // The text before any exponent. It tells "0e999", a true zero, from "1e-400", which
    // underflowed to zero: only the second has a digit 1 to 9 before the "e".
    const std::string digits = text.substr(0, text.find_first_of("eE"));
    // Three tests for one case, however the library reports it: an out-of-range error; an infinity
    // from text with no 'i' in it (such as "1e400"); or a zero from a nonzero mantissa (such as
    // "1e-400"). "inf" and "nan" pass, since they are asked for by name.
    beyond = error == std::errc::result_out_of_range ||
             (std::isinf(value) && text.find_first_of("iI") == std::string::npos) ||
             (value == 0 && digits.find_first_of("123456789") != std::string::npos);
    return value;
}

// A number, written as decimal or as nan, inf or infinity (in any case, with a sign or none); or a
// BadRequest. A number beyond the range of a double is refused: infinity is asked for by name.
double any_real_param(const Request& request, const char* name) {
    // Used for a host variable's value, where nan and infinity are let through and left to
    // set_value_problem to judge.
    bool beyond = false;
    const double value = read_real(request, name, beyond);
    if (beyond) throw BadRequest(std::string("parameter \"") + name + "\" lies beyond the range of a double");
    return value;
}

// A finite number, or a BadRequest.
double real_param(const Request& request, const char* name) {
    // Used for the rate, where only a finite number can lie between its bounds.
    bool beyond = false;
    const double value = read_real(request, name, beyond);
    if (beyond || !std::isfinite(value))
        throw BadRequest(std::string("parameter \"") + name + "\" is not a finite number");
    return value;
}

// The body is shared rather than copied into the answer. no-store keeps the browser from answering
// a later request for the same path out of its cache.
Answer json(std::string text, int status = 200) {
    return {.status = status,
            .content_type = "application/json",
            .body = std::make_shared<const std::string>(std::move(text)),
            .headers = {{"Cache-Control", "no-store"}}};
}

Answer json(Json value, int status = 200) {
    return json(dump(std::move(value)), status);
}

Answer ok() {
    return json(Json{{"ok", true}});
}

Answer not_found() {
    return error_answer(404, "nothing is served at this path");
}

// A control's answer: what the Workbench refused, 409, or {"ok": true}.
Answer refused_or_ok(const std::string& refused) {
    return refused.empty() ? ok() : error_answer(409, refused);
}

// An edit's answer: the status the Workbench gave, and the state's version after it.
Answer edited(const EditAnswer& edit, const char* done = "ok") {
    if (edit.status != 200) return error_answer(edit.status, edit.error);
    return json(Json{{done, true}, {"version", edit.version}});
}

// A PNG kept by the workbench, sent as it is.
Answer png(std::shared_ptr<const std::string> bytes, const char* cache) {
    return {.status = 200,
            .content_type = "image/png",
            .body = std::move(bytes),
            .headers = {{"Cache-Control", cache}}};
}

// The number after `prefix` in the path, of 1 to `most_digits` digits and nothing else, as its digits.
std::optional<std::string> numbered(const std::string& path, std::string_view prefix,
                                    std::size_t most_digits) {
    // Example with most_digits 6: "/picture/12" gives "12"; "/picture/", "/picture/-1" and
    // "/picture/1234567" give nothing. At most 6 digits keeps std::stoi in picture() within an
    // int.
    if (!path.starts_with(prefix)) return std::nullopt;
    const std::string digits = path.substr(prefix.size());
    if (digits.empty() || digits.size() > most_digits ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return digits;
}

// 0 to MAX_GAUGES; whether such a gauge exists is left to the Workbench.
int gauge_param(const Request& request) {
    return whole_param(request, "gauge", 0, MAX_GAUGES);
}
int pixel_param(const Request& request, const char* name) {
    return whole_param(request, name, -MAX_PIXEL, MAX_PIXEL);
}

// The routes that read the panel.

Answer state(Workbench& bench, const Request&) {
    return json(bench.state_json());
}

Answer hover(Workbench& bench, const Request& request) {
    // Function arguments are evaluated in an unspecified order in C++, so when several of gauge, x
    // and y are missing, which one the 400 names is not fixed.
    const HoverAnswer shown =
        bench.hover(gauge_param(request), pixel_param(request, "x"), pixel_param(request, "y"));
    if (!shown.error.empty()) return error_answer(409, shown.error);
    return json(Json{{"cursor", shown.cursor}, {"helpId", shown.help_id}, {"row", shown.row}});
}

Answer shown(Workbench& bench, const Request& request) {
    std::string why;
    const auto lines = bench.shown(gauge_param(request), why);
    if (!why.empty()) return error_answer(409, why);
    return json(Json{{"shown", lines}});
}

// An empty scenario means none has been recorded. Content-Disposition has the browser save the
// text as "recorded.scenario" instead of showing it.
Answer recorded_scenario(Workbench& bench, const Request&) {
    std::string scenario = bench.recorded_scenario();
    if (scenario.empty()) return error_answer(404, "no session has been recorded");
    return {.status = 200,
            .content_type = "text/plain; charset=utf-8",
            .body = std::make_shared<const std::string>(std::move(scenario)),
            .headers = {{"Cache-Control", "no-store"},
                        {"Content-Disposition", "attachment; filename=\"recorded.scenario\""}}};
}

Answer picture(Workbench& bench, const std::string& number) {
    // The path held 1 to 6 digits, so stoi reads it without overflow.
    const auto picture = bench.picture(std::stoi(number));
    if (!picture) return not_found();
    Answer answer = png(picture->png, "no-store");
    answer.headers.emplace_back("X-Picture-Version", std::to_string(picture->version));
    return answer;
}

// `window` is the path's 1 to 8 digits, passed on as text; the Workbench gives null for a window
// without a background.
Answer background(Workbench& bench, const std::string& window) {
    auto bytes = bench.background(window);
    if (!bytes) return not_found();
    return png(std::move(bytes), "no-cache");
}

// The click sounds the gauges played, and nothing else from the disk.
Answer sound(Workbench& bench, const std::string& path) {
    // Only a sound a gauge played maps to a file, so any other GET path ends here as 404 and
    // nothing else on the disk can be named.
    const auto file = bench.sound_file(path);
    if (!file) return not_found();
    // Asked after sound_file, so a file that was found once but has since gone or grown too large
    // is refused with its reason.
    if (const std::string gone = bench.sound_gone(path); !gone.empty()) return error_answer(404, gone);
    std::error_code failed;
    // The size is taken now and sent as file_size; the body stays null and the transport sends the
    // file's bytes.
    const auto size = std::filesystem::file_size(*file, failed);
    if (failed) return error_answer(404, "the click sound cannot be read: " + failed.message());
    const std::string extension = file->extension().string();
    return {
        .status = 200,
        .content_type = extension == ".wav" || extension == ".WAV" ? "audio/wav" : "application/octet-stream",
        .headers = {{"Cache-Control", "no-cache"}},
        .file = *file,
        .file_size = size};
}

// The controls.

Answer click(Workbench& bench, const Request& request) {
    const ClickAnswer clicked =
        bench.click(gauge_param(request), pixel_param(request, "x"), pixel_param(request, "y"));
    if (!clicked.error.empty()) return error_answer(409, clicked.error);
    return json(Json{{"handled", clicked.handled}, {"tick", clicked.tick}});
}

Answer press(Workbench& bench, const Request& request) {
    const ClickAnswer pressed =
        bench.press(gauge_param(request), pixel_param(request, "x"), pixel_param(request, "y"));
    if (!pressed.error.empty()) return error_answer(409, pressed.error);
    return json(Json{{"handled", pressed.handled}, {"repeats", pressed.repeats}, {"tick", pressed.tick}});
}

Answer release(Workbench& bench, const Request&) {
    bench.release();
    return ok();
}

Answer token(Workbench& bench, const Request& request) {
    // Host variable ids start at 1. worker_protocol's own check runs before the Workbench is
    // asked, and its reason becomes a 400, not a 409.
    const auto id = whole_param<std::int32_t>(request, "id", 1, std::numeric_limits<std::int32_t>::max());
    const double value = any_real_param(request, "value");
    if (std::string wrong = worker_protocol::set_value_problem(id, value); !wrong.empty())
        throw BadRequest(wrong);
    return refused_or_ok(bench.set_token(id, value));
}

Answer var(Workbench& bench, const Request& request) {
    const std::string& name = param(request, "name");
    const auto value = whole_param<std::int32_t>(request, "value", std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max());
    return refused_or_ok(bench.set_var(name, value));
}

Answer light(Workbench& bench, const Request& request) {
    const std::string& light = param(request, "value");
    // Only the exact lowercase texts "day" and "night" pass.
    if (light != "day" && light != "night") throw BadRequest("the light is day or night");
    return refused_or_ok(bench.set_light(light == "night"));
}

Answer rate(Workbench& bench, const Request& request) {
    const double rate = real_param(request, "value");
    // real_param has already refused anything that is not finite, so only the bounds are left to
    // test.
    if (!(rate >= MIN_RATE && rate <= MAX_RATE))
        throw BadRequest("the rate must lie between " + worker_protocol::number_text(MIN_RATE) + " and " +
                         worker_protocol::number_text(MAX_RATE) + " updates a second");
    return refused_or_ok(bench.set_rate(rate));
}

Answer restart(Workbench& bench, const Request&) {
    return refused_or_ok(bench.restart_worker());
}

// Flying the panel: the clock, courses, saved states and recorded sessions.

Answer clock(Workbench& bench, const Request& request) {
    const std::string& action = param(request, "action");
    // count is read only for "step", from 1 to MAX_STEPS; any other action, known or not, is
    // passed on with count 0, and bench.clock judges it.
    const std::int64_t count =
        action == "step" ? whole_param<std::int64_t>(request, "count", 1, MAX_STEPS) : 0;
    return refused_or_ok(bench.clock(action, count));
}

Answer profile(Workbench& bench, const Request& request) {
    const auto id = whole_param<std::int32_t>(request, "id", 1, std::numeric_limits<std::int32_t>::max());
    // No course parameter, or an empty one, ends the variable's course.
    return refused_or_ok(bench.follow(id, param_or_empty(request, "course")));
}

Answer save_state(Workbench& bench, const Request& request) {
    return refused_or_ok(bench.save_state(param(request, "name")));
}

Answer delete_state(Workbench& bench, const Request& request) {
    return refused_or_ok(bench.delete_state(param(request, "name")));
}

Answer recall_state(Workbench& bench, const Request& request) {
    std::string note;
    // On success the note tells which of the state's values were left out or set to their
    // defaults.
    if (std::string refused = bench.recall_state(param(request, "name"), note); !refused.empty())
        return error_answer(409, refused);
    return json(Json{{"ok", true}, {"note", note}});
}

Answer recording(Workbench& bench, const Request& request) {
    return refused_or_ok(bench.record(param(request, "action")));
}

// Editing the working copy of the configuration, and saving it.

Answer edit(Workbench& bench, const Request& request) {
    // Members of a braced initializer are evaluated in the order written, so the first bad
    // parameter in that order is the one the 400 names. Width and height start at 1; x and y may
    // be negative.
    constexpr int most = panel_file::MAX_PANEL_PIXELS;
    const std::string& op = param(request, "op");
    if (op == "place")
        return edited(bench.place({.gauge = gauge_param(request),
                                   .x = whole_param(request, "x", -most, most),
                                   .y = whole_param(request, "y", -most, most),
                                   .width = whole_param(request, "width", 1, most),
                                   .height = whole_param(request, "height", 1, most)}));
    if (op == "add")
        return edited(bench.add({.window = param(request, "window"),
                                 .module = param(request, "module"),
                                 .title = param_or_empty(request, "title"),
                                 .x = whole_param(request, "x", -most, most),
                                 .y = whole_param(request, "y", -most, most)}));
    if (op == "remove") return edited(bench.remove(gauge_param(request)));
    // Any other op, and a missing one (thrown by param() above), is a 400.
    throw BadRequest("op is place, add or remove");
}

Answer undo(Workbench& bench, const Request&) {
    return edited(bench.undo());
}
Answer redo(Workbench& bench, const Request&) {
    return edited(bench.redo());
}
Answer save(Workbench& bench, const Request&) {
    return edited(bench.save(), "saved");
}
Answer load_from_disk(Workbench& bench, const Request&) {
    return edited(bench.load_from_disk());
}

// The table is searched in order, and the first entry whose method and path both match answers the
// request.
struct Route {
    std::string_view method;
    std::string_view path;
    Answer (*answer)(Workbench&, const Request&);
};

// Every route of a fixed path; the pictures, the backgrounds and the sounds are found by their paths' form.
constexpr Route routes[] = {
    {"GET", "/state", state},
    {"GET", "/hover", hover},
    {"GET", "/shown", shown},
    {"GET", "/recording.scenario", recorded_scenario},
    {"POST", "/click", click},
    {"POST", "/press", press},
    {"POST", "/release", release},
    {"POST", "/token", token},
    {"POST", "/var", var},
    {"POST", "/light", light},
    {"POST", "/rate", rate},
    {"POST", "/restart", restart},
    {"POST", "/clock", clock},
    {"POST", "/profile", profile},
    {"POST", "/states/save", save_state},
    {"POST", "/states/delete", delete_state},
    {"POST", "/states/recall", recall_state},
    {"POST", "/recording", recording},
    {"POST", "/edit", edit},
    {"POST", "/undo", undo},
    {"POST", "/redo", redo},
    {"POST", "/save", save},
    {"POST", "/load-from-disk", load_from_disk},
};

}  // namespace

// A linear search that stops at the first match, so a name given twice counts with its first
// value.
const std::string* Request::param(std::string_view name) const {
    for (const auto& [given, value] : params)
        if (given == name) return &value;
    return nullptr;
}

// Empty for a file answer, whose body is null.
std::string_view Answer::text() const {
    return body ? std::string_view(*body) : std::string_view();
}

const std::string* Answer::header(std::string_view name) const {
    for (const auto& [given, value] : headers)
        if (given == name) return &value;
    return nullptr;
}

Answer error_answer(int status, const std::string& why) {
    return json(Json{{"error", why}}, status);
}

Answer answer(Workbench& bench, const Request& request) {
    // HEAD is answered as GET, so it meets the same routes and the same answers.
    const std::string_view method = request.method == "HEAD" ? "GET" : std::string_view(request.method);
    try {
        // Paths are compared whole: "/state/" or "/state?x" matches nothing here.
        for (const Route& route : routes)
            if (route.method == method && route.path == request.path) return route.answer(bench, request);
        // As the server answers a method it has no route for at all.
        if (method != "GET") return error_answer(404, "404 Not Found");
        if (const auto number = numbered(request.path, "/picture/", 6)) return picture(bench, *number);
        if (const auto window = numbered(request.path, "/background/", 8)) return background(bench, *window);
        // Every other GET path, "/click" among them, is looked up as a sound and answered 404
        // unless a gauge played it.
        return sound(bench, request.path);
    } catch (const BadRequest& wrong) {
        return error_answer(400, wrong.what());
    } catch (const std::exception&) {
        // Any exception other than BadRequest, from the Workbench or the library, becomes this 500
        // and is not passed on to the transport.
        return error_answer(500, "the server could not answer this request");
    }
}

}  // namespace workbench
