#include "FirstViewAhead.h"

#include <new>

#include "Methods.h"
#include "Render.h"
#include "Stopwatch.h"

namespace {
// Rows of at least this many pixels before the first view: its window is
// sized ahead of it.
constexpr std::int64_t kSizeAheadPixels = std::int64_t{1} << 20;
} // namespace

FirstViewDrawer::FirstViewDrawer(const ViewSizing& sizing, const ViewSettings& settings,
                                 std::unique_ptr<ViewFrame> frame)
    : sizing_(sizing), settings_(settings), frame_(std::move(frame))
{
}

bool FirstViewDrawer::RowsDone(const Bitmap24& picture, int rows)
{
    if (done_ || !frame_) return false;
    if (need_ < 0) {
        layout_ = LayoutOf(picture.Width(), picture.Height());
        need_ = RowsForView(picture.Height(), layout_->image.h, settings_);
        // A view whose rows come within a few milliseconds is shown with its
        // window in one paint; a window sized ahead of it is painted twice.
        waitsLong_ = std::int64_t{need_} * picture.Width() >= kSizeAheadPixels;
        // The frame's memory, made present beside the decoder (or the
        // render tries again and says why).
        try {
            frame_->SetSize(layout_->image.w, layout_->image.h);
        } catch (const std::bad_alloc&) {
        }
    }
    if (rows < need_) return false;
    done_ = true;
    // Here, with the decoder waiting: the view then has every core to itself,
    // and the picture cannot go while it is read.
    FirstView view;
    view.frame = std::move(frame_);
    view.pictureW = picture.Width();
    view.pictureH = picture.Height();
    view.layout = *layout_;
    view.settings = settings_;
    Stopwatch sw;
    sw.Start();
    try {
        RenderView(picture, layout_->image.w, layout_->image.h, settings_, *view.frame);
    } catch (const std::bad_alloc&) {
        frame_ = std::move(view.frame);
        return false;
    }
    sw.Stop();
    view.ticks = sw.ElapsedTicks();
    view_ = std::move(view);
    return true;
}

std::optional<FirstView> FirstViewDrawer::TakeView()
{
    std::optional<FirstView> v;
    v.swap(view_);
    return v;
}

FirstViewAhead::FirstViewAhead(QObject* context, const ViewSizing& sizing, const ViewSettings& settings,
                               std::unique_ptr<ViewFrame> frame, std::function<void(const Layout&)> sized,
                               std::function<void(FirstView&&)> shown)
    : context_(context), drawer_(sizing, settings, std::move(frame)), sized_(std::move(sized)),
      shown_(std::move(shown)), handover_(std::make_shared<Handover>())
{
}

FirstViewAhead::~FirstViewAhead()
{
    const std::lock_guard<std::mutex> lock(handover_->m);
    handover_->alive = false;
}

void FirstViewAhead::RowsDone(const Bitmap24& picture, int rows)
{
    if (done_) return;
    const bool knew = drawer_.Sized().has_value();
    const bool drawn = drawer_.RowsDone(picture, rows);
    if (!knew && drawer_.Sized() && drawer_.WaitsLong()) {
        {
            const std::lock_guard<std::mutex> lock(handover_->m);
            handover_->sized = *drawer_.Sized();
        }
        Post();
    }
    if (!drawn) return;
    done_ = true;
    Hand(std::move(*drawer_.TakeView()));
}

bool FirstViewAhead::Adopt(FirstViewDrawer& drawer)
{
    if (done_ || drawer_.Sized() || !drawer.Drawn() || !drawer_.SameView(drawer)) return false;
    done_ = true;
    Hand(std::move(*drawer.TakeView()));
    return true;
}

void FirstViewAhead::Hand(FirstView&& view)
{
    {
        const std::lock_guard<std::mutex> lock(handover_->m);
        handover_->view = std::move(view);
    }
    Post();
}

void FirstViewAhead::Post()
{
    // On the GUI thread, where this object also ends: once it is seen alive
    // there, it stays so for the call. What it hands over goes through the
    // handover's lock, not through the call's captures: the thread checker
    // sees that hand-over, not Qt's queue. A size comes before its view.
    QMetaObject::invokeMethod(
        context_.data(),
        [this, h = handover_] {
            std::optional<Layout> sized;
            std::optional<FirstView> view;
            {
                const std::lock_guard<std::mutex> lock(h->m);
                if (!h->alive) return;
                sized.swap(h->sized);
                view.swap(h->view);
            }
            if (sized) sized_(*sized);
            if (!view) return;
            if (sized) {
                const std::lock_guard<std::mutex> lock(h->m);
                if (!h->alive) return; // ended by the size's own handling
            }
            shown_(std::move(*view));
        },
        Qt::QueuedConnection);
}

std::unique_ptr<ViewFrame> FirstViewAhead::UnusedFrame() { return drawer_.TakeFrame(); }

bool FirstViewSettings(ViewSettings& settings)
{
    settings = ViewSettings{};
    settings.ZoomMethod = ZoomMethod;
    settings.SmoothMethod = SmoothMethod;
    settings.EdgeMethod = EdgeMethod;
    return ZoomMethod != UserZoomMethod;
}
