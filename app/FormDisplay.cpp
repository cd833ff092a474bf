/*
 * Ties the display pass to the main window through DisplayTarget, and lets the pass run on a
 * worker without touching widgets there. Normally DisplayTarget is the one FormSink, which passes
 * calls straight to the form. During a background pass a RecordingSink takes its place, and its
 * calls are replayed to the FormSink on the calling thread after the worker has ended.
 */
#include "FormDisplay.h"

#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "DisplaySink.h"
#include "ImgDisp.h"
#include "LongWork.h"
#include "SDIAppForm.h"

namespace {
class FormSink : public DisplaySink {
public:
    explicit FormSink(TSDIAppForm* f) : f_(f) {}
    const TSDIAppForm* Form() const { return f_; }
    int ImageWidth() const override { return f_->ImageWidth(); }
    int ImageHeight() const override { return f_->ImageHeight(); }
    void SetImage(Bitmap24&& view) override { f_->SetImage(std::move(view)); }
    void SetCoefLabels(const std::string& yc, const std::string& ec) override { f_->SetCoefLabels(yc, ec); }
    void SetTimeLabel(const std::string& text) override { f_->SetTimeLabel(text); }
    void ShowMessage(const std::string& text) override { f_->ShowMessage(text); }

private:
    TSDIAppForm* f_;
};

// Owns what DisplayTarget points to while a form is connected.
std::unique_ptr<FormSink> sink;

// Stands in for the form during a pass on a worker: the viewport size taken
// beforehand, every call kept to be made on the GUI thread afterwards.
class RecordingSink : public DisplaySink {
public:
    RecordingSink(int w, int h) : w_(w), h_(h) {}
    int ImageWidth() const override { return w_; }
    int ImageHeight() const override { return h_; }
    void SetImage(Bitmap24&& view) override
    {
        // Shared, so that copying the closure does not copy the pixels. The replay moves them out,
        // so each call can run only once.
        auto kept = std::make_shared<Bitmap24>(std::move(view));
        calls_.push_back([kept](DisplaySink& s) { s.SetImage(std::move(*kept)); });
    }
    void SetCoefLabels(const std::string& yc, const std::string& ec) override
    {
        // The texts are copied, as the references need not outlive the pass.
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
    std::vector<std::function<void(DisplaySink&)>> calls_;
};
} // namespace

void ConnectDisplay(TSDIAppForm* form)
{
    // Cleared first, so that it does not point to the old sink while that is destroyed.
    DisplayTarget = nullptr;
    sink = form ? std::make_unique<FormSink>(form) : nullptr;
    DisplayTarget = sink.get();
}

void DisconnectDisplay(const TSDIAppForm* form)
{
    // A form that is not the connected one leaves the display alone.
    if (sink && sink->Form() == form) ConnectDisplay(nullptr);
}

void ImgDispInBackground(TSDIAppForm* form, int w, int h)
{
    if (!sink || sink->Form() != form || DisplayTarget != sink.get()) {
        ImgDisp();
        return;
    }
    // Any negative size means the form's own; 0 is taken as given.
    RecordingSink recording(w >= 0 ? w : form->ImageWidth(), h >= 0 ? h : form->ImageHeight());
    DisplayTarget = &recording;
    // Declared after recording and so destroyed before it, which keeps the recorded calls alive
    // for the replay.
    struct Restore {
        RecordingSink& r;
        ~Restore()
        {
            // The form's sink again, and what the pass gave it, also after a failure.
            DisplayTarget = sink.get();
            // Events run during the wait and may disconnect the form; the recorded calls are then
            // dropped.
            if (sink) r.Replay(*sink);
        }
    } restore{recording};
    // A redraw cannot be undone halfway: no cancel button.
    LongWork::Run(form, QStringLiteral("表示しています…"), LongWork::OnCancel::Keep, [](Progress&) { ImgDisp(); },
                  false);
}
