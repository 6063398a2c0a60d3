#pragma once
// What an erase procedure works with: the connected device, the options as
// they stand when each step is decided, the cancel flag, the reporting
// operations and the clock its pauses run on.

#include <algorithm>
#include <functional>

#include "comm/cancel_flag.hpp"
#include "comm/errors.hpp"
#include <optional>

#include "erase/erase_options.hpp"
#include "erase/memory_reads.hpp"
#include "erase/reporter.hpp"
#include "device/device.hpp"
#include "platform/clock.hpp"
#include "platform/sent_bytes.hpp"

struct RunContext {
    oAPI::Device& device;
    std::function<EraseOptions()> options; // read at the moment a step is decided
    const CancelFlag& cancel;
    Reporter& reporter;
    platform::Clock& clock;
    // What goes out on the device's port, where it is recorded; none: not known.
    platform::SentBytes* sent = nullptr;
    // What a backup read just before the erase, as far as nothing has been
    // written over it since: the erase may take bytes from here instead of
    // reading them again.
    std::optional<HeldMemory> backedUp = std::nullopt;

    bool Cancelled() const { return cancel.load() != 0; }
    void StopIfCancelled() const
    {
        if (Cancelled()) throw oAPI::User_Cancel();
    }
    // A pause for the computer's sake; skipped once the line has gone, so a
    // run on an unplugged cable ends at once instead of pausing through
    // every remaining step. Exit ends it at once with User_Cancel: nothing
    // is sent meanwhile, and the procedure stops as at a cancel poll.
    void Sleep(int ms)
    {
        if (LineLost()) return;
        if (!clock.sleepUnless(std::chrono::milliseconds(ms), &cancel)) throw oAPI::User_Cancel();
    }
    bool LineLost() const { return device.LineLost(); }

    // Copies the bytes of `range` as the backup read them into `into` and
    // counts them on the gauge as if read, when all of them are held still;
    // false, and nothing done, otherwise.
    bool TakeBackedUp(const MemoryRange& range, std::uint8_t* into)
    {
        if (!backedUp || !backedUp->Holds(range)) return false;
        const std::uint8_t* from = backedUp->From(range.address);
        std::copy(from, from + range.length, into);
        device.CountServed(static_cast<std::int32_t>(range.length));
        return true;
    }
    // Before a write: what it may change is no longer as the backup read it.
    void WritingOver(const MemoryRange& range)
    {
        if (backedUp) backedUp->Forget(range);
    }
};
