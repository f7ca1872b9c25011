// Makes the next event for a panel from a seed: host values of every kind (finite, not a number,
// infinite, denormal, extreme), named variables set to any 32-bit value, clicks in the boxes and anywhere,
// updates, draws, renders, unknown service codes, kills and new installs, and FSSound answers. Now and then
// it runs a gauge's clock: the tick counter steps by one with an update of the gauge at every tick, so that
// timed phases can end; in long sequences it leaves a gauge running for thousands of updates.
#pragma once

#include <cstdint>
#include <deque>

#include "events.h"
#include "panel.h"
#include "random.h"

namespace fuzz {

class Generator {
  public:
    // A sequence of `length` events: long runs of updates only come where they fit.
    Generator(std::uint64_t seed, std::size_t length) : random_(seed), length_(length) {}
    Event next(Panel& panel);

  private:
    Event token_event(Panel& panel);
    double token_value(std::int32_t token, double current);
    Event gauge_event(Panel& panel, DrivenGauge& gauge);
    Event click_event(DrivenGauge& gauge);
    void start_clock(Panel& panel, DrivenGauge& gauge);

    Random random_;
    std::size_t length_;
    std::size_t made_ = 0;      // events given so far
    std::deque<Event> queued_;  // a clock run in progress
};

}  // namespace fuzz
