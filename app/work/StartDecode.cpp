#include "StartDecode.h"

#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

#include "DecodeAhead.h"
#include "FirstViewAhead.h"
#include "Formats.h"
#include "OpenTiming.h"

std::unique_ptr<StartDecode> StartDecode::Begin(const QByteArray& nativePath, int type)
{
    // A BMP is read by the toolkit's own reader, which is not to be used
    // before the application object is there.
    if (type == PicNone || type == PicBmp) return nullptr;
    std::unique_ptr<StartDecode> d(new StartDecode(nativePath, type));
    try {
        d->thread_ = std::thread([s = d.get()] { s->Run(); });
    } catch (const std::system_error&) {
        return nullptr; // no thread: the open decodes
    }
    return d;
}

StartDecode::StartDecode(QByteArray nativePath, int type)
    : path_(std::move(nativePath)), type_(type), stamp_(StampOfFile(path_))
{
}

StartDecode::~StartDecode()
{
    {
        const std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) thread_.join();
}

namespace {
// Once the first view is drawn, the rest of the picture is not what the
// user waits for: the window's own start (and the window system's, on the
// same two cores) goes first.
constexpr int kNicenessAfterTheView = 5;
// And until that view is on the screen, the rest waits: the window and the
// window system have both cores (a window of its size shows in a few tens
// of milliseconds). Bounded, for a window that never gets there.
constexpr std::chrono::milliseconds kWaitForTheView{250};
} // namespace

void StartDecode::Run()
{
    Bitmap24 picture;
    std::exception_ptr failure;
    try {
        picture = DecodePictureFile(path_, type_, &relay_);
        OpenTiming::DecodeEnded();
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(m_);
    picture_ = std::move(picture);
    failure_ = failure;
    finished_ = true;
    ended_.notify_all();
    // A first view asked for only now is drawn here, from the whole picture,
    // unless the open has come for it first.
    ended_.wait(lock, [this] { return stop_ || joined_ || drawer_; });
    if (stop_ || joined_ || failure_ || drawer_->Drawn()) return;
    drawing_ = true;
    lock.unlock();
    drawer_->RowsDone(picture_, picture_.Height());
    lock.lock();
    drawing_ = false;
    ended_.notify_all();
}

void StartDecode::DrawFirstView(const ViewSizing& sizing, const ViewSettings& settings)
{
    auto drawer = std::make_unique<FirstViewDrawer>(sizing, settings, std::make_unique<ViewFrame>());
    {
        const std::lock_guard<std::mutex> lock(m_);
        if (drawer_ || joined_) return;
        drawer_ = std::move(drawer);
    }
    ended_.notify_all();
}

void StartDecode::ViewOnScreen()
{
    {
        const std::lock_guard<std::mutex> lock(m_);
        viewOnScreen_ = true;
    }
    ended_.notify_all();
}

std::optional<Layout> StartDecode::FirstLayout()
{
    const std::lock_guard<std::mutex> lock(m_);
    if (!drawer_) return std::nullopt;
    // As the drawer lays it out, from the picture's first rows or the whole.
    const Bitmap24* p = rowsOf_ ? rowsOf_ : (finished_ && !failure_ ? &picture_ : nullptr);
    if (!p || p->Width() <= 0 || p->Height() <= 0) return std::nullopt;
    return drawer_->LayoutOf(p->Width(), p->Height());
}

Bitmap24 StartDecode::Join(Progress& progress, FirstViewAhead* view)
{
    std::unique_lock<std::mutex> lock(m_);
    joined_ = true;
    ended_.notify_all();
    ended_.wait(lock, [this] { return !drawing_; });
    const bool adopted = view && drawer_ && view->Adopt(*drawer_);
    drawer_.reset();
    // A view not taken is not waited for.
    if (!adopted) viewOnScreen_ = true;
    ended_.notify_all();
    if (!finished_) {
        attached_ = &progress;
        // The rows already there, as the decoder would have reported them.
        if (!adopted && rowsOf_ && rows_ > 0) progress.RowsDone(*rowsOf_, rows_);
        // The decoder steps often; a stop said there ends it.
        ended_.wait(lock, [this] { return finished_; });
        attached_ = nullptr;
    }
    if (failure_) std::rethrow_exception(failure_);
    return std::move(picture_);
}

bool StartDecode::Relay::Step(std::int64_t done, std::int64_t total)
{
    const std::lock_guard<std::mutex> lock(owner_.m_);
    if (owner_.attached_ && !owner_.attached_->Step(done, total)) owner_.stop_ = true;
    return !owner_.stop_;
}

void StartDecode::Relay::RowsDone(const Bitmap24& picture, int rows)
{
    // The first view is drawn here, between two rows, the decoder waiting.
    std::unique_lock<std::mutex> lock(owner_.m_);
    owner_.rowsOf_ = &picture;
    owner_.rows_ = rows;
    if (owner_.attached_) {
        owner_.attached_->RowsDone(picture, rows);
        return;
    }
    if (!owner_.drawer_ || !owner_.drawer_->RowsDone(picture, rows)) return;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kNicenessAfterTheView);
    owner_.ended_.wait_for(lock, kWaitForTheView, [this] { return owner_.stop_ || owner_.viewOnScreen_; });
}

void StartDecode::Relay::RowsEnd()
{
    const std::lock_guard<std::mutex> lock(owner_.m_);
    if (owner_.attached_) owner_.attached_->RowsEnd();
    owner_.rowsOf_ = nullptr;
    owner_.rows_ = 0;
}
