// A redraw for a handler: the display pass on a worker, its results on the GUI thread.
#include "SDIAppForm.h"

#include <QLabel>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "AppHooks.h"
#include "ImgDisp.h"
#include "LongWork.h"

// ---------------------------------------------------------------- display

namespace {
// Stands in for the form during a pass on a worker: the viewport size taken
// beforehand, every call kept to be made on the GUI thread afterwards.
class RecordingSink : public DisplaySink {
public:
    // `frame`: the form's spare frame, taken on the GUI thread beforehand.
    RecordingSink(int w, int h, std::unique_ptr<ViewFrame> frame) : w_(w), h_(h), frame_(std::move(frame)) {}
    int ImageWidth() const override { return w_; }
    int ImageHeight() const override { return h_; }
    void SetImage(Bitmap24&& view) override
    {
        auto kept = std::make_shared<Bitmap24>(std::move(view));
        calls_.push_back([kept](DisplaySink& s) { s.SetImage(std::move(*kept)); });
    }
    std::unique_ptr<ViewFrame> LendFrame() override { return std::move(frame_); }
    void ShowFrame(std::unique_ptr<ViewFrame> frame) override
    {
        auto kept = std::make_shared<std::unique_ptr<ViewFrame>>(std::move(frame));
        calls_.push_back([kept](DisplaySink& s) { s.ShowFrame(std::move(*kept)); });
    }
    void SetCoefLabels(const std::string& yc, const std::string& ec) override
    {
        calls_.push_back([yc, ec](DisplaySink& s) { s.SetCoefLabels(yc, ec); });
    }
    void SetTimeLabel(const std::string& text) override
    {
        calls_.push_back([text](DisplaySink& s) { s.SetTimeLabel(text); });
    }
    void ShowMessage(const std::string& text) override
    {
        calls_.push_back([text](DisplaySink& s) { s.ShowMessage(text); });
    }
    void Replay(DisplaySink& to)
    {
        for (auto& call : calls_) call(to);
        calls_.clear();
    }

private:
    int w_, h_;
    std::unique_ptr<ViewFrame> frame_;
    std::vector<std::function<void(DisplaySink&)>> calls_;
};
} // namespace

void TSDIAppForm::ConnectDisplay() { DisplayTarget = this; }

void TSDIAppForm::ImgDispInBackground(int w, int h)
{
    if (DisplayTarget != this) {
        ImgDisp();
        return;
    }
    RecordingSink recording(w >= 0 ? w : ImageWidth(), h >= 0 ? h : ImageHeight(), LendFrame());
    DisplayTarget = &recording;
    struct Restore {
        TSDIAppForm* form;
        RecordingSink& r;
        ~Restore()
        {
            // The form as the display again, and what the pass gave it, also
            // after a failure.
            DisplayTarget = form;
            r.Replay(*form);
        }
    } restore{this, recording};
    // A redraw cannot be undone halfway: no cancel button.
    LongWork::Run(this, QStringLiteral("表示しています…"), LongWork::OnCancel::Keep, [](Progress&) { ImgDisp(); },
                  false);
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
