#include "LongWork.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <deque>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "AppHooks.h"
#include "PictureIO.h"

namespace LongWork {
namespace {

int dialogDelay = 500;
std::function<void(QProgressDialog&)> dialogShown;
std::function<void()> workerGate;
std::function<void(std::int64_t, std::int64_t)> workerStep;

class WorkProgress : public Progress {
public:
    bool Step(std::int64_t done, std::int64_t total) override
    {
        if (stepHook) stepHook(done, total);
        done_.store(done);
        total_.store(total);
        return !cancelled.load();
    }
    std::int64_t Done() const { return done_.load(); }
    std::int64_t Total() const { return total_.load(); }
    std::atomic<bool> cancelled{false};
    std::function<void(std::int64_t, std::int64_t)> stepHook; // set before the worker starts

private:
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_{0};
};

// One work from Start to its continuation. Made, used and destroyed on the
// GUI thread; the worker touches only work, progress, the outcome fields and
// finished, and the continuation reads those after joining it.
struct Job {
    unsigned serial = 0;
    QPointer<QWidget> window;
    OnCancel onCancel = OnCancel::Keep;
    std::function<void(Progress&)> work;
    std::function<void(const Ended&)> then;
    WorkProgress progress;
    std::thread worker;
    std::atomic<bool> finished{false};
    bool busyPointer = true;
    bool cancelledByWork = false;
    std::exception_ptr failure;
    std::unique_ptr<QProgressDialog> dialog;
    QProgressBar* bar = nullptr; // the dialog's, set directly: its setValue would run the event loop
    QTimer poll, show;
};

std::shared_ptr<Job> current;
unsigned serials = 0;
int continuing = 0; // continuations running: the window is not free yet

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> fn;
};
std::deque<Waiting> waiting;
bool drainQueued = false;

// The part done, in thousandths, for a determinate bar.
int Permille(std::int64_t done, std::int64_t total)
{
    if (total <= 0 || done <= 0) return 0;
    if (done >= total) return 1000;
    return static_cast<int>(done * 1000 / total);
}

void RunBody(Job& job)
{
    try {
        job.work(job.progress);
    } catch (const PictureCancelled&) {
        job.cancelledByWork = true;
    } catch (...) {
        job.failure = std::current_exception();
    }
}

// Everything asked to run once the window is free, while it stays free: one
// that starts work makes the rest wait for that too.
void Drain()
{
    while (!Busy() && !waiting.empty()) {
        Waiting w = std::move(waiting.front());
        waiting.pop_front();
        if (w.context) RunHandler(w.fn);
    }
}

void QueueDrain()
{
    if (drainQueued) return;
    drainQueued = true;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            drainQueued = false;
            Drain();
        },
        Qt::QueuedConnection);
}

// The window as it was before the work: no dialog, the keys back, the pointer.
void PutAway(Job& job)
{
    job.show.stop();
    job.poll.stop();
    // The keys go back to the window when its dialog had them: without a
    // window manager nobody else does that, and they would go to the screen's
    // root, lost unless the pointer happens to be over the window.
    const bool dialogHadKeys = job.dialog && job.dialog->isActiveWindow();
    job.bar = nullptr;
    // Deleted once control is back in the event loop: this may run inside one of its own calls.
    if (job.dialog) {
        job.dialog->hide();
        job.dialog.release()->deleteLater();
    }
    if (dialogHadKeys && job.window && job.window->isVisible()) job.window->activateWindow();
    if (job.busyPointer) QApplication::restoreOverrideCursor();
}

// On the GUI thread, queued by the worker as its last act.
void Finish(unsigned serial)
{
    if (!current || current->serial != serial) return; // abandoned
    const std::shared_ptr<Job> job = std::move(current);
    if (job->worker.joinable()) job->worker.join();
    PutAway(*job);
    Ended ended;
    ended.failure = job->cancelledByWork ? nullptr : job->failure;
    ended.completed = !job->cancelledByWork && !job->failure &&
                      !(job->progress.cancelled.load() && job->onCancel == OnCancel::Discard);
    ++continuing;
    RunHandler([&] { job->then(ended); });
    --continuing;
    Drain();
}

void ShowDialog(Job& job, const QString& label, bool cancellable)
{
    job.dialog = std::make_unique<QProgressDialog>(label, QStringLiteral("キャンセル"), 0, 0, job.window);
    QProgressDialog* dialog = job.dialog.get();
    job.bar = new QProgressBar(dialog);
    job.bar->setRange(0, 0);
    dialog->setBar(job.bar); // the dialog owns it
    dialog->setWindowTitle(QStringLiteral("PelmoraAmber"));
    // A panel inside the window, not a window of its own: it neither blocks
    // the window nor takes its keyboard (a new window is made active), so
    // what the user presses meanwhile, a folder step that passes this open
    // among it, reaches the window's gate, which keeps it. The cancel button
    // is for the mouse.
    dialog->setWindowFlags(Qt::Widget);
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(QStringLiteral("QProgressDialog { background: palette(window); border: 1px solid palette(mid); }"));
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) button->setFocusPolicy(Qt::NoFocus);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    if (!cancellable) dialog->setCancelButton(nullptr);
    WorkProgress* progress = &job.progress;
    QObject::connect(dialog, &QProgressDialog::canceled, dialog, [progress, dialog] {
        progress->cancelled.store(true);
        dialog->setLabelText(QStringLiteral("中止しています…"));
    });
    dialog->adjustSize();
    if (job.window) {
        const QRect room = job.window->rect();
        dialog->move(room.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    }
    dialog->raise();
    dialog->show();
    job.poll.start();
    if (dialogShown) dialogShown(*dialog);
}

} // namespace

bool Busy() { return current != nullptr || continuing > 0; }
bool Idle() { return !Busy() && waiting.empty(); }

void Cancel()
{
    if (current) current->progress.cancelled.store(true);
}

void SetDialogDelay(int ms) { dialogDelay = ms < 0 ? 0 : ms; }
void SetDialogShown(std::function<void(QProgressDialog&)> shown) { dialogShown = std::move(shown); }
void SetWorkerGate(std::function<void()> gate) { workerGate = std::move(gate); }
void SetWorkerStep(std::function<void(std::int64_t, std::int64_t)> step) { workerStep = std::move(step); }

void Start(QWidget* window, const QString& label, OnCancel onCancel, std::function<void(Progress&)> work,
           std::function<void(const Ended&)> then, bool cancellable, bool busyPointer)
{
    if (current) throw std::logic_error("LongWork::Start while long work runs");
    auto job = std::make_shared<Job>();
    job->serial = ++serials;
    job->window = window;
    job->onCancel = onCancel;
    job->work = std::move(work);
    job->then = std::move(then);
    job->progress.stepHook = workerStep;
    // A window not shown yet has no pointer over it (and the pointer's
    // first making would cost the open of a picture named at start).
    busyPointer = busyPointer && window && window->isVisible();
    job->busyPointer = busyPointer;
    Job* j = job.get();
    const unsigned serial = job->serial;
    const std::function<void()> gate = workerGate;
    current = job;
    try {
        job->worker = std::thread([j, serial, gate] {
            if (gate) gate();
            RunBody(*j);
            j->finished.store(true);
            QMetaObject::invokeMethod(qApp, [serial] { Finish(serial); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the work in line, its continuation as usual.
        RunBody(*j);
        j->finished.store(true);
        if (busyPointer) QApplication::setOverrideCursor(Qt::WaitCursor);
        QMetaObject::invokeMethod(qApp, [serial] { Finish(serial); }, Qt::QueuedConnection);
        return;
    }
    if (busyPointer) QApplication::setOverrideCursor(Qt::WaitCursor);

    // The dialog only for work that lasts: a quick open shows none.
    job->poll.setInterval(50);
    QObject::connect(&job->poll, &QTimer::timeout, [j] {
        if (!j->dialog) return;
        if (j->dialog->wasCanceled()) j->progress.cancelled.store(true);
        const std::int64_t total = j->progress.Total();
        if (total > 0 && j->bar) {
            if (j->bar->maximum() != 1000) j->bar->setRange(0, 1000);
            j->bar->setValue(Permille(j->progress.Done(), total));
        }
    });
    job->show.setSingleShot(true);
    QObject::connect(&job->show, &QTimer::timeout, [j, label, cancellable] { ShowDialog(*j, label, cancellable); });
    job->show.start(dialogDelay);
}

void WhenFree(QObject* context, std::function<void()> fn)
{
    waiting.push_back({context, std::move(fn)});
    if (!Busy()) QueueDrain();
}

void Abandon()
{
    waiting.clear();
    if (!current) return;
    const std::shared_ptr<Job> job = std::move(current);
    job->progress.cancelled.store(true);
    // The work may wait for the GUI thread (a clipboard read): its calls are
    // served until it has ended; its own end finds nothing to continue.
    while (!job->finished.load()) {
        QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
        std::this_thread::yield();
    }
    if (job->worker.joinable()) job->worker.join();
    PutAway(*job);
}

} // namespace LongWork
