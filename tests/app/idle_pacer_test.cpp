// The slots of the paced idle loop, on times given as arguments (no clock is read).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/idle_pacer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr Clock::duration P = kIdleTickPeriod;

struct CSlotCase {
  const char* what;
  Clock::duration now;       // time now, after the previous slot
  Clock::duration expected;  // next slot, after the previous slot
};

struct CLoopCase {
  const char* what;
  Clock::duration work;   // time each tick and its frame take from their slot
  Clock::duration stall;  // a callback that holds the loop once, after tick 10
  int ticks;              // ticks in the first 10 s
};

}  // namespace

TEST(IdlePacer, PeriodIsAtMostSixtyTicksASecond) {
  EXPECT_GE(60 * P, seconds(1));
  EXPECT_LT(60 * P, seconds(1) + nanoseconds(60));
}

// A period after the previous slot, or now once that has passed; the pacer's first tick, from the
// clock's epoch, starts now.
TEST(IdlePacer, NextSlot) {
  const Clock::time_point previous(seconds(1000));
  const CSlotCase cases[] = {
      {"at once", Clock::duration::zero(), P},
      {"half a period on", P / 2, P},
      {"a nanosecond before the slot", P - nanoseconds(1), P},
      {"on the slot", P, P},
      {"late by a nanosecond", P + nanoseconds(1), P + nanoseconds(1)},
      {"ten seconds on", seconds(10), seconds(10)},
  };
  for (const CSlotCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NextIdleSlot(previous, previous + c.now, P) - previous, c.expected);
  }
  const Clock::time_point now(seconds(5));
  EXPECT_EQ(NextIdleSlot(Clock::time_point(), now, P), now);
}

// A loop run on a clock that advances only by the ticks' work: faster than the period, it keeps to
// 60 ticks a second without drifting; slower, it runs back to back at its own rate; after a long
// callback it goes on at the period instead of hurrying through the ticks it missed.
TEST(IdlePacer, RateOfTheLoop) {
  const CLoopCase cases[] = {
      {"no work", Clock::duration::zero(), Clock::duration::zero(), 600},
      {"1 ms", milliseconds(1), Clock::duration::zero(), 600},
      {"a period less a nanosecond", P - nanoseconds(1), Clock::duration::zero(), 600},
      {"20 ms", milliseconds(20), Clock::duration::zero(), 500},
      {"40 ms", milliseconds(40), Clock::duration::zero(), 250},
      {"2 s", seconds(2), Clock::duration::zero(), 5},
      {"1 ms, stalled 1 s", milliseconds(1), seconds(1), 541},
  };
  for (const CLoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Clock::time_point start(seconds(100));
    Clock::time_point now = start, slot;
    Clock::duration shortest = seconds(10);
    int ticks = 0;
    while (ticks < 1000) {  // bounded, should the slots stop advancing
      const Clock::time_point next = NextIdleSlot(slot, now, P);
      if (next - start >= seconds(10)) break;
      if (ticks > 0 && next - slot < shortest) shortest = next - slot;
      slot = next;
      now = slot + c.work + (ticks == 10 ? c.stall : Clock::duration::zero());
      ++ticks;
    }
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_GE(shortest, P);  // no two ticks closer than a period
  }
}
