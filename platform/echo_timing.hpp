#pragma once
// A cable that sends every host byte back has one wire to the host for that
// echo and for the computer's replies. How the two share it, the protocol
// leaves open, so the simulated lines offer each plausible way.

#include <cstdint>
#include <deque>

#include "platform/clock.hpp"

namespace platform {

enum class EchoTiming {
    None,                 // no echo
    Interleaved,          // each byte comes back as it goes out, between reply bytes
    AfterReplyInProgress, // held until a reply already on the wire has ended
    BehindQueuedReplies,  // held behind every reply the computer has begun or is about to begin
};

// A byte on its way to the host, due when it has fully arrived.
struct TimedByte {
    TimePoint at;
    std::uint8_t byte;
    bool echo = false; // the cable's echo: not subject to the direction rule
};

// Inserts `b` after every byte that arrives no later than it.
void InsertByArrival(std::deque<TimedByte>& toHost, const TimedByte& b);

// Puts the echo of a host byte that left the host at `sent` into `toHost`
// (ordered by arrival) as `timing` says. Bytes it holds up are moved back
// so that no two share the wire. `byteTime` is one character's line time.
void PlaceEcho(std::deque<TimedByte>& toHost, TimePoint sent, std::uint8_t byte, Duration byteTime,
               EchoTiming timing);

// The names kelvaro-sim takes for each way, and back.
const char* EchoTimingName(EchoTiming timing);
bool EchoTimingFromName(const char* name, EchoTiming& timing);

} // namespace platform
