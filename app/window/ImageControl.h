// The image control of the main window.
#pragma once
#include <QImage>
#include <QWidget>
#include <cmath>
#include <functional>
#include <memory>

#include "Bitmap24.h"
#include "ViewFrame.h"

// A pointer position in the view's device pixels.
inline int DevicePixel(double logical, double scale) { return static_cast<int>(std::floor(logical * scale)); }

// The image control: shows the rendered view 1:1 from its top-left corner and
// passes its mouse presses, releases and moves on, in device pixels.
class TImage : public QWidget {
public:
    // A press, release or move at (x, y) device pixels.
    enum class Mouse { Press, Release, Move };
    using MouseSink = std::function<void(Mouse, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)>;
    // scale: the desktop scale of the window's screen now.
    TImage(QWidget* parent, std::function<double()> scale, MouseSink mouse);

    void SetPicture(const Bitmap24& view);
    // Shows a finished frame without copying it; the one it replaces is kept
    // to be lent to the next display pass.
    void SetFrame(std::unique_ptr<ViewFrame> frame);
    std::unique_ptr<ViewFrame> TakeSpareFrame();
    // A frame taken and not drawn into, back as the spare.
    void ReturnSpareFrame(std::unique_ptr<ViewFrame> frame);
    // The view before the last one again (none when there was none): a
    // picture refused after its first view gives the old view back.
    void ShowPrevious();
    // The viewport as an open found it, to be given back when it fails.
    struct Sizes {
        int deviceW, deviceH;
        QSize logical;
    };
    Sizes SavedSizes() const;
    void RestoreSizes(const Sizes& s);
    // The viewport in device pixels: the view is rendered at this size and
    // shown unscaled. Until it is set, the widget's own size at the scale.
    void SetDeviceSize(int w, int h);
    int DeviceWidth() const;
    int DeviceHeight() const;
    // The view shown, as a 24-bit bitmap (empty when there is none).
    Bitmap24 Picture() const;
    // Views set so far, and the number of the last one painted, for timing
    // the way to the first paint of a view.
    int ViewCount() const { return views_; }
    int PaintedView() const { return paintedView_; }
    // `then` once the view set last has been painted and gone out to the
    // window system (one at a time; a later call replaces it).
    void WhenPainted(std::function<void()> then);
    // During a drag: the view shown moved by (x, y) device pixels, with the
    // picture's grey where it uncovers the viewport.
    void ShowDragShift(int x, int y);
    // The drag has ended: the shift goes with the next view.
    void EndDrag();
    QPoint DragShift() const { return dragShift_; }
    // For tests that follow the views one by one: called after each is set.
    void SetShownHook(std::function<void()> hook) { shownHook_ = std::move(hook); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void Show(); // frame_ on the screen
    void PassMouse(QMouseEvent* e, Mouse what);

    std::function<double()> scale_;
    MouseSink mouse_;
    std::unique_ptr<ViewFrame> frame_; // the output of the last display pass
    std::unique_ptr<ViewFrame> spare_;
    QImage shown_;                     // over frame_'s memory
    int views_ = 0;
    int paintedView_ = 0;
    int paintedWanted_ = 0;
    std::function<void()> whenPainted_;
    int deviceW_ = -1; // -1: follows the widget
    int deviceH_ = -1;
    QPoint dragShift_;
    bool dragEnding_ = false;
    std::function<void()> shownHook_;
};
