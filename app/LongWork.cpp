#include "LongWork.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <cassert>
#include <exception>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "PictureIO.h"

namespace LongWork {
namespace {

int dialogDelay = 500;
std::function<void(QProgressDialog&)> dialogShown;
std::function<void()> workerGate;
bool busy = false;

class WorkProgress : public Progress {
public:
    bool Step(std::int64_t done, std::int64_t total) override
    {
        done_.store(done);
        total_.store(total);
        return !cancelled.load();
    }
    std::int64_t Done() const { return done_.load(); }
    std::int64_t Total() const { return total_.load(); }
    std::atomic<bool> cancelled{false};

private:
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_{0};
};

WorkProgress* running = nullptr;

// The part done, in thousandths, for a determinate bar.
int Permille(std::int64_t done, std::int64_t total)
{
    if (total <= 0 || done <= 0) return 0;
    if (done >= total) return 1000;
    return static_cast<int>(done * 1000 / total);
}

} // namespace

bool Busy() { return busy; }

void Cancel()
{
    if (running) running->cancelled.store(true);
}

void SetDialogDelay(int ms) { dialogDelay = ms < 0 ? 0 : ms; }
void SetDialogShown(std::function<void(QProgressDialog&)> shown) { dialogShown = std::move(shown); }
void SetWorkerGate(std::function<void()> gate) { workerGate = std::move(gate); }

bool Run(QWidget* window, const QString& label, OnCancel onCancel, const std::function<void(Progress&)>& work,
         bool cancellable)
{
    // Every event enters through the window's gate, which is shut while
    // work runs; a second Run meanwhile is a fault of the caller.
    assert(!busy && "LongWork::Run while long work runs");
    if (busy) throw std::logic_error("LongWork::Run while long work runs");
    WorkProgress progress;
    std::exception_ptr failure;
    bool cancelled = false;
    QEventLoop loop;
    std::atomic<bool> finished{false};

    const std::function<void()> gate = workerGate;
    std::thread worker;
    const auto body = [&] {
        try {
            if (gate) gate();
            work(progress);
        } catch (const PictureCancelled&) {
            cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    };
    busy = true;
    running = &progress;
    try {
        worker = std::thread(body);
    } catch (const std::system_error&) {
        // No thread to be had: the work in line, as it used to run.
        running = nullptr;
        busy = false;
        try {
            work(progress);
        } catch (const PictureCancelled&) {
            return false;
        }
        return true;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // The dialog only for work that lasts: a quick open shows none.
    std::unique_ptr<QProgressDialog> dialog;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog) return;
        if (dialog->wasCanceled()) progress.cancelled.store(true);
        const std::int64_t total = progress.Total();
        if (total > 0) {
            if (dialog->maximum() != 1000) dialog->setRange(0, 1000);
            dialog->setValue(Permille(progress.Done(), total));
        }
    });
    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&show, &QTimer::timeout, [&] {
        dialog = std::make_unique<QProgressDialog>(label, QStringLiteral("キャンセル"), 0, 0, window);
        dialog->setWindowTitle(QStringLiteral("PelmoraAmber"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        if (!cancellable) dialog->setCancelButton(nullptr);
        QObject::connect(dialog.get(), &QProgressDialog::canceled, [&] {
            progress.cancelled.store(true);
            dialog->setLabelText(QStringLiteral("中止しています…"));
        });
        dialog->show();
        poll.start();
        if (dialogShown) dialogShown(*dialog);
    });
    show.start(dialogDelay);

    loop.exec();
    // The loop also ends when the application quits; the work may still be
    // waiting for the GUI thread (clipboard reads), so events go on until it ends.
    while (!finished.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    show.stop();
    poll.stop();
    // The keys go back to the window when its dialog had them: without a
    // window manager nobody else does that, and they would go to the screen's
    // root, lost unless the pointer happens to be over the window.
    const bool dialogHadKeys = dialog && dialog->isActiveWindow();
    dialog.reset();
    if (dialogHadKeys && window && window->isVisible()) window->activateWindow();
    QApplication::restoreOverrideCursor();
    running = nullptr;
    busy = false;

    if (cancelled) return false;
    if (failure) std::rethrow_exception(failure);
    if (progress.cancelled.load() && onCancel == OnCancel::Discard) return false;
    return true;
}

} // namespace LongWork
