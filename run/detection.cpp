#include "run/detection.hpp"

#include "comm/errors.hpp"
#include "platform/text.hpp"
#include "run/families.hpp"

namespace {

const Family& FamilyNumbered(int number)
{
    for (const Family& f : Families())
        if (f.number == number) return f;
    return Families().front();
}

// What the connection read about the computer.
DeviceIdentity IdentityOf(const Family& family, const oAPI::Device& device)
{
    if (family.identityAfterConnect) return family.identityAfterConnect(device.DeviceData());
    return {device.ProbedIdentity(), {}};
}

} // namespace

void SearchForComputer(platform::Clock& clock, DeviceKit& kit, std::unique_ptr<oAPI::Device>& current,
                       const std::wstring& path, const CancelFlag& cancel, Reporter& reporter, RunResult& result)
{
    // Whatever leaves here, the device of the family being tried and its port go with it.
    struct Release {
        std::unique_ptr<oAPI::Device>& device;
        ~Release() { device.reset(); }
    } release{current};

    const int total = kDetectionRounds * static_cast<int>(kDetectionOrder.size());
    int left = total;
    reporter.ReportStatus(L"Searching for Device");
    reporter.ReportProgress(100);

    // The search ends early: stopped by the user, or the port cannot be had.
    const auto stopped = [&](const w_std::runtime_error& e) {
        const bool lost = current && current->LineLost();
        reporter.ReportStatus(e.what());
        reporter.ReportProgress(0);
        const auto* error = dynamic_cast<const oAPI::Error*>(&e);
        if (error) {
            result.errorCode = error->code();
            result.cause = error->cause();
        }
        if (current && !result.cause) result.cause = current->LastPortFailure();
        if (dynamic_cast<const oAPI::User_Cancel*>(&e))
            result.outcome = RunOutcome::Cancelled;
        else if (lost)
            result.outcome = RunOutcome::PortLost;
        else if (!current && error && error->code() == oAPI::Code::CantOpenPort)
            result.outcome = RunOutcome::PortNotFound; // the port class raises this code only while opening
        else
            result.outcome = RunOutcome::Failed;
        current.reset();
    };

    for (int round = 0; round < kDetectionRounds; ++round) {
        for (const int number : kDetectionOrder) {
            const Family& family = FamilyNumbered(number);
            const DeviceKit::Maker& make = kit.Of(family).make;
            try {
                if (cancel.load() != 0) throw oAPI::User_Cancel();
                if (make) {
                    // Opened and set as the family's link sets it.
                    current = make(path.c_str(), &cancel, family.retries);
                    current->SetCallbacks(nullptr, nullptr, nullptr);
                    if (!clock.sleepUnless(kDetectionSettle, &cancel)) throw oAPI::User_Cancel();
                    current->Connect(1);
                    // A model code that is not the family's is no computer this program knows.
                    if (FamilyOfModel(current->GetModel()) == &family) {
                        DetectedComputer found{family.number, current->GetModel(), IdentityOf(family, *current)};
                        current.reset();
                        result.outcome = RunOutcome::Detected;
                        result.typeIndex = family.typeIndex;
                        result.identity = found.identity;
                        result.detected = std::move(found);
                        reporter.ReportProgress(0);
                        reporter.ReportStatus(L"Device Found");
                        return;
                    }
                }
            } catch (const oAPI::Device_Not_Present&) {
                // No computer of this family answered.
            } catch (const w_std::runtime_error& e) {
                stopped(e);
                return;
            }
            if (current && current->LineLost()) {
                reporter.ReportStatus(kNoKnownComputer);
                reporter.ReportProgress(0);
                result.cause = current->LastPortFailure();
                result.outcome = RunOutcome::PortLost;
                current.reset();
                return;
            }
            current.reset();
            --left;
            reporter.ReportProgress(left * 100 / total);
        }
    }
    reporter.ReportStatus(kNoKnownComputer);
    result.outcome = RunOutcome::DeviceNotFound;
}

std::vector<std::string> FoundLines(const DetectedComputer& found, HintFor audience)
{
    const Family* family = nullptr;
    for (const Family& f : Families())
        if (f.number == found.family) family = &f;
    const std::string n = std::to_string(found.family);
    const std::string name = audience == HintFor::Terminal ? "type " + n + " (--type " + n + ")" : "Type" + n;
    const std::vector<std::uint8_t>& bytes = found.identity.bytes;
    const std::string identity = bytes.empty() ? "none" : platform::HexBytes(bytes.data(), bytes.size());
    std::vector<std::string> lines;
    lines.push_back("Found a " + name + " computer: model code " + std::to_string(found.modelCode) +
                    ", identity bytes " + identity + ".");
    if (family) lines.push_back((audience == HintFor::Terminal ? "Type " + n : "Type" + n) + " is the family of " +
                                std::string(family->models) + ".");
    return lines;
}
