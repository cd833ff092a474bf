// A redraw: prepared on the GUI thread, rendered on a worker, and published
// on the GUI thread when it still shows what the window asks for.
#include "SDIAppForm.h"

#include <QLabel>
#include <memory>

#include "AppHooks.h"
#include "ImgDisp.h"
#include "LongWork.h"

void TSDIAppForm::ConnectDisplay() { DisplayTarget = this; }

void TSDIAppForm::ImgDispInBackground(int w, int h, std::function<void()> then)
{
    if (DisplayTarget != this) {
        ImgDisp();
        if (then) then();
        return;
    }
    // Copies in on the GUI thread, the passes alone on the worker, the
    // results out on the GUI thread: the worker reads nothing that the
    // window's thread writes meanwhile.
    const auto r = std::make_shared<Redraw>();
    PrepareRedraw(*r, *this, w >= 0 ? w : ImageWidth(), h >= 0 ? h : ImageHeight());
    // A redraw cannot be undone halfway: no cancel button.
    LongWork::Start(
        this, QStringLiteral("表示しています…"), LongWork::OnCancel::Keep,
        [this, r](Progress&) { RenderRedraw(*r, &renderer_); },
        [this, r, then](const LongWork::Ended& ended) {
            // A pass that failed (short memory) leaves the view as it was;
            // what comes after it goes on, and the failure is reported.
            if (ended.failure) {
                if (r->frame) Image1->ReturnSpareFrame(std::move(r->frame));
            } else {
                PublishRedraw(*r, *this);
            }
            if (then) then();
            ended.Rethrow();
        },
        false);
}

void TSDIAppForm::RequestRedraw()
{
    if (redrawing_) {
        redrawAgain_ = true;
        return;
    }
    // Other work first (a size followed while a picture opens): the redraw
    // after it, of the state it leaves.
    if (LongWork::Busy()) {
        if (!redrawWaits_) {
            redrawWaits_ = true;
            LongWork::WhenFree(this, [this] {
                redrawWaits_ = false;
                RequestRedraw();
            });
        }
        return;
    }
    if (DisplayTarget != this) {
        ImgDisp();
        return;
    }
    redrawing_ = true;
    redrawAgain_ = false;
    gate_.SetViewRedrawRunning(true);
    const auto r = std::make_shared<Redraw>();
    PrepareRedraw(*r, *this, ImageWidth(), ImageHeight());
    LongWork::Start(
        this, QStringLiteral("表示しています…"), LongWork::OnCancel::Keep,
        [this, r](Progress&) { RenderRedraw(*r, &renderer_); },
        [this, r](const LongWork::Ended& ended) {
            redrawing_ = false;
            gate_.SetViewRedrawRunning(false);
            // Input that came meanwhile has changed what is asked for: this
            // frame is not shown (a drag's shift stays up until the frame of
            // its own offsets), and the next redraw shows where it all leads.
            const bool current =
                !ended.failure && RedrawIsCurrent(*r, ImageWidth(), ImageHeight());
            if (current) PublishRedraw(*r, *this);
            else if (r->frame) Image1->ReturnSpareFrame(std::move(r->frame));
            if (exiting_) return;
            if (redrawAgain_ || (!current && !ended.failure)) RequestRedraw();
            ended.Rethrow();
        },
        false, !PlaybackRuns());
}

int TSDIAppForm::ImageWidth() const { return Image1->DeviceWidth(); }
int TSDIAppForm::ImageHeight() const { return Image1->DeviceHeight(); }
void TSDIAppForm::SetImage(Bitmap24&& view) { Image1->SetPicture(view); }
std::unique_ptr<ViewFrame> TSDIAppForm::LendFrame() { return Image1->TakeSpareFrame(); }
void TSDIAppForm::ShowFrame(std::unique_ptr<ViewFrame> frame) { Image1->SetFrame(std::move(frame)); }

void TSDIAppForm::SetCoefLabels(const std::string& yc, const std::string& ec)
{
    Label_YC->setText(QString::fromStdString(yc));
    Label_EC->setText(QString::fromStdString(ec));
}

void TSDIAppForm::SetTimeLabel(const std::string& text) { Label_T->setText(QString::fromStdString(text)); }
void TSDIAppForm::ShowMessage(const std::string& text) { Hooks.message(QString::fromStdString(text)); }
