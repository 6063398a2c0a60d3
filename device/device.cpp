/*
 * Passes progress, status and connection news on to the callbacks given to SetCallbacks.
 * BeginProgress sets the gauge's total, against which CountProgress then adds up finished bytes.
 */
#include "device/device.hpp"

namespace oAPI {

Device::Device(std::uint8_t model, std::uint32_t maxAddress, const CancelFlag* cancelFlag)
    : model_(model), maxAddress_(maxAddress), cancelFlag_(cancelFlag)
{
}

void Device::SetCallbacks(ProgressFunction progress, StatusFunction status, ConnectFunction connect)
{
    // Null here keeps the earlier progress callback; a null status or connect function switches
    // that notice off.
    if (progress) progress_.ProgressCallback = Callback::Callback_1<int>::Function(progress);
    StatusCallback = status;
    ConnectCallback = connect;
}

void Device::BeginProgress(std::int32_t total)
{
    progress_.total = total;
    progress_.done = 0;
    progress_.percent = 0;
    // Called directly, since Recalculate stays silent when percent is already 0.
    progress_.ProgressCallback(0);
}

void Device::NotifyStatus(const wchar_t* text) const
{
    if (StatusCallback) StatusCallback(text);
}

void Device::NotifyConnected(std::int32_t state) const
{
    if (ConnectCallback) ConnectCallback(state);
}

void Device::CountProgress(std::int32_t delta)
{
    progress_.done += delta;
    progress_.Update();
}

} // namespace oAPI
