#include "ImageControl.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include "OpenTiming.h"
#include "ViewMath.h"

TImage::TImage(QWidget* parent, std::function<double()> scale, MouseSink mouse)
    : QWidget(parent), scale_(std::move(scale)), mouse_(std::move(mouse))
{
    setObjectName(QStringLiteral("Image1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::SetPicture(const Bitmap24& view)
{
    std::unique_ptr<ViewFrame> frame = TakeSpareFrame();
    frame->Assign(view);
    SetFrame(std::move(frame));
}

void TImage::SetFrame(std::unique_ptr<ViewFrame> frame)
{
    spare_ = std::move(frame_);
    frame_ = std::move(frame);
    Show();
}

void TImage::Show()
{
    // Drawn as it stands: the frame's words are what the raster paints
    // without converting (and what a window's backing store holds).
    QImage shown;
    if (frame_ && !frame_->Empty()) {
        shown = QImage(frame_->Bits(), frame_->Width(), frame_->Height(),
                       static_cast<qsizetype>(frame_->StrideBytes()), QImage::Format_RGB32);
        shown.setDevicePixelRatio(scale_());
    }
    shown_ = std::move(shown);
    if (dragEnding_) {
        dragShift_ = QPoint();
        dragEnding_ = false;
    }
    ++views_;
    update();
    if (shownHook_) shownHook_();
}

void TImage::ShowPrevious()
{
    std::swap(frame_, spare_);
    Show();
}

void TImage::ReturnSpareFrame(std::unique_ptr<ViewFrame> frame)
{
    if (!spare_) spare_ = std::move(frame);
}

TImage::Sizes TImage::SavedSizes() const { return {deviceW_, deviceH_, size()}; }

void TImage::RestoreSizes(const Sizes& s)
{
    deviceW_ = s.deviceW;
    deviceH_ = s.deviceH;
    resize(s.logical);
}

std::unique_ptr<ViewFrame> TImage::TakeSpareFrame()
{
    return spare_ ? std::move(spare_) : std::make_unique<ViewFrame>();
}

Bitmap24 TImage::Picture() const { return frame_ ? frame_->ToBitmap24() : Bitmap24(); }

void TImage::SetDeviceSize(int w, int h)
{
    deviceW_ = w;
    deviceH_ = h;
    const double s = scale_();
    resize(ViewportLogical(w, s), ViewportLogical(h, s));
}

int TImage::DeviceWidth() const { return deviceW_ >= 0 ? deviceW_ : DeviceLength(width(), scale_()); }
int TImage::DeviceHeight() const { return deviceH_ >= 0 ? deviceH_ : DeviceLength(height(), scale_()); }

void TImage::paintEvent(QPaintEvent* e)
{
    // The control paints all of itself (it is opaque): the view, and the
    // window's colour where there is none, so nothing is painted beneath it
    // first.
    QPainter p(this);
    const QBrush background = palette().brush(QPalette::Window);
    if (shown_.isNull()) {
        p.fillRect(e->rect(), background);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // One view pixel on one device pixel at any desktop scale.
    const double s = scale_();
    shown_.setDevicePixelRatio(s);
    const double right = shown_.width() / s, bottom = shown_.height() / s;
    if (dragShift_.isNull()) {
        p.drawImage(QPointF(0, 0), shown_);
    } else {
        // The view's own area: the moved view, and the grey of a view
        // outside the picture where it has moved away.
        const QRectF view(0, 0, right, bottom);
        const QRectF moved = view.translated(dragShift_.x() / s, dragShift_.y() / s);
        p.save();
        p.setClipRect(view);
        p.fillRect(view, QColor(128, 128, 128));
        p.drawImage(moved.topLeft(), shown_);
        p.restore();
    }
    // Beside and below the view, where the control is wider or taller.
    if (right < width()) p.fillRect(QRectF(right, 0, width() - right, height()), background);
    if (bottom < height()) p.fillRect(QRectF(0, bottom, right, height() - bottom), background);
    paintedView_ = views_;
    // Queued: they run once the paint has gone out to the window system.
    if (whenPainted_ && paintedView_ >= paintedWanted_) {
        QMetaObject::invokeMethod(this, std::move(whenPainted_), Qt::QueuedConnection);
        whenPainted_ = nullptr;
    }
    // Queued: it runs once the paint has gone out to the window system.
    if (OpenTiming::Armed())
        QMetaObject::invokeMethod(
            this,
            [v = views_] {
                if (!OpenTiming::Painted(v)) return;
                // A round trip (the pointer's state, on X11): the window
                // system answers once it has done what came before it.
                (void)QGuiApplication::queryKeyboardModifiers();
                OpenTiming::OnScreen();
            },
            Qt::QueuedConnection);
}

void TImage::WhenPainted(std::function<void()> then)
{
    paintedWanted_ = views_;
    whenPainted_ = std::move(then);
}

void TImage::ShowDragShift(int x, int y)
{
    dragShift_ = QPoint(x, y);
    dragEnding_ = false;
    update();
}

void TImage::EndDrag() { dragEnding_ = true; }

void TImage::mousePressEvent(QMouseEvent* e) { PassMouse(e, Mouse::Press); }
void TImage::mouseReleaseEvent(QMouseEvent* e) { PassMouse(e, Mouse::Release); }
// Moves come only while a button is held (no tracking).
void TImage::mouseMoveEvent(QMouseEvent* e) { PassMouse(e, Mouse::Move); }

void TImage::PassMouse(QMouseEvent* e, Mouse what)
{
    const double s = scale_();
    mouse_(what, e->button(), e->modifiers(), DevicePixel(e->position().x(), s), DevicePixel(e->position().y(), s));
}
