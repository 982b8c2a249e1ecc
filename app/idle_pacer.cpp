/*
 * Holds the idle loop to a steady rate: each paced Wait moves the stored slot on and sleeps until
 * it.
 */
#include "app/idle_pacer.h"

#include <algorithm>
#include <thread>

CIdlePacer idle_pacer;

std::chrono::steady_clock::time_point NextIdleSlot(std::chrono::steady_clock::time_point previous,
                                                   std::chrono::steady_clock::time_point now,
                                                   std::chrono::steady_clock::duration period) {
  // With a period of 16, a previous slot at 100 gives 116 at time 105, but 130 at time 130.
  return std::max(previous + period, now);
}

void CIdlePacer::Wait() {
  if (!is_paced) return;
  slot_ = NextIdleSlot(slot_, std::chrono::steady_clock::now(), kIdleTickPeriod);
  std::this_thread::sleep_until(slot_);
}
