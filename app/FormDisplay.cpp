#include "FormDisplay.h"

#include <memory>
#include <utility>

#include "DisplaySink.h"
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

std::unique_ptr<FormSink> sink;
} // namespace

void ConnectDisplay(TSDIAppForm* form)
{
    DisplayTarget = nullptr;
    sink = form ? std::make_unique<FormSink>(form) : nullptr;
    DisplayTarget = sink.get();
}

void DisconnectDisplay(const TSDIAppForm* form)
{
    if (sink && sink->Form() == form) ConnectDisplay(nullptr);
}
