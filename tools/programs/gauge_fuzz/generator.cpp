/*
 * Makes random fuzz events, chosen by a roll out of 1000. About 3% are sound results, 22% are host
 * token values, and 6% are named variables when the panel has any; the rest are aimed at a
 * reachable gauge. Some choices fill queued_ with runs: a clock of tick tokens and updates,
 * thousands of updates, or a held click. next hands out queued events before rolling again.
 * token_event picks a token by weight, and token_value picks its value, often a special one,
 * otherwise from the range the token's unit suggests. click_event aims at the gauge's child mouse
 * boxes, their edges, the area around the gauge, or extreme coordinates.
 */
#include "generator.h"

#include <bit>
#include <cmath>
#include <limits>

#include "host/calls/mouse_list.h"

namespace fuzz {
namespace {

using Limits = std::numeric_limits<double>;

// Values that break careless code: not a number (quiet, negative, signalling), infinities, zeros of both
// signs, denormals, the ends of the double range and of the integer ranges.
const double special_values[] = {
    Limits::quiet_NaN(),
    -Limits::quiet_NaN(),
    std::bit_cast<double>(0x7FF0000000000001ull),  // a signalling NaN
    std::bit_cast<double>(0xFFF8DEADBEEF0000ull),  // a NaN with a payload
    Limits::infinity(),
    -Limits::infinity(),
    0.0,
    -0.0,
    Limits::denorm_min(),
    -Limits::denorm_min(),
    Limits::min(),
    Limits::max(),
    -Limits::max(),
    1e300,
    -1e300,
    2147483647.0,
    2147483648.0,
    -2147483648.0,
    -2147483649.0,
    4294967295.0,
    4294967296.0,
    4294967295.5,
    9007199254740993.0,
    -0.5,
    0.999999999,
};

// The host variables the modules read, with how often each is set; a few more that nobody reads.
struct TokenWeight {
    std::int32_t token;
    std::uint32_t weight;
};
// The weights add up to 99, so token 1 is chosen 22 times in 99, and each listed token of weight
// one once in 99.
const TokenWeight token_weights[] = {
    {61, 10},  {65, 10}, {350, 10}, {31, 8}, {32, 8},  {35, 8}, {36, 8},
    {773, 10}, {1, 22},  {0, 1},    {2, 1},  {619, 1}, {-1, 1}, {99999, 1},
};

const std::int64_t named_values[] = {0, 1, -1, 2, INT32_MIN, INT32_MAX};

// Only child rectangles are used as click targets inside a box.
bool is_child(const gauge::MouseRect& row) {
    return row.kind == gauge::RECT_CHILD;
}

}  // namespace

// made_ rises on every call, including the recursive call that hands out the first event of a
// newly queued run. Queued events are returned before any new roll.
Event Generator::next(Panel& panel) {
    ++made_;
    if (!queued_.empty()) {
        Event event = queued_.front();
        queued_.pop_front();
        return event;
    }
    const std::uint64_t roll = random_.below(1000);
    if (roll < 30) {
        // What FSSound answers: mostly success, now and then a failure or something odd.
        const std::int32_t results[] = {1, 1, 1, 0, 0, 2, -1, INT32_MIN};
        Event event{.kind = random_.chance(50) ? EventKind::sound_load : EventKind::sound_play};
        // 90% of sound results come from the table, where 1 appears three times and 0 twice. The
        // other 10% are an arbitrary 32-bit word.
        event.number = random_.chance(90) ? random_.pick(results) : static_cast<std::int32_t>(random_.word());
        return event;
    }
    if (roll < 250) return token_event(panel);
    if (roll < 310) {
        const auto names = panel.registered_named_vars();
        if (!names.empty()) {
            Event event{.kind = EventKind::named_var, .name = random_.pick(names)};
            event.number =
                random_.chance(70) ? random_.pick(named_values) : static_cast<std::int32_t>(random_.word());
            return event;
        }
    }
    std::vector<DrivenGauge*> reachable;
    for (DrivenGauge& gauge : panel.gauges())
        if (gauge.reachable) reachable.push_back(&gauge);
    // With no reachable gauge a token event is returned instead, so next always produces an event.
    if (reachable.empty()) return token_event(panel);
    DrivenGauge& gauge = *random_.pick(reachable);
    // Rolls 310 to 317, or 250 to 317 when the panel has no named variables, start a clock run on
    // an installed gauge. The recursive call then returns the run's first event. On a gauge that
    // is not installed, the roll falls through to gauge_event.
    if (roll < 318 && gauge.driver.installed()) {
        start_clock(panel, gauge);
        return next(panel);
    }
    constexpr std::size_t LONG_RUN = 6600;
    // Only roll 318 starts a long run, and only if made_ + 6600 still fits within length_. Any
    // click is queued before the updates so that the updates run down what it started.
    if (roll == 318 && made_ + LONG_RUN <= length_ && gauge.driver.installed()) {
        // Now and then, where the sequence has room for it: a gauge left running for thousands of updates,
        // long enough for the radar's picture to run down and start again.
        if (gauge.driver.mouse_list() != nullptr && random_.chance(50)) {
            Event click = click_event(gauge);
            click.flags = gauge::MOUSE_LEFT_CLICK;
            queued_.push_back(click);
        }
        for (std::int64_t i = random_.between(6100, static_cast<std::int64_t>(LONG_RUN) - 2); i > 0; --i)
            queued_.push_back({.kind = EventKind::update, .gauge = gauge.title});
        return next(panel);
    }
    return gauge_event(panel, gauge);
}

// Draws below the total weight and subtracts weights until the draw falls inside one. For example,
// a draw of 35 subtracts 10, 10 and 10, leaving 5, which is below 31's weight of 8, so token 31 is
// chosen. The token's current value is passed on so that the tick token can step from it.
Event Generator::token_event(Panel& panel) {
    std::uint32_t total = 0;
    for (const auto& each : token_weights) total += each.weight;
    std::uint32_t pick = static_cast<std::uint32_t>(random_.below(total));
    std::int32_t token = token_weights[0].token;
    for (const auto& each : token_weights) {
        if (pick < each.weight) {
            token = each.token;
            break;
        }
        pick -= each.weight;
    }
    return {.kind = EventKind::token, .token = token, .value = token_value(token, panel.host().token(token))};
}

// The same roll picks both the kind of value and the token's own case, so a token's own values
// start at roll 25. Rolls under 16 give a special value, under 22 a random bit pattern, and under
// 25 a wide uniform value.
double Generator::token_value(std::int32_t token, double current) {
    const std::uint64_t roll = random_.below(100);
    if (roll < 16) return random_.pick(special_values);
    if (roll < 22) return std::bit_cast<double>(random_.next());  // any bit pattern at all
    if (roll < 25) return random_.uniform(-1e12, 1e12);
    switch (token) {
        case 61:  // knots
            return random_.chance(50) ? static_cast<double>(random_.between(-20, 320))
                                      : random_.uniform(-50, 400);
        case 65:  // 1/256 metre per second
            return random_.uniform(-12000, 12000);
        case 350:  // units of 256 degrees Celsius: 0.1 reads 25.6
            return random_.uniform(-0.4, 0.4);
        case 31:
        case 35:  // nautical miles
            return random_.chance(80) ? random_.uniform(-5, 150) : random_.uniform(-100, 20000);
        case 32:
        case 36:  // knots
            return random_.chance(80) ? static_cast<double>(random_.between(-10, 400))
                                      : random_.uniform(-50, 2000);
        case 773: {  // power
            const double powers[] = {0, 1, 1, 1, 1, 2, -1, 0.5, 1.5, 0.999, 1.0000001};
            return random_.pick(powers);
        }
        case 1:  // ticks: mostly one on, now and then standing, jumping or wrapping
            // When current is not finite, the step branches are skipped. For example, with current
            // NaN, roll 50 reaches roll < 88 and gives a value from 4294967280 to 4294967295, just
            // below the 32-bit wrap.
            if (roll < 75 && std::isfinite(current)) return current + 1;
            if (roll < 82 && std::isfinite(current))
                return current + static_cast<double>(random_.between(2, 40));
            if (roll < 88) return static_cast<double>(random_.between(4294967280ll, 4294967295ll));
            if (roll < 94) return static_cast<double>(random_.between(-20, 20));
            return static_cast<double>(random_.word());
        default:
            break;
    }
    return random_.uniform(-1e6, 1e6);
}

// A gauge that is not installed is installed first 70% of the time. Of the rolls out of 1000:
// below 300 is a click, or an update when there is no mouse list; 300 to 699 update; 700 to 799
// draw; 800 to 849 generate; 850 to 869 initialize or query; 870 to 874 render. 875 to 924 is a
// service event only for version 700 headers; otherwise those rolls become kill, which also covers
// 925 to 959. The rest are updates.
Event Generator::gauge_event(Panel& panel, DrivenGauge& gauge) {
    (void)panel;
    const bool version_700 = gauge.header->version == gauge::HEADER_VERSION_700;
    if (!gauge.driver.installed() && random_.chance(70))
        return {.kind = EventKind::install, .gauge = gauge.title};
    const std::uint64_t roll = random_.below(1000);
    Event event{.gauge = gauge.title};
    if (roll < 300) {
        event.kind = EventKind::click;
        if (gauge.driver.mouse_list() != nullptr) {
            Event click = click_event(gauge);
            // A press held down: the host may call a stepping handler again and again.
            if (random_.chance(15))
                for (std::int64_t repeat = random_.between(2, 40); repeat > 0; --repeat)
                    queued_.push_back(click);
            return click;
        }
        event.kind = EventKind::update;
    } else if (roll < 700) {
        event.kind = EventKind::update;
    } else if (roll < 800) {
        event.kind = EventKind::draw;
    } else if (roll < 850) {
        event.kind = EventKind::generate;
        // Half of the phases are small (0 to 3); the other half are an arbitrary 32-bit word.
        event.number = random_.chance(50) ? static_cast<std::int64_t>(random_.below(4)) : random_.word();
    } else if (roll < 870) {
        event.kind = random_.chance(50) ? EventKind::initialize : EventKind::query;
    } else if (roll < 875) {
        event.kind = EventKind::render;
        event.night = random_.chance(50);
    } else if (roll < 925 && version_700) {
        event.kind = EventKind::service;
        // Service codes 2, 6 and 12 are never produced; a draw of one of them is repeated.
        do {
            event.number = random_.chance(60) ? static_cast<std::int64_t>(random_.below(20)) : random_.word();
        } while (event.number == 2 || event.number == 6 || event.number == 12);
        event.data = random_.word();
    } else if (roll < 960) {
        event.kind = EventKind::kill;
    } else {
        event.kind = EventKind::update;
    }
    return event;
}

// The position is chosen as follows: 60% inside a random child box, 10% just beside one, 22%
// within 10 pixels of the gauge's area, and 8% extreme coordinates. When there are no child boxes,
// rolls under 92 all fall to the gauge's area. std::max(1, ...) gives a zero-size box an offset of
// 0 instead of a draw below zero.
Event Generator::click_event(DrivenGauge& gauge) {
    Event event{.kind = EventKind::click, .gauge = gauge.title};
    const auto rows = standin::mouse_rows(gauge.driver.mouse_list());
    std::vector<const gauge::MouseRect*> children;
    for (const gauge::MouseRect& row : rows)
        if (is_child(row)) children.push_back(&row);
    const auto [width, height] = gauge.driver.size();
    const std::uint64_t roll = random_.below(100);
    if (roll < 60 && !children.empty()) {
        const gauge::MouseBox& box = random_.pick(children)->box;
        event.x = box.x + static_cast<std::int32_t>(random_.below(std::max(1, box.width)));
        event.y = box.y + static_cast<std::int32_t>(random_.below(std::max(1, box.height)));
    } else if (roll < 70 && !children.empty()) {
        // Just beside a box.
        const gauge::MouseBox& box = random_.pick(children)->box;
        // box.x + box.width is the first column past the right edge; box.x - 1 is the column
        // before the left edge.
        event.x = random_.chance(50) ? box.x - 1 : box.x + box.width;
        event.y = box.y + static_cast<std::int32_t>(random_.below(std::max(1, box.height)));
    } else if (roll < 92) {
        event.x = static_cast<std::int32_t>(random_.between(-10, width + 10));
        event.y = static_cast<std::int32_t>(random_.between(-10, height + 10));
    } else {
        const std::int32_t extremes[] = {INT32_MIN, INT32_MAX, -1, 0, 65535, 16384};
        event.x = random_.pick(extremes);
        event.y = random_.pick(extremes);
    }
    const std::uint64_t flags = random_.below(100);
    // The flags are a plain left click 80% of the time, a left click with bit 21 set 8%, a random
    // word 6%, and zero 6%.
    event.flags = flags < 80   ? gauge::MOUSE_LEFT_CLICK
                  : flags < 88 ? gauge::MOUSE_LEFT_CLICK | gauge::MOUSE_BIT21
                  : flags < 94 ? random_.word()
                               : 0;
    event.null_point = random_.chance(10);
    return event;
}

// The clock starts from the current tick value. It restarts from 0 to 1000 when that value is not
// finite, and also at random 20% of the time. Each of the 10 to 120 ticks queues the token one
// higher and then an update, so the gauge sees the clock advance by one tick per update. Half of
// the runs first set token 773 to 1.
void Generator::start_clock(Panel& panel, DrivenGauge& gauge) {
    double tick = panel.host().token(1);
    if (!std::isfinite(tick) || random_.chance(20)) tick = static_cast<double>(random_.between(0, 1000));
    const std::int64_t ticks = random_.between(10, 120);
    if (random_.chance(50)) queued_.push_back({.kind = EventKind::token, .token = 773, .value = 1.0});
    // Often something is started first that the clock is to run down: a click in one of the boxes.
    if (random_.chance(40) && gauge.driver.mouse_list() != nullptr) {
        Event click = click_event(gauge);
        click.flags = gauge::MOUSE_LEFT_CLICK;
        queued_.push_back(click);
    }
    for (std::int64_t i = 0; i < ticks; ++i) {
        tick += 1;
        queued_.push_back({.kind = EventKind::token, .token = 1, .value = tick});
        queued_.push_back({.kind = EventKind::update, .gauge = gauge.title});
        if (random_.chance(5) && gauge.driver.mouse_list() != nullptr) queued_.push_back(click_event(gauge));
    }
}

}  // namespace fuzz
