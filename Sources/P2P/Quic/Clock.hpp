/*
 * Gives ngtcp2 its timestamps as nanoseconds of the steady clock, which never jumps when the wall
 * clock is set.
 */
#pragma once

#include "P2P/Internal.hpp"

#include <ngtcp2/ngtcp2.h>

#include <chrono>

namespace P2P {

inline ngtcp2_tstamp quicNow() {
    return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace P2P
