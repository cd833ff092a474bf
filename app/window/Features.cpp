// The window's side of its features: what the folder walk and the file
// actions ask of it, the file actions' keys and menu items, the turned view,
// the empty window, and the facts panel's key.
#include "SDIAppForm.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>

#include "FileActions.h"
#include "FolderWalk.h"
#include "InfoPanel.h"
#include "QuarterTurn.h"
#include "State.h"

namespace {
// Keys typed into an edit box are its own.
bool EditHasFocus() { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }
} // namespace

QWidget* TSDIAppForm::HostWindow() { return this; }
QWidget* TSDIAppForm::HostView() { return Image1; }
bool TSDIAppForm::Closing() const { return gate_.Closing(); }
void TSDIAppForm::EnterRequest(std::function<void()> body) { gate_.Enter(EventGate::Kind::Request, std::move(body)); }
void TSDIAppForm::ShowNote(const QString& text) { walk_->ShowNote(text); }
std::optional<QByteArray> TSDIAppForm::AfterLeaving(const QByteArray& nativePath)
{
    loader_->Forget(nativePath);
    return walk_->AfterLeaving();
}

// ---------------------------------------------------------------- file actions

void TSDIAppForm::BindFileActions()
{
    const auto bind = [this](QAction* action, std::function<void()> handler) {
        connect(action, &QAction::triggered, this, [this, handler] {
            if (EditHasFocus()) return;
            gate_.Enter(EventGate::Kind::Request, [this, handler] { actions_->Request(handler); });
        });
    };
    bind(MoveToTrash1, [this] { actions_->MoveToTrashExecute(); });
    bind(DeleteForGood1, [this] { actions_->DeleteExecute(); });
    bind(Undo1, [this] { actions_->UndoExecute(); });
    bind(TurnRight1, [this] { actions_->TurnExecute(1); });
    bind(TurnLeft1, [this] { actions_->TurnExecute(-1); });
}

void TSDIAppForm::TurnView(int quarters)
{
    // A turn leaves the statistics as they are (the same pixels): those of
    // the picture before it, even when they are still being computed.
    SetPicture(QuarterTurned(*bmp0, quarters));
    PlaybackTurned(quarters); // the frames still to come turn alike
    loader_->ShownAltered();
    dX = 0;
    dY = 0;
    ImgResize();
    RequestRedraw();
    const QString caption = windowTitle();
    // The caption's size follows the turn.
    const QString from = QStringLiteral(" (%1x%2) ").arg(bmp0->Height()).arg(bmp0->Width());
    const QString to = QStringLiteral(" (%1x%2) ").arg(bmp0->Width()).arg(bmp0->Height());
    const qsizetype at = caption.lastIndexOf(from);
    if (at >= 0) setWindowTitle(QString(caption).replace(at, from.size(), to));
}

void TSDIAppForm::ShowNoPicture()
{
    StopPlayback();
    statistics_->Abandon();
    walk_->Leave();
    SetPicture(Bitmap24());
    openedFrom_.reset();
    dX = 0;
    dY = 0;
    ratio = 100;
    Image1->SetPicture(Bitmap24());
    setWindowTitle(StartCaption(QString()));
    Label_X->setText(QStringLiteral(" X:"));
    Label_Y->setText(QStringLiteral(" Y:"));
}

// ---------------------------------------------------------------- the facts panel

void TSDIAppForm::BindInfoKeys()
{
    info_ = new InfoPanel(Image1);
    auto* sc = new QShortcut(QKeySequence(Qt::Key_I), this);
    connect(sc, &QShortcut::activated, this, [this] {
        if (EditHasFocus()) return;
        gate_.Enter(EventGate::Kind::ViewInput, [this] {
            info_->Toggle();
            // Esc hides the panel first, also in full screen.
            if (leaveFullScreen_) leaveFullScreen_->setEnabled(isFullScreen() || info_->isVisible());
        });
    });
}

bool TSDIAppForm::HideInfo()
{
    const bool hid = info_ && info_->HideIfShown();
    if (leaveFullScreen_) leaveFullScreen_->setEnabled(isFullScreen());
    return hid;
}

bool TSDIAppForm::InfoShown() const { return info_ && info_->isVisible(); }
