// The one way in for the window's events. Every handler, timer, drop,
// start-up open and folder step enters through Enter, which runs it only
// while the gate is open: the window is not closing and no long work runs.
// Long work waits in a local event loop (LongWork), so events go on arriving
// meanwhile; the gate keeps them from interleaving with it, by their kind.
#pragma once
#include <QObject>
#include <functional>
#include <vector>

class EventGate {
public:
    enum class Kind {
        // A click, key or menu action (open, save, clipboard, About, the
        // adjustments): ignored while long work runs, as the busy pointer says.
        Request,
        // Handed in once from outside (the start-up open, a drop, a folder
        // step): waits for the long work to end, then runs.
        Delivery,
        // Zoom, scroll, arrows, wheel, drag. Ignored while long work runs,
        // unless SetDeferViewInput(true): then kept, a later input of the
        // same key taking the place of the one kept before (key -1: never
        // replaced), and run once the work has ended. A kept body runs later than its
        // event, so it reads the state it needs when it runs.
        ViewInput,
    };

    // closing: true once the window has begun to close; then nothing enters
    // and nothing kept runs. `context` owns the queued runs of kept events.
    EventGate(QObject* context, std::function<bool()> closing);

    bool Closing() const { return closing_(); }
    bool Open() const;

    // Runs body now (true; a failure it throws is reported by RunHandler),
    // keeps it for later or drops it (false).
    bool Enter(Kind kind, std::function<void()> body, int key = -1);

    void SetDeferViewInput(bool on) { deferView_ = on; }
    // While the view input's own redraw runs, view input runs at once: the
    // redraw renders its own copies, and what the input changes is shown by
    // one more redraw when it ends.
    void SetViewRedrawRunning(bool on) { viewRedraw_ = on; }
    // Events kept for after the long work.
    int Waiting() const { return static_cast<int>(waiting_.size()); }

private:
    struct Kept {
        Kind kind;
        int key;
        std::function<void()> body;
    };
    void Keep(Kind kind, int key, std::function<void()> body);
    void Schedule(int delayMs);
    void RunKept();

    QObject* context_;
    std::function<bool()> closing_;
    std::vector<Kept> waiting_;
    bool deferView_ = false;
    bool viewRedraw_ = false;
    bool scheduled_ = false;
};
