// Long work (decoding, encoding, a redraw) on a worker thread while the
// window goes on painting. The handler that starts it waits in a local event loop and then
// goes on with the result as if the work had run in line, so what it changes
// and shows stays the same. Meanwhile the pointer is busy and, after about
// half a second, a window-modal progress dialog offers to cancel.
#pragma once
#include <QString>
#include <functional>

class Progress;
class QProgressDialog;
class QWidget;

namespace LongWork {

enum class OnCancel {
    Discard, // a result that arrives after a cancel is thrown away
    Keep,    // the work has done what it did (a file that is written stays written)
};

// Runs work(progress) on a worker thread. Returns true when it completed,
// false when it was cancelled (it threw PictureCancelled, or finished after
// a cancel with OnCancel::Discard); any other exception of the work is
// thrown here, on the calling thread. Never nested: a Run while one runs
// is refused (std::logic_error), as the window's gate lets no event in then.
// Work that cannot stop cleanly gets a dialog without a cancel button.
bool Run(QWidget* window, const QString& label, OnCancel onCancel, const std::function<void(Progress&)>& work,
         bool cancellable = true);

// True while a Run is waiting: the window's gate (EventGate.h) keeps events
// out meanwhile, so that no second request interleaves with the first.
bool Busy();

// Asks the running work to stop, as the dialog's cancel button does.
void Cancel();

// For tests: the dialog's delay in milliseconds (500 by default), a call
// when the dialog is shown, and one on the worker before the work starts.
void SetDialogDelay(int ms);
void SetDialogShown(std::function<void(QProgressDialog&)> shown);
void SetWorkerGate(std::function<void()> gate);

} // namespace LongWork
