/*
 * Carries one run at a time on its own thread and passes what the run reports to the window as
 * signals. The error list and the two dialog flags are shared between the threads under mutex_,
 * while the atomic active_ decides whether Start may proceed. ShowErrorDialog blocks the run until
 * DialogClosed or Abandon wakes it.
 */
#include "app/run_worker.hpp"

#include "run/default_kit.hpp"

RunWorker::RunWorker(platform::Platform& platform, QObject* parent)
    : QObject(parent), watch_(platform.ports), platform_{platform.clock, watch_},
      controller_(platform.clock, MakeDefaultKit(platform_))
{
}

RunWorker::~RunWorker()
{
    // Abandon comes first, or a run waiting in ShowErrorDialog might never end and Join would
    // hang.
    Abandon();
    Join();
}

bool RunWorker::Start(RunRequest request)
{
    if (active_.exchange(true)) return false;
    // Assigning over a thread that is still joinable would terminate the program.
    Join(); // the thread of the previous run, if its end is still on its way
    // Every run starts from an empty list, so that a clean run never shows
    // the messages of an earlier one.
    ClearErrors();
    thread_ = std::thread([this, request = std::move(request)] {
        const RunOutcome outcome = controller_.Run(request, *this);
        // Cleared before the signal, so that a slot for Finished can start the next run.
        active_ = false;
        emit Finished(static_cast<int>(outcome));
    });
    return true;
}

void RunWorker::Join()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::wstring RunWorker::NextError(bool restart)
{
    std::lock_guard lock(mutex_);
    return errors_.NextError(restart);
}

std::size_t RunWorker::Errors() const
{
    std::lock_guard lock(mutex_);
    return errors_.Count();
}

void RunWorker::DialogClosed()
{
    {
        std::lock_guard lock(mutex_);
        dialogOpen_ = false;
    }
    dialogDone_.notify_all();
}

void RunWorker::Abandon()
{
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        dialogOpen_ = false;
    }
    dialogDone_.notify_all();
}

void RunWorker::ReportStatus(const wchar_t* text)
{
    emit StatusReported(text ? QString::fromWCharArray(text) : QString());
}

void RunWorker::ReportProgress(int percent) { emit ProgressReported(percent); }

void RunWorker::AddError(const std::wstring& message)
{
    std::lock_guard lock(mutex_);
    errors_.AddError(message);
}

void RunWorker::ClearErrors()
{
    std::lock_guard lock(mutex_);
    errors_.Clear();
}

void RunWorker::ShowErrorDialog()
{
    std::unique_lock lock(mutex_);
    if (abandoned_) return;
    // The mutex stays held from here until the wait releases it, so a DialogClosed from another
    // thread cannot slip in between; a directly connected slot that called it on this thread would
    // deadlock.
    dialogOpen_ = true;
    emit ErrorDialogRequested();
    dialogDone_.wait(lock, [this] { return !dialogOpen_; });
}
