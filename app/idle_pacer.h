// Pacing of the idle loop. GLUT calls the idle callback again as soon as it returns; only a display
// that holds each buffer swap until its refresh slows that down, and a virtual X server with a
// software renderer holds none, so the tool would redraw and re-solve as fast as the machine goes
// while nothing moves. The idle callback therefore sleeps until the next slot of a 1/60 s grid.
#ifndef APP_IDLE_PACER_H
#define APP_IDLE_PACER_H

#include <chrono>

// Time between the slots of two idle ticks: 1/60 s rounded up to whole nanoseconds, so that the
// loop keeps to at most 60 ticks a second.
constexpr std::chrono::steady_clock::duration kIdleTickPeriod = std::chrono::nanoseconds(16666667);

// The slot of the next idle tick, given the previous tick's slot and the time now: one period after
// the previous slot, or now when that has passed (a slow tick or a long callback), so that a late
// loop goes on from now and does not hurry through ticks to catch up.
std::chrono::steady_clock::time_point NextIdleSlot(std::chrono::steady_clock::time_point previous,
                                                   std::chrono::steady_clock::time_point now,
                                                   std::chrono::steady_clock::duration period);

// Keeps the idle ticks to one per slot of kIdleTickPeriod, sleeping in between.
class CIdlePacer {
public:
  // Sleeps until the next slot (NextIdleSlot from the last one) and takes it; returns at once while
  // is_paced is false.
  void Wait();

  bool is_paced = true;  // off, the ticks run back to back (tests that run the idle callback)

private:
  std::chrono::steady_clock::time_point slot_;  // slot of the last paced tick; the clock's epoch before the first
};

extern CIdlePacer idle_pacer;  // the pacer of myGlutIdle

#endif
