// Long work (decoding, encoding, a redraw) on a worker thread while the
// window goes on painting. The handler that starts it returns at once; when
// the work ends, its continuation runs on the GUI thread as one queued call
// and carries on with what the work was for. Meanwhile the pointer is busy
// and, after about half a second, a window-modal progress dialog offers to
// cancel.
#pragma once
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>

class Progress;
class QObject;
class QProgressDialog;
class QWidget;

namespace LongWork {

enum class OnCancel {
    Discard, // a result that arrives after a cancel is thrown away
    Keep,    // the work has done what it did (a file that is written stays written)
};

// How the work ended, as its continuation learns it.
struct Ended {
    // It completed; false when cancelled (it threw PictureCancelled, or
    // finished after a cancel with OnCancel::Discard) or when it failed.
    bool completed = false;
    // Any other exception of the work; Rethrow hands it on, so that the
    // continuation's report shows it as the handler's would.
    std::exception_ptr failure;
    void Rethrow() const
    {
        if (failure) std::rethrow_exception(failure);
    }
};

// Runs work(progress) on a worker thread and returns at once; then(ended)
// runs later on the GUI thread, through the window's error report (an
// exception it throws becomes a message). One work at a time: Start while
// one runs is a fault of the caller (std::logic_error); the window's gate
// keeps what arrives meanwhile until the work has ended. Work that cannot
// stop cleanly gets a dialog without a cancel button. Without busyPointer
// the pointer stays as it is (the frames of a picture that moves, one
// redraw after another, would make it flicker).
void Start(QWidget* window, const QString& label, OnCancel onCancel, std::function<void(Progress&)> work,
           std::function<void(const Ended&)> then, bool cancellable = true, bool busyPointer = true);

// True from Start until its continuation has returned.
bool Busy();

// No work runs and nothing waits for the window to be free.
bool Idle();

// Asks the running work to stop, as the dialog's cancel button does.
void Cancel();

// Runs fn on the GUI thread once no work runs: queued now when none does,
// else after the continuation of the work that runs (and of any work that
// continuation starts). One after another, in the order asked; nothing runs
// after context has gone.
void WhenFree(QObject* context, std::function<void()> fn);

// The window goes: the running work is cancelled and waited for, and its
// continuation and everything waiting for a free window are dropped.
void Abandon();

// For tests: the dialog's delay in milliseconds (500 by default), a call
// when the dialog is shown, and one on the worker before the work starts
// (set them while no work runs).
void SetDialogDelay(int ms);
void SetDialogShown(std::function<void(QProgressDialog&)> shown);
void SetWorkerGate(std::function<void()> gate);
// For tests: called on the worker with each step the work reports.
void SetWorkerStep(std::function<void(std::int64_t done, std::int64_t total)> step);

} // namespace LongWork
