/*
 * Turns a course's text into a Profile and back, gives the value a profile holds at a given time,
 * and keeps the clock time of each course for Profiles. parse_profile splits the text into words,
 * checks the count and finiteness of the numbers for the named kind, and replaces the caller's
 * profile only when nothing is wrong; text() writes the same form back. Profiles::values reads
 * each course at its Following::seconds(), and Profiles::updated must follow each update so the
 * next values move on by 1/rate.
 */
#include "profiles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "tools/common/worker_protocol.h"

namespace workbench {
namespace {

namespace protocol = worker_protocol;

// Most points a recorded course holds: a page of them.
constexpr std::size_t MAX_POINTS = 1000;

// Splits on spaces and tabs only and drops empty words; an empty or blank text gives no words,
// which parse_profile answers with the general form of a course.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos) return out;
        text.remove_prefix(start);
        const auto end = text.find_first_of(" \t");
        out.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
}

// A word in quotes, for a message.
std::string quoted(std::string_view word) {
    std::string text = "\"";
    text.append(word);
    text += '"';
    return text;
}

// NaN and infinities are refused here, so a NaN ramp length cannot pass the `made.c < 0` check,
// which is false for NaN.
std::optional<double> finite(std::string_view word) {
    const auto value = protocol::number<double>(word);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace

double Profile::value_at(double seconds) const {
    switch (kind) {
        case Kind::ramp:
            // A ramp of no length is at its end at once; past its end it stays there.
            if (c <= 0 || seconds >= c) return b;
            // A negative time is held at the start: ramp 0 180 30 at 10 seconds gives 0 + 180 * 10
            // / 30 = 60.
            return a + (b - a) * std::max(seconds, 0.0) / c;
        case Kind::sine:
            // parse_profile lets only a period above 0 through, so the division is defined; sine 0
            // 2000 20 at 5 seconds gives 0 + 2000 * sin(pi / 2) = 2000.
            return a + b * std::sin(2 * std::numbers::pi * seconds / c);
        // The speed is per hour and the time in seconds, hence the /3600: countdown 40 120 at 600
        // seconds gives 40 - 120 * 600 / 3600 = 20.
        case Kind::countdown:
            // The distance to the station falls at the ground speed and stops at the station.
            return std::max(0.0, a - b * seconds / 3600);
        case Kind::recorded: {
            if (points.empty()) return 0;
            if (seconds <= points.front().first) return points.front().second;
            if (seconds >= points.back().first) return points.back().second;
            // The checks above leave `seconds` strictly between the first and last times, so the
            // first later point is neither the first point nor past the end. With points 0,0 10,50
            // 20,30 at 15 seconds: 50 + (30 - 50) * 5 / 10 = 40.
            const auto after = std::upper_bound(points.begin(), points.end(), seconds,
                                                [](double t, const auto& point) { return t < point.first; });
            const auto& [t1, v1] = *(after - 1);
            const auto& [t2, v2] = *after;
            return v1 + (v2 - v1) * (seconds - t1) / (t2 - t1);
        }
    }
    return 0;
}

std::string Profile::text() const {
    // Recorded points go out as SECONDS,VALUE pairs, the form parse_profile reads back.
    const auto n = [](double value) { return protocol::number_text(value); };
    switch (kind) {
        case Kind::ramp:
            return "ramp " + n(a) + " " + n(b) + " " + n(c);
        case Kind::sine:
            return "sine " + n(a) + " " + n(b) + " " + n(c);
        case Kind::countdown:
            return "countdown " + n(a) + " " + n(b);
        case Kind::recorded: {
            std::string text = "recorded";
            for (const auto& [t, v] : points) {
                text += ' ';
                text += n(t);
                text += ',';
                text += n(v);
            }
            return text;
        }
    }
    return {};
}

std::string parse_profile(std::string_view text, Profile& profile) {
    const std::vector<std::string_view> w = words(text);
    if (w.empty())
        return "a course is ramp FROM TO SECONDS, sine CENTRE AMPLITUDE PERIOD, countdown DISTANCE SPEED or "
               "recorded SECONDS,VALUE ...";
    // The course is built in `made` and moved into `profile` only at the end, so a wrong text
    // leaves the caller's profile as it was.
    Profile made;
    std::vector<double> numbers;
    // The word count is checked before any number is read, so numbers[0] and numbers[1] exist; c
    // is 0 for the two numbers of a countdown.
    const auto numbers_after_kind = [&](std::size_t count, const char* form) -> std::string {
        if (w.size() != count + 1) return std::string("expected ") + form;
        for (std::size_t i = 1; i < w.size(); ++i) {
            const auto value = finite(w[i]);
            if (!value) return quoted(w[i]) + " is not a finite number; expected " + form;
            numbers.push_back(*value);
        }
        made.a = numbers[0];
        made.b = numbers[1];
        made.c = count > 2 ? numbers[2] : 0;
        return {};
    };
    std::string wrong;
    if (w[0] == "ramp") {
        made.kind = Profile::Kind::ramp;
        wrong = numbers_after_kind(3, "ramp FROM TO SECONDS");
        // A ramp of 0 seconds is allowed: value_at gives TO at once.
        if (wrong.empty() && made.c < 0) wrong = "a ramp takes 0 seconds or more";
    } else if (w[0] == "sine") {
        made.kind = Profile::Kind::sine;
        wrong = numbers_after_kind(3, "sine CENTRE AMPLITUDE PERIOD");
        if (wrong.empty() && !(made.c > 0)) wrong = "a sine's period is more than 0 seconds";
    } else if (w[0] == "countdown") {
        made.kind = Profile::Kind::countdown;
        wrong = numbers_after_kind(2, "countdown DISTANCE SPEED");
    } else if (w[0] == "recorded") {
        made.kind = Profile::Kind::recorded;
        if (w.size() < 2) return "a recorded course takes at least one point SECONDS,VALUE";
        if (w.size() - 1 > MAX_POINTS)
            return "a recorded course takes at most " + std::to_string(MAX_POINTS) + " points";
        for (std::size_t i = 1; i < w.size(); ++i) {
            const auto comma = w[i].find(',');
            const auto t = comma == std::string_view::npos ? std::nullopt : finite(w[i].substr(0, comma));
            const auto v = comma == std::string_view::npos ? std::nullopt : finite(w[i].substr(comma + 1));
            if (!t || !v) return quoted(w[i]) + " is no point: expected SECONDS,VALUE, e.g. 10,50";
            // Times must rise strictly, so value_at never divides by a zero time step between
            // points.
            if (!made.points.empty() && *t <= made.points.back().first)
                return "the points of a recorded course come in order of time, each later than the last";
            made.points.emplace_back(*t, *v);
        }
    } else {
        return "unknown course " + quoted(w[0]) + ": expected ramp, sine, countdown or recorded";
    }
    if (!wrong.empty()) return wrong;
    profile = std::move(made);
    return {};
}

std::vector<std::pair<std::int32_t, double>> Profiles::values() const {
    std::vector<std::pair<std::int32_t, double>> out;
    for (const auto& [token, course] : following_)
        out.emplace_back(token, course.profile.value_at(course.seconds()));
    return out;
}

// When the rate changes, the time run so far goes into `before` and counting restarts at the new
// rate, so seconds() stays exact: 30 updates at 10, then 5 at 5, give 3 + 1 = 4 seconds. The count
// is raised after the switch, so this update counts at the new rate.
void Profiles::updated(double rate) {
    for (auto& [token, course] : following_) {
        if (rate != course.rate) {
            course.before = course.seconds();
            course.updates = 0;
            course.rate = rate;
        }
        ++course.updates;
    }
}

}  // namespace workbench
