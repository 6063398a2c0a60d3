#pragma once
// One click of "Do It": connect to the chosen computer, hand it to the erase
// procedure of its family, show collected errors, give the port back.

#include <functional>
#include <memory>
#include <string>

#include "comm/cancel_flag.hpp"
#include "device/device.hpp"
#include "erase/run_context.hpp"
#include "platform/clock.hpp"

struct RunRequest {
    std::wstring portText;
    int DeviceTypeIndex = 0;
    std::function<EraseOptions()> options;
    CancelFlag* cancelFlag = nullptr;
};

// The device classes and erase procedures a controller works with.
struct DeviceKit {
    using Maker = std::function<std::unique_ptr<oAPI::Device>(const wchar_t* portPath, const CancelFlag* cancel,
                                                              int retries)>;
    using Procedure = std::function<void(RunContext&)>;

    Maker type1;    // Device_Type1_Control
    Maker typeD;    // Device_TypeD_Control
    Maker typeC2V2; // Device_TypeC2V2_Control
    Procedure eraseType1;
    Procedure eraseType2;
    Procedure eraseType3;
};

class RunController {
public:
    enum class Outcome { Finished, AlreadyRunning };

    static constexpr int kConnectAttempts = 4;
    static constexpr int kPauseMs = 1000;

    RunController(platform::Clock& clock, DeviceKit kit);

    // Refuses to start while any run is in progress in this process, since
    // reporting and the device callbacks are process-wide.
    Outcome Run(const RunRequest& request, Reporter& reporter);

    static bool RunInProgress();
    oAPI::Device* CurrentDevice() const { return current_.get(); }

private:
    std::unique_ptr<oAPI::Device> MakeDevice(int typeIndex, const std::wstring& path, const CancelFlag* cancel);
    void Erase(const RunRequest& request, Reporter& reporter, const CancelFlag& cancel);

    platform::Clock& clock_;
    DeviceKit kit_;
    std::unique_ptr<oAPI::Device> current_;
};
