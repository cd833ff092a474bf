// The one way in for the window's events. Every handler, timer, drop,
// start-up open and folder step enters through Enter. While the window is
// free it runs at once; while long work runs (LongWork) it is kept and runs
// once the work and its continuation have ended, so that no two pieces of
// work interleave and nothing the user does is lost. Once the window closes,
// nothing enters and nothing kept runs.
#pragma once
#include <QObject>
#include <functional>
#include <vector>

class EventGate {
public:
    enum class Kind {
        // A click, key or menu action, a drop, the start-up open, a size
        // the window follows: kept while work runs, each one, in order.
        Request,
        // Zoom, scroll, arrows, wheel, drag: while the view's own redraw
        // runs, at once (the redraw renders its own copies, and one more
        // redraw shows where the input leads); while other work runs, kept,
        // a later input of the same key taking the place of the one kept
        // before (key -1: never replaced). A kept body runs later than its
        // event, so it reads the state it needs when it runs.
        ViewInput,
    };

    // closing: true once the window has begun to close. `context` owns the
    // runs of kept events.
    EventGate(QObject* context, std::function<bool()> closing);

    bool Closing() const { return closing_(); }
    // Nothing runs: an event would run at once.
    bool Open() const;

    // Runs body now (true; a failure it throws is reported by RunHandler),
    // or keeps it for later (false); false and dropped once closing.
    bool Enter(Kind kind, std::function<void()> body, int key = -1);

    // While the view input's own redraw runs.
    void SetViewRedrawRunning(bool on) { viewRedraw_ = on; }
    // Events kept for after the long work.
    int Waiting() const { return static_cast<int>(waiting_.size()); }

private:
    struct Kept {
        Kind kind;
        int key;
        std::function<void()> body;
    };
    void RunKept();

    QObject* context_;
    std::function<bool()> closing_;
    std::vector<Kept> waiting_;
    bool viewRedraw_ = false;
    bool asked_ = false; // RunKept waits for the window to be free
};
