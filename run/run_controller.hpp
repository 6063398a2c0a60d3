#pragma once
// One click of "Do It": connect to the chosen computer, hand it to the erase
// procedure of its family, show collected errors, give the port back.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "comm/cancel_flag.hpp"
#include "device/device.hpp"
#include "erase/check.hpp"
#include "erase/memory_backup.hpp"
#include "erase/restore.hpp"
#include "erase/run_context.hpp"
#include "platform/clock.hpp"
#include "platform/port_failure.hpp"
#include "platform/sent_bytes.hpp"
#include "run/backup_file.hpp"
#include "run/detected_computer.hpp"
#include "run/families.hpp"

// What one run came to; the front ends take their exit status or final
// message from it rather than from the status text.
enum class RunOutcome {
    Cleared,             // every chosen part cleared, no message collected
    ClearedWithMessages, // the procedure ran to its end but collected messages
    DeviceNotFound,      // the port opened but no computer answered
    PortNotFound,        // the port could not be opened or is not a serial port
    Cancelled,           // stopped by the user
    PortLost,            // the port went away during the run (cable unplugged?)
    Failed,              // anything else that ended the run early
    AlreadyRunning,      // refused: another run is in progress
    Checked,             // a check read every part it was to read; its findings say what it found
    Restored,            // a restore: every range of the backup is back, read back and compared
    RestoreRefused,      // a restore wrote nothing: the backup, the computer or its memory did not fit
    RestoreIncomplete,   // a restore ran to its end, but not every range read back as the backup holds it
    BackupFailed,        // the backup asked for could not be kept, so nothing was written
    Detected,            // a detection found a computer of a family it knows
};

// A short English name for logs and tests.
const char* ToString(RunOutcome outcome);

// What became of the backup a run was asked to take.
struct BackupResult {
    // The file it went to, or was to go to; while a file named in a folder
    // has no name yet, the folder.
    std::string path;
    std::uint32_t bytes = 0; // what was read from the computer
    std::string digest;      // the file's, once it is on disk, read back and found whole
    std::string error;       // why it is not, in words for the user

    bool Saved() const { return !digest.empty(); }
};

// What one run came to, with what is known of the cause of a failure.
struct RunResult {
    RunOutcome outcome = RunOutcome::Failed;
    std::int16_t errorCode = 0;  // the code of the error that ended the run; 0 when none did
    platform::PortFailure cause; // the call on the port that failed, when one did
    std::string portPath;        // the path the port text named
    int typeIndex = 0;           // the device type the run was for
    bool check = false;          // a check, which reads only, rather than an erase
    // The run ended without writing to the computer: it never came to the
    // erase (its backup's reads failed or were stopped, say), it was a
    // check, or it was a restore that sent no write. False once anything may
    // have been written, and when it is not known.
    bool wroteNothing = false;
    bool detection = false;      // a search for the computer's family, which sends only what connecting sends
    // What the device record said once the computer answered (for type 1
    // only a check reads it).
    std::optional<DeviceIdentity> identity;
    // What a check found, part by part, as far as it got.
    std::optional<CheckFindings> findings;
    // What a restore found and put back, as far as it got.
    std::optional<RestoreFindings> restore;
    // The backup, when the run was asked to take one.
    std::optional<BackupResult> backup;
    // What a detection found.
    std::optional<DetectedComputer> detected;

    bool operator==(RunOutcome other) const { return outcome == other; }
};

// The status line while the backup read is written to its file.
inline constexpr const wchar_t* kSavingBackup = L"Saving Backup";

// Where an erase keeps what it is about to overwrite, and the program named
// in the file.
struct BackupRequest {
    std::string path; // UTF-8
    std::string program;
    std::string version;
    // Without a path: the folder the file goes to, named there by
    // BackupFileName once the computer has answered (the windows keep their
    // backups so). The folder must exist.
    std::string folder{};
};

struct RunRequest {
    std::wstring portText;
    int DeviceTypeIndex = 0;
    std::function<EraseOptions()> options;
    CancelFlag* cancelFlag = nullptr;
    // An erase with a backup reads what it is about to write, keeps it in
    // the file and only then writes. Its options are read once, as the run
    // starts, and hold for the whole run: a box ticked later could make the
    // erase write where the backup did not read.
    std::optional<BackupRequest> backup = std::nullopt;
};

// Putting a backup back onto the computer it was taken from. The family is
// the backup's; the front end has read and validated it.
struct RestoreRequest {
    std::wstring portText;
    MemoryBackup backup;
    bool force = false; // restore over a computer that changed since the erase
    CancelFlag* cancelFlag = nullptr;
};

// The device classes and erase procedures a controller works with, one
// entry per family in the order of Families(); tests change them.
struct DeviceKit {
    using Maker = std::function<std::unique_ptr<oAPI::Device>(const wchar_t* portPath, const CancelFlag* cancel,
                                                              int retries)>;
    // True when the procedure ran to its end and reported the memory cleared.
    using Procedure = std::function<bool(RunContext&)>;
    using CheckProcedure = std::function<void(RunContext&, CheckFindings&)>;
    struct Entry {
        Maker make;
        Procedure erase;
        CheckProcedure check{}; // none: the family cannot be checked
    };

    std::array<Entry, kFamilyCount> families;
    Entry& Of(const Family& family) { return families[static_cast<std::size_t>(&family - Families().data())]; }

    // What goes out on the ports of the kit's devices, where the kit
    // records it: a restore tells by it which of its write frames went out.
    std::shared_ptr<platform::SentBytes> sent{};

    // Keeps a run's backup before the erase writes: true once the file is
    // on disk, read back and found whole, with its digest (WriteBackupFile);
    // an estimate of a run's time keeps it nowhere.
    using BackupKeeper = std::function<bool(const BackupFile& file, const std::string& path, std::string& digest,
                                            std::string& error)>;
    BackupKeeper keepBackup = &WriteBackupFile;
};

class RunController {
public:
    static constexpr int kConnectAttempts = 4;
    static constexpr int kPauseMs = 1000;

    RunController(platform::Clock& clock, DeviceKit kit);

    // Refuses to start while any run is in progress in this process, since
    // reporting and the device callbacks are process-wide.
    RunResult Run(const RunRequest& request, Reporter& reporter);
    // Connects as a run does, then reads the parts of memory the family's
    // erase writes, without writing anything (`options().factoryNew` adds
    // the profile memory). Refused like Run while a run is in progress.
    RunResult Check(const RunRequest& request, Reporter& reporter);
    // Connects as a run does to a computer of the backup's family and puts
    // the backup back (erase/restore.hpp); refused like Run while a run is
    // in progress, and before the port is opened when the backup could
    // write where an erase never writes.
    RunResult Restore(const RestoreRequest& request, Reporter& reporter);
    // Finds the family of the computer on the port, trying each family's
    // own connection in turn (run/detection.hpp); refused like Run while a
    // run is in progress.
    RunResult Detect(const DetectRequest& request, Reporter& reporter);

    static bool RunInProgress();
    oAPI::Device* CurrentDevice() const { return current_.get(); }

private:
    RunResult Perform(const RunRequest& request, Reporter& reporter, bool check,
                      const RestoreRequest* restore = nullptr);
    std::unique_ptr<oAPI::Device> MakeDevice(int typeIndex, const std::wstring& path, const CancelFlag* cancel);
    RunOutcome Erase(const RunRequest& request, Reporter& reporter, const CancelFlag& cancel, RunResult& result);
    // Reads what the erase is about to write and keeps it in the file; false,
    // with the reason in the result and the error list, when it could not be
    // kept (the run then writes nothing).
    bool KeepBackup(const BackupRequest& request, int family, RunContext& context, RunResult& result);
    RunOutcome CheckMemory(const RunRequest& request, Reporter& reporter, const CancelFlag& cancel,
                           CheckFindings& findings);
    RunOutcome RestoreBackup(const RestoreRequest& request, Reporter& reporter, const CancelFlag& cancel,
                             RestoreFindings& findings);

    platform::Clock& clock_;
    DeviceKit kit_;
    std::unique_ptr<oAPI::Device> current_;
};
