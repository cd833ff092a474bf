// The first view of a picture that is still being decoded: drawn from its
// top rows as soon as the decoder has finished the rows that view reads; the
// decoder then goes on with the rest while the window shows the view.
//
// Made on the GUI thread before the decode, with copies of all the view
// depends on (the screen, the methods, a frame to draw into); the decode
// reports its rows to it as its Progress and draws the view on its own
// thread, between two rows. The finished view goes to the window on the GUI
// thread. So does its layout, as soon as the picture's size is known, when
// the view waits for rows of a megapixel or more: the window takes its new
// size while they are decoded, and the window system's answer and the
// window's larger memory are ready when the view is.
#pragma once
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "PictureIO.h"
#include "ViewFrame.h"
#include "ViewMath.h"
#include "ViewSettings.h"
#include "ViewSizing.h"

// What the window shows of a new picture before it is whole.
struct FirstView {
    std::unique_ptr<ViewFrame> frame;
    int pictureW = 0, pictureH = 0;
    Layout layout;           // the viewport and window at 100 % (ViewSizing::Of)
    std::int64_t ticks = 0;  // the render's time, 100 ns ticks
    ViewSettings settings;
};

// The drawing of a first view, without a window: the layout once the
// picture's size is known, and the view once the rows it reads are there.
// Used on one thread at a time.
class FirstViewDrawer {
public:
    FirstViewDrawer(const ViewSizing& sizing, const ViewSettings& settings, std::unique_ptr<ViewFrame> frame);

    // With growing counts of finished rows; true when this call drew the view.
    bool RowsDone(const Bitmap24& picture, int rows);
    // Known from the first rows on.
    const std::optional<Layout>& Sized() const { return layout_; }
    // The layout of a picture of that size. Its sizing and settings never
    // change: safe beside the thread that draws.
    Layout LayoutOf(int pictureW, int pictureH) const { return sizing_.Of(pictureW, pictureH, settings_.ratio); }
    // The view waits for rows of a megapixel or more: worth sizing the window ahead.
    bool WaitsLong() const { return waitsLong_; }
    bool Drawn() const { return view_.has_value(); }
    std::optional<FirstView> TakeView();
    // The frame when no view was drawn into it, else null.
    std::unique_ptr<ViewFrame> TakeFrame() { return std::move(frame_); }
    // Whether a view drawn by `other` is the one this drawer would draw.
    bool SameView(const FirstViewDrawer& other) const
    {
        return sizing_ == other.sizing_ && settings_ == other.settings_;
    }

private:
    ViewSizing sizing_;
    ViewSettings settings_;
    std::unique_ptr<ViewFrame> frame_;
    std::optional<Layout> layout_;
    std::optional<FirstView> view_;
    int need_ = -1; // rows the view reads; -1 until the size is known
    bool waitsLong_ = false;
    bool done_ = false;
};

class FirstViewAhead : public Progress {
public:
    // `sized` (with the view's layout, once the size is known, if at all) and `shown`
    // (with the finished view) run on the thread of `context` (the GUI
    // thread), in that order, unless this object has gone by then.
    FirstViewAhead(QObject* context, const ViewSizing& sizing, const ViewSettings& settings,
                   std::unique_ptr<ViewFrame> frame, std::function<void(const Layout&)> sized,
                   std::function<void(FirstView&&)> shown);
    ~FirstViewAhead() override;
    FirstViewAhead(const FirstViewAhead&) = delete;
    FirstViewAhead& operator=(const FirstViewAhead&) = delete;

    // The long work's own progress, which gets the steps (on the worker).
    void Attach(Progress& inner) { inner_ = &inner; }
    bool Step(std::int64_t done, std::int64_t total) override { return !inner_ || inner_->Step(done, total); }
    void RowsDone(const Bitmap24& picture, int rows) override;

    // On the decoding thread, before any rows: a view that `drawer` drew
    // already is shown as this object's own, when it is the view this
    // object would draw. False otherwise (the rows then come as usual).
    bool Adopt(FirstViewDrawer& drawer);

    // After the decode, on the GUI thread: the frame when no view was drawn
    // into it, else null.
    std::unique_ptr<ViewFrame> UnusedFrame();

private:
    // Hands what the handover holds to the GUI thread.
    void Post();
    void Hand(FirstView&& view);

    Progress* inner_ = nullptr;
    QPointer<QObject> context_;
    FirstViewDrawer drawer_;
    std::function<void(const Layout&)> sized_;
    std::function<void(FirstView&&)> shown_;
    // The finished view, from the worker to the GUI thread under a lock of
    // our own, and whether this object is still there to show it.
    struct Handover {
        std::mutex m;
        std::optional<Layout> sized; // the window's size, ahead of the view
        std::optional<FirstView> view;
        bool alive = true;
    };
    std::shared_ptr<Handover> handover_;
    bool done_ = false;
};

// The settings of a new picture's first view: ratio 100, no offset, neutral
// brightness and edge, the window's methods. False when that view depends on
// more than the picture (the user kernel's file, with its message).
bool FirstViewSettings(ViewSettings& settings);
