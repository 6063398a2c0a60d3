#pragma once
// The abstract dive computer that the run controller and the erase procedures
// work with. Each family's control class derives from this and, as its second
// base, from the link of its family, so one object is device and port at once.

#include <boost/noncopyable.hpp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "comm/cancel_flag.hpp"
#include "device/smart_progress.hpp"
#include "platform/port_failure.hpp"

#pragma pack(push, 1)
struct __profile_ptrs {
    std::uint16_t words[5];
};

// Identity data of a computer; which bytes a family fills is up to its class.
struct _DEVICE_DATA {
    __profile_ptrs profile_ptrs;
    std::uint8_t rest[130];

    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(this); }
};
#pragma pack(pop)
static_assert(sizeof(_DEVICE_DATA) == 140, "the device record is 140 bytes");
static_assert(sizeof(__profile_ptrs) == 10, "the profile pointers are the record's first ten bytes");

namespace oAPI {

// Bytes of device memory as a read brought them: `bytes` from `address` on.
struct MemorySeen {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

using ProgressFunction = void (*)(int);
using StatusFunction = void (*)(const wchar_t*);
using ConnectFunction = void (*)(int);

class Device : private boost::noncopyable {
public:
    virtual ~Device() = default;

    virtual std::int32_t Read(std::uint32_t address, std::int32_t length, std::uint8_t* buffer,
                              bool countProgress) = 0;
    virtual std::int32_t Write(std::uint32_t address, std::int32_t length, const std::uint8_t* data,
                               bool countProgress) = 0;
    virtual std::int32_t Transfer(std::int32_t requestLength, const std::uint8_t* request,
                                  std::int32_t replyLength, std::uint8_t* reply) = 0;
    virtual void Connect(std::int32_t attempts) = 0;
    virtual void ReadIdentity(std::uint8_t* buffer, std::uint32_t size) = 0;
    virtual void ReadDeviceData() = 0;
    // The line went away during the run (cable unplugged, far end hung up):
    // nothing more can pass, so pauses for the computer's sake are pointless.
    virtual bool LineLost() const { return false; }
    // The last call on the port that failed, with the system's error.
    virtual platform::PortFailure LastPortFailure() const { return {}; }
    // The code of the last error the link gave up with, even one the erase
    // procedure caught; 0 when none.
    virtual std::int16_t LastLinkError() const { return 0; }
    // The frame, check byte included, of the one write command that carries
    // `length` bytes of `data` to `address`: how a caller that records what
    // goes out on the line knows whether a write went out. Empty where the
    // device sends no such single command.
    virtual std::vector<std::uint8_t> WriteFrame(std::uint32_t address, std::int32_t length,
                                                 const std::uint8_t* data) const
    {
        (void)address, (void)length, (void)data;
        return {};
    }
    // The identity bytes the last answered connection read on its way, for a
    // family whose record gets them only from ReadDeviceData: the type 1
    // probe reads over them. Empty for the others and before a connection.
    virtual std::vector<std::uint8_t> ProbedIdentity() const { return {}; }

    void SetCallbacks(ProgressFunction progress, StatusFunction status, ConnectFunction connect);
    std::uint8_t GetModel() const { return model_; }
    std::uint32_t GetMaxAddress() const { return maxAddress_; }
    bool IsCancelled() const { return cancelFlag_ != nullptr && cancelFlag_->load() == 1; }
    void BeginProgress(std::int32_t total);
    void NotifyStatus(const wchar_t* text) const;
    void NotifyConnected(std::int32_t state) const;

    const _DEVICE_DATA& DeviceData() const { return record_; }
    // Memory that connecting read, as it stood then; empty before a
    // Connect that succeeded, or where connecting reads no memory.
    const MemorySeen& SeenOnConnect() const { return seenOnConnect_; }
    // Counts bytes on the gauge that were not transferred, served from what
    // was read before, as if they had been.
    void CountServed(std::int32_t bytes) { CountProgress(bytes); }

protected:
    Device(std::uint8_t model, std::uint32_t maxAddress, const CancelFlag* cancelFlag);

    // Adds a finished block (or takes back a failed attempt) and updates the gauge.
    void CountProgress(std::int32_t delta);
    TSmartProgress& Progress() { return progress_; }
    _DEVICE_DATA& Record() { return record_; }
    void SawOnConnect(std::uint32_t address, const std::uint8_t* bytes, std::size_t n)
    {
        seenOnConnect_.address = address;
        seenOnConnect_.bytes.assign(bytes, bytes + n);
    }
    void ForgetSeenOnConnect() { seenOnConnect_ = {}; }

private:
    std::uint8_t model_;
    std::uint32_t maxAddress_;
    const CancelFlag* cancelFlag_;
    _DEVICE_DATA record_{};
    ConnectFunction ConnectCallback = nullptr;
    StatusFunction StatusCallback = nullptr;
    TSmartProgress progress_{100};
    MemorySeen seenOnConnect_;
};

} // namespace oAPI
