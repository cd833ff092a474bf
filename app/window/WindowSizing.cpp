// The window's size: the sizing rule of a zoom step or an open, and the
// window that the user or the window manager sizes (maximised, full screen,
// dragged by its border), where the view fills the client area instead.
// Also the keys that size the view: F (fit), F11 and Esc (full screen).
#include "SDIAppForm.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <algorithm>

#include "AppHooks.h"
#include "PictureMemory.h"
#include "State.h"
#include "ViewMath.h"

namespace {
// A screen's size in device pixels at scale k; none without a screen.
Size2 DeviceScreenSize(const QScreen* s, double k)
{
    const QSize z = s ? s->geometry().size() : QSize(0, 0);
    return {DeviceLength(z.width(), k), DeviceLength(z.height(), k)};
}
} // namespace

double TSDIAppForm::Scale() const { return devicePixelRatioF(); }

Size2 TSDIAppForm::ScreenSize() const { return DeviceScreenSize(screen(), Scale()); }

void TSDIAppForm::SetOuterSize(int w, int h)
{
    // The frame is known once the window system has shown the window; before
    // that, and with no window manager, there is none. Back from full screen
    // the window manager may not have put it back yet: the last one seen.
    QSize frame = frameGeometry().size() - geometry().size();
    if (!isFullScreen()) {
        if (frame.isEmpty()) frame = lastFrame_;
        else lastFrame_ = frame;
    }
    ruleOuter_ = {w, h};
    const double s = Scale();
    const QSize outer(WindowLogical(w, s), WindowLogical(h, s));
    RequestSize(QSize(std::max(0, outer.width() - frame.width()), std::max(0, outer.height() - frame.height())));
    // A window reaching past the work area would hide rows and columns of the view.
    if (const QScreen* scr = screen()) {
        const QRect a = scr->availableGeometry();
        const QPoint at = frameGeometry().topLeft();
        const Point2 p = KeepInside({at.x(), at.y()}, {outer.width(), outer.height()},
                                    {a.x(), a.y(), a.width(), a.height()});
        if (p.x != at.x() || p.y != at.y()) move(p.x, p.y);
    }
}

ViewSizing NewWindowSizing()
{
    // Where a window not shown yet is: the primary screen.
    const QScreen* s = QGuiApplication::primaryScreen();
    const double k = s ? s->devicePixelRatio() : 1.0;
    return ViewSizing{DeviceScreenSize(s, k), ScaledLimits(k), std::nullopt};
}

QSize TSDIAppForm::ClientSize() const { return centralWidget()->size(); }

ViewSizing TSDIAppForm::Sizing() const
{
    ViewSizing s{ScreenSize(), ScaledLimits(Scale()), std::nullopt};
    if (KeepsItsWindow()) s.kept = ClientViewport();
    return s;
}

void TSDIAppForm::ShowViewSizes(int r)
{
    Label_P->setText(QStringLiteral(" ") + QString::number(r) + QStringLiteral("%"));
    Edit_W->setText(QString::number(Image1->DeviceWidth()));
    Edit_H->setText(QString::number(Image1->DeviceHeight()));
}

void TSDIAppForm::ImgResize() { ApplyLayout(Sizing().Of(bmp0->Width(), bmp0->Height(), ratio), ratio); }

void TSDIAppForm::ApplyLayout(const Layout& l, int r)
{
    Image1->SetDeviceSize(l.image.w, l.image.h);
    if (!KeepsItsWindow()) {
        sizedByHand_ = false;
        SetOuterSize(l.window.w, l.window.h);
    }
    ShowViewSizes(r);
}

void TSDIAppForm::PrepareHiddenWindow(bool read)
{
    // The window's memory (the window system's shared image) is made at its
    // first paint, and its first touch costs a fault a page: about 20 ms for
    // a large window on a virtual machine, on this thread, between the view
    // and the screen. Made here instead, while the view is still drawn, its
    // pages made present by another thread; the first paint finds it ready.
    if (isVisible() || size() == memoryMadeFor_) return;
    memoryMadeFor_ = size();
    create();
    QBackingStore* store = backingStore();
    if (!store) return;
    store->resize(size());
    store->beginPaint(QRegion(rect()));
    const QPaintDevice* device = store->paintDevice();
    if (device && device->devType() == QInternal::Image) {
        const auto* image = static_cast<const QImage*>(device);
        const auto bytes = static_cast<std::size_t>(image->sizeInBytes());
        EndReadingWindowMemory();
        if (read) {
            readingWindowMemory_ = image->constBits();
            ReadAhead(readingWindowMemory_, bytes);
        } else {
            MakePresentAhead(image->constBits(), bytes);
        }
    }
    store->endPaint();
    // The X server's first copy from that memory costs it a fault a page
    // as well (about 15 ms for the largest window here), after the first
    // paint. Taken now: the toolkit's scroll of the whole image by nothing
    // has the server copy it into its own copy of the window, which changes
    // no pixel. A flush of one pixel to the hidden window, which shows
    // nothing, first gives the toolkit the graphics context that uses.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        store->flush(QRegion(0, 0, 1, 1));
        store->scroll(QRegion(rect()), 0, 0);
    }
}

void TSDIAppForm::EndReadingWindowMemory()
{
    // Before the window's memory can go: a resize, a paint, the end.
    EndReadAhead(readingWindowMemory_);
    readingWindowMemory_ = nullptr;
}

void TSDIAppForm::PutWindowBack(QPoint at, QSize size, bool byHand)
{
    if (!KeepsItsWindow()) {
        RequestSize(size);
        move(at);
    }
    sizedByHand_ = byHand;
}

// ---------------------------------------------------------------- the window the user sizes

void TSDIAppForm::RequestSize(QSize inner)
{
    // Remembered to tell the window manager's answers to these requests from
    // a size someone else chose; several may be on their way at once.
    requestedSizes_.push_back(inner);
    if (requestedSizes_.size() > 16) requestedSizes_.erase(requestedSizes_.begin());
    resize(inner);
}

bool TSDIAppForm::KeepsItsWindow() const { return sizedByHand_ && (isMaximized() || isFullScreen()); }

Size2 TSDIAppForm::ClientViewport() const
{
    // Image1 keeps its place; it reaches the client area's right and bottom edges.
    const double s = Scale();
    const QSize c = ClientSize();
    const QPoint at = Image1->pos();
    return {std::max(0, DeviceLength(c.width(), s) - DeviceLength(at.x(), s)),
            std::max(0, DeviceLength(c.height(), s) - DeviceLength(at.y(), s))};
}

void TSDIAppForm::FillClientArea()
{
    const Size2 v = ClientViewport();
    Image1->SetDeviceSize(v.w, v.h);
    ShowViewSizes(ratio);
}

void TSDIAppForm::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (std::find(requestedSizes_.begin(), requestedSizes_.end(), e->size()) != requestedSizes_.end()) return;
    // Sized by someone else: maximised, full screen or by its border. Without
    // a window manager this never happens.
    sizedByHand_ = true;
    FollowWindow(false);
}

void TSDIAppForm::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    // A window shown before the window manager framed it was sized without
    // its frame: once the frame is there, the rule's size again.
    if (!fitFrameOnce_ || (frameGeometry().size() - geometry().size()).isEmpty()) return;
    fitFrameOnce_ = false;
    if (ruleOuter_.w > 0 && !sizedByHand_ && !isMaximized() && !isFullScreen()) SetOuterSize(ruleOuter_.w, ruleOuter_.h);
}

void TSDIAppForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    if (leaveFullScreen_) leaveFullScreen_->setEnabled(isFullScreen() || InfoShown());
    if (!sizedByHand_) return;
    const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(e)->oldState();
    const Qt::WindowStates large = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (!(old & large) || (windowState() & large)) return;
    // Back from full screen: as the window was before it, sized by hand or
    // by the rule.
    if (returningFromFullScreen_) {
        sizedByHand_ = byHandBeforeFullScreen_;
        FollowWindow(!sizedByHand_);
        return;
    }
    // Back to a normal window: the sizing rule again.
    FollowWindow(true);
}

void TSDIAppForm::FollowWindow(bool byRule)
{
    // After the event that changed the size; while long work runs (an open,
    // a save, a redraw), once it has ended.
    QMetaObject::invokeMethod(
        this,
        [this, byRule] {
            gate_.Enter(EventGate::Kind::Request, [this, byRule] {
                if (byRule) ImgResize();
                else FillClientArea();
                RequestRedraw();
            });
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- fit and full screen

void TSDIAppForm::FitExecute(QObject*)
{
    // The largest viewport the sizing rule gives on this screen, or the one
    // the window has when the user sized it.
    const Size2 room = KeepsItsWindow() ? ClientViewport() : LargestViewport(ScreenSize(), ScaledLimits(Scale()));
    // The whole picture: from its top-left corner, as Org.
    dX = 0;
    dY = 0;
    ratio = FitRatio(bmp0->Width(), bmp0->Height(), room);
    ImgResize();
    RequestRedraw();
}

void TSDIAppForm::FullScreenExecute(QObject*)
{
    if (isFullScreen()) LeaveFullScreen();
    else {
        wasMaximized_ = isMaximized();
        beforeFullScreen_ = geometry();
        if (const QSize frame = frameGeometry().size() - geometry().size(); !frame.isEmpty()) lastFrame_ = frame;
        byHandBeforeFullScreen_ = sizedByHand_;
        showFullScreen();
    }
}

void TSDIAppForm::LeaveFullScreen()
{
    if (!isFullScreen()) return;
    if (wasMaximized_) {
        showMaximized();
        return;
    }
    // Until the window manager's answer comes, Qt knows the full screen's
    // place: a size asked for now would put the window at the screen's
    // corner. The window goes back where it was, at the size it had.
    returningFromFullScreen_ = true;
    showNormal();
    returningFromFullScreen_ = false;
    requestedSizes_.push_back(beforeFullScreen_.size());
    setGeometry(beforeFullScreen_);
}

void TSDIAppForm::BindWindowKeys()
{
    // As the other view keys: shortcuts of the window, but not while an edit
    // box has the focus.
    const auto bind = [this](Qt::Key key, auto action) {
        auto* sc = new QShortcut(QKeySequence(key), this);
        connect(sc, &QShortcut::activated, this, [this, action] {
            if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) return;
            gate_.Enter(EventGate::Kind::ViewInput, action);
        });
        return sc;
    };
    bind(Qt::Key_F, [this] { FitExecute(this); });
    bind(Qt::Key_F11, [this] { FullScreenExecute(this); });
    // Esc is taken only from a full screen or the facts panel, which it
    // hides first, so that it stays free otherwise.
    leaveFullScreen_ = bind(Qt::Key_Escape, [this] {
        if (!HideInfo()) LeaveFullScreen();
    });
    leaveFullScreen_->setEnabled(false);
}
