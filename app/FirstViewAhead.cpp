/*
 * Draws the first view of a picture while the decoder is still at work and hands it over through
 * the event loop of the context object. RowsDone is told how many rows are ready; when they
 * suffice for the view, Render fills the frame given at construction and queues the result for the
 * shown callback. This is tried once per object, and a frame left over can be fetched with
 * UnusedFrame.
 */
#include "FirstViewAhead.h"

#include <new>

#include "Methods.h"
#include "Render.h"
#include "Stopwatch.h"

FirstViewAhead::FirstViewAhead(QObject* context, const ViewSizing& sizing, const ViewSettings& settings,
                               std::unique_ptr<ViewFrame> frame, std::function<void(FirstView&&)> shown)
    : context_(context), sizing_(sizing), settings_(settings),
      shown_(std::move(shown)), alive_(std::make_shared<bool>(true)), frame_(std::move(frame))
{
}

// The queued call shares this flag and may still be waiting when the object goes; it then drops
// the view.
FirstViewAhead::~FirstViewAhead() { *alive_ = false; }

void FirstViewAhead::RowsDone(const Bitmap24& picture, int rows)
{
    if (done_ || !frame_) return;
    if (need_ < 0) {
        layout_ = sizing_.Of(picture.Width(), picture.Height(), settings_.ratio);
        need_ = RowsForView(picture.Height(), layout_.image.h, settings_);
    }
    if (rows < need_) return;
    done_ = true;
    // Here, with the decoder waiting: the view then has every core to itself,
    // and the picture cannot go while it is read.
    Render(picture);
}

void FirstViewAhead::Render(const Bitmap24& picture)
{
    FirstView view;
    view.frame = std::move(frame_);
    view.pictureW = picture.Width();
    view.pictureH = picture.Height();
    view.layout = layout_;
    view.settings = settings_;
    Stopwatch sw;
    sw.Start();
    try {
        RenderView(picture, layout_.image.w, layout_.image.h, settings_, *view.frame);
    } catch (const std::bad_alloc&) {
        // Out of memory: the frame goes back for UnusedFrame, and as done_ stays set there is no
        // second attempt.
        frame_ = std::move(view.frame);
        return;
    }
    sw.Stop();
    view.ticks = sw.ElapsedTicks();
    auto kept = std::make_shared<FirstView>(std::move(view));
    QMetaObject::invokeMethod(
        context_.data(),
        [alive = alive_, shown = shown_, kept] {
            if (*alive) shown(std::move(*kept));
        },
        Qt::QueuedConnection);
}

std::unique_ptr<ViewFrame> FirstViewAhead::UnusedFrame() { return std::move(frame_); }

// The settings are filled in either case; false means that the zoom method is the user's own.
bool FirstViewSettings(ViewSettings& settings)
{
    settings = ViewSettings{};
    settings.ZoomMethod = ZoomMethod;
    settings.SmoothMethod = SmoothMethod;
    settings.EdgeMethod = EdgeMethod;
    return ZoomMethod != UserZoomMethod;
}
