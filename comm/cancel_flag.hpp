#pragma once
// The run's cancel flag: 0 at start, set to 1 by Exit (or Ctrl-C in the
// terminal) and never reset. It is written from a signal handler in the
// command-line front end, so it must be a lock-free atomic. The clock's
// waits watch it directly.

#include "platform/clock.hpp"

using CancelFlag = platform::StopFlag;
static_assert(CancelFlag::is_always_lock_free, "the cancel flag must be settable from a signal handler");
