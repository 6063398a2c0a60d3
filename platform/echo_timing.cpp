#include "platform/echo_timing.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace platform {

void InsertByArrival(std::deque<TimedByte>& toHost, const TimedByte& b)
{
    toHost.insert(std::upper_bound(toHost.begin(), toHost.end(), b.at,
                                   [](TimePoint t, const TimedByte& queued) { return t < queued.at; }),
                  b);
}

void PlaceEcho(std::deque<TimedByte>& toHost, TimePoint sent, std::uint8_t byte, Duration byteTime,
               EchoTiming timing)
{
    if (timing == EchoTiming::None) return;
    if (timing == EchoTiming::Interleaved) {
        InsertByArrival(toHost, TimedByte{sent, byte, true});
        return;
    }
    if (timing == EchoTiming::BehindQueuedReplies) {
        const TimePoint at = toHost.empty() ? sent : std::max(sent, toHost.back().at + byteTime);
        toHost.push_back(TimedByte{at, byte, true});
        return;
    }
    // After a reply in progress: the bytes on the wire at `sent`, and those
    // that follow them back to back, go first; the echo then, and whatever
    // was to start later waits behind it.
    auto next = std::upper_bound(toHost.begin(), toHost.end(), sent,
                                 [](TimePoint t, const TimedByte& queued) { return t < queued.at; });
    TimePoint at = sent;
    if (next != toHost.end() && next->at - byteTime < sent) {
        while (std::next(next) != toHost.end() && std::next(next)->at - next->at <= byteTime) ++next;
        at = next->at + byteTime;
        ++next;
    }
    next = toHost.insert(next, TimedByte{at, byte, true});
    for (auto later = std::next(next); later != toHost.end(); ++later) {
        const TimePoint earliest = std::prev(later)->at + byteTime;
        if (later->at >= earliest) break;
        later->at = earliest;
    }
}

namespace {
struct Named {
    EchoTiming timing;
    const char* name;
};
constexpr Named kNames[] = {
    {EchoTiming::Interleaved, "interleaved"},
    {EchoTiming::AfterReplyInProgress, "after-reply"},
    {EchoTiming::BehindQueuedReplies, "behind-queued"},
};
} // namespace

const char* EchoTimingName(EchoTiming timing)
{
    for (const Named& n : kNames)
        if (n.timing == timing) return n.name;
    return "none";
}

bool EchoTimingFromName(const char* name, EchoTiming& timing)
{
    for (const Named& n : kNames)
        if (std::strcmp(n.name, name) == 0) {
            timing = n.timing;
            return true;
        }
    return false;
}

} // namespace platform
