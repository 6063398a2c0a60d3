#pragma once
// What the host puts out on its ports, as the system takes it: a port opener
// whose handles copy every byte a write hands over into one shared record.
// A procedure that must know whether a frame went out (not only whether the
// call that sends it returned) starts the record, makes its call and then
// looks at what went out meanwhile.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forwarding_handle.hpp"
#include "platform/port_opener.hpp"

namespace platform {

class SentBytes {
public:
    // Forgets what went out before and records from now on.
    void Start()
    {
        bytes_.clear();
        recording_ = true;
    }
    void Stop() { recording_ = false; }
    // Whether these bytes went out, one after another, since Start.
    bool WentOut(const std::vector<std::uint8_t>& frame) const
    {
        return !frame.empty() &&
               std::search(bytes_.begin(), bytes_.end(), frame.begin(), frame.end()) != bytes_.end();
    }
    void Add(const std::uint8_t* data, std::size_t n)
    {
        if (recording_ && n > 0) bytes_.insert(bytes_.end(), data, data + n);
    }

private:
    bool recording_ = false;
    std::vector<std::uint8_t> bytes_;
};

// Every byte the system took from a write goes into the record.
class SentBytesHandle : public ForwardingHandle {
public:
    SentBytesHandle(std::unique_ptr<SerialHandle> inner, SentBytes& sent)
        : ForwardingHandle(std::move(inner)), sent_(sent)
    {
    }

    bool Write(const std::uint8_t* data, std::size_t n, std::size_t& written) override
    {
        const bool ok = Inner().Write(data, n, written);
        sent_.Add(data, std::min(written, n));
        return ok;
    }

private:
    SentBytes& sent_;
};

class SentBytesOpener : public PortOpener {
public:
    SentBytesOpener(PortOpener& inner, SentBytes& sent) : inner_(inner), sent_(sent) {}

    std::unique_ptr<SerialHandle> MakeHandle(const std::string& path) override
    {
        std::unique_ptr<SerialHandle> handle = inner_.MakeHandle(path);
        if (!handle) return handle;
        return std::make_unique<SentBytesHandle>(std::move(handle), sent_);
    }

private:
    PortOpener& inner_;
    SentBytes& sent_;
};

} // namespace platform
