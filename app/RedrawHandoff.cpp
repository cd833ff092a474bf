// A redraw for a handler: prepared and published on the GUI thread, rendered on a worker.
#include "SDIAppForm.h"

#include <QLabel>
#include <memory>

#include "AppHooks.h"
#include "ImgDisp.h"
#include "LongWork.h"

void TSDIAppForm::ConnectDisplay() { DisplayTarget = this; }

void TSDIAppForm::ImgDispInBackground(int w, int h)
{
    if (DisplayTarget != this) {
        ImgDisp();
        return;
    }
    // Copies in on the GUI thread, the passes alone on the worker, the
    // results out on the GUI thread: the worker reads nothing that the
    // window's thread writes meanwhile.
    Redraw r;
    PrepareRedraw(r, *this, w >= 0 ? w : ImageWidth(), h >= 0 ? h : ImageHeight());
    // A redraw cannot be undone halfway: no cancel button.
    LongWork::Run(this, QStringLiteral("表示しています…"), LongWork::OnCancel::Keep,
                  [this, &r](Progress&) { RenderRedraw(r, &renderer_); }, false);
    PublishRedraw(r, *this);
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
