// The view's input: zoom, drag, wheel, keys and the adjustment buttons.
#include "SDIAppForm.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "AppHooks.h"
#include "State.h"
#include "ViewMath.h"

// ---------------------------------------------------------------- zoom

void TSDIAppForm::ImgIncExecute(QObject*)
{
    ratio = ratio + Calc_StepRatio(0, ratio);
    ImgResize();
    RequestRedraw();
}

void TSDIAppForm::ImgDecExecute(QObject*)
{
    ratio = ratio - Calc_StepRatio(1, ratio);
    ImgResize();
    RequestRedraw();
}

void TSDIAppForm::OrgExecute(QObject*)
{
    dX = 0;
    dY = 0;
    ratio = 100;
    ImgResize();
    RequestRedraw();
}

// ---------------------------------------------------------------- drag

void TSDIAppForm::Image1MouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    sX = X;
    sY = Y;
    mouse_down = true;
    Label_X->setText(QStringLiteral(" X:") + QString::number(PictureCoord(X, ratio, dX)));
    Label_Y->setText(QStringLiteral(" Y:") + QString::number(PictureCoord(Y, ratio, dY)));
}

void TSDIAppForm::Image1MouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    if (mouse_down) {
        dX = DraggedOffset(dX, sX, X, ratio);
        dY = DraggedOffset(dY, sY, Y, ratio);
        ApplyBoxSizes();
        // The shifted view stays up until the exact one replaces it.
        Image1->EndDrag();
        RequestRedraw();
    }
    mouse_down = false;
}

void TSDIAppForm::Image1MouseMove(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    // Only the last view moves; the state changes at the release, as before.
    if (mouse_down) Image1->ShowDragShift(X - sX, Y - sY);
}

void TSDIAppForm::ApplyBoxSizes()
{
    if (KeepsItsWindow()) {
        FillClientArea();
        return;
    }
    // The boxes hold the last sizes shown; empty before the first.
    auto boxValue = [](const QLineEdit* e, int current) {
        bool ok = false;
        const int v = e->text().toInt(&ok, 10);
        return e->text().isEmpty() || !ok ? current : v;
    };
    const Layout l =
        ReleaseLayout({boxValue(Edit_W, Image1->DeviceWidth()), boxValue(Edit_H, Image1->DeviceHeight())},
                      ScreenSize(), ScaledLimits(Scale()));
    Image1->SetDeviceSize(l.image.w, l.image.h);
    SetOuterSize(l.window.w, l.window.h);
    Edit_W->setText(QString::number(Image1->DeviceWidth()));
    Edit_H->setText(QString::number(Image1->DeviceHeight()));
}

// ---------------------------------------------------------------- wheel and keys

void TSDIAppForm::Image1MouseWheel(QObject*, Qt::KeyboardModifiers, int X, int Y, int WheelDelta, qint64 TimeMs)
{
    const int notches = WheelNotches(&wheelPending_, WheelDelta);
    if (notches == 0) return;
    // One step of the grid a notch; the offsets come from where the run of
    // notches began, so that one truncation is all the point can drift.
    const int old = ratio;
    for (int k = 0; k < std::abs(notches); ++k) {
        const int next = notches > 0 ? ratio + Calc_StepRatio(0, ratio) : ratio - Calc_StepRatio(1, ratio);
        if (next == ratio) break; // an end of the grid
        ratio = next;
    }
    const Point2 o = wheelAnchor_.Zoom({X, Y}, TimeMs, old, {dX, dY}, ratio);
    dX = o.x;
    dY = o.y;
    ImgResize();
    RequestRedraw();
}

void TSDIAppForm::wheelEvent(QWheelEvent* e)
{
    // Reaches here from every child that has no use for the wheel.
    e->accept();
    if (e->angleDelta().y() == 0) return;
    // The pointer in device pixels of the view, as for the drag.
    const QPointF p = Image1->mapFrom(this, e->position());
    const int x = DevicePixel(p.x(), Scale());
    const int y = DevicePixel(p.y(), Scale());
    gate_.Enter(EventGate::Kind::ViewInput,
                [this, mods = e->modifiers(), x, y, delta = e->angleDelta().y(), t = qint64(e->timestamp())] {
                    Image1MouseWheel(this, mods, x, y, delta, t);
                });
}

void TSDIAppForm::ScrollView(int x, int y)
{
    dX = DraggedOffset(dX, 0, x, ratio);
    dY = DraggedOffset(dY, 0, y, ratio);
    ApplyBoxSizes();
    RequestRedraw();
}

bool TSDIAppForm::FormKeyDown(QObject*, int Key, Qt::KeyboardModifiers Shift)
{
    // Keys typed into an edit box are its own.
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) return false;
    const Qt::KeyboardModifiers mods = Shift & ~Qt::KeypadModifier;
    // '+' takes Shift on many keyboards; Alt and Meta combinations belong to others.
    if (mods & ~(Qt::ControlModifier | Qt::ShiftModifier)) return false;
    switch (Key) {
    case Qt::Key_Plus:
        ImgInc->trigger();
        return true;
    case Qt::Key_Minus:
        ImgDec->trigger();
        return true;
    case Qt::Key_0:
        Org->trigger();
        return true;
    default:
        break;
    }
    if (mods & Qt::ControlModifier) return false;
    // As scroll bars would: Right shows more of the right side, so the
    // picture moves left, as a drag to the left would move it.
    const bool fine = mods & Qt::ShiftModifier;
    const int across = ScrollLength(Image1->DeviceWidth(), fine);
    const int down = ScrollLength(Image1->DeviceHeight(), fine);
    switch (Key) {
    case Qt::Key_Left: ScrollView(across, 0); return true;
    case Qt::Key_Right: ScrollView(-across, 0); return true;
    case Qt::Key_Up: ScrollView(0, down); return true;
    case Qt::Key_Down: ScrollView(0, -down); return true;
    default: return false;
    }
}

void TSDIAppForm::BindViewKeys()
{
    // Shortcuts rather than key presses: a focused tool button would take the
    // arrows for moving the focus, while an edit box still keeps its keys.
    const Qt::KeyboardModifiers none, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Plus, none},  {Qt::Key_Plus, shift},  {Qt::Key_Plus, ctrl},  {Qt::Key_Plus, ctrl | shift},
        {Qt::Key_Minus, none}, {Qt::Key_Minus, ctrl},  {Qt::Key_0, none},     {Qt::Key_0, ctrl},
        {Qt::Key_Left, none},  {Qt::Key_Left, shift}, {Qt::Key_Right, none}, {Qt::Key_Right, shift},
        {Qt::Key_Up, none},    {Qt::Key_Up, shift},    {Qt::Key_Down, none},  {Qt::Key_Down, shift},
    };
    for (const auto& [key, mods] : keys) {
        auto* sc = new QShortcut(QKeySequence(QKeyCombination(mods, key)), this);
        auto run = [this, key, mods] {
            gate_.Enter(EventGate::Kind::ViewInput, [this, key, mods] { FormKeyDown(this, key, mods); });
        };
        connect(sc, &QShortcut::activated, this, run);
        // "+" typed with Shift can match both of its shortcuts: one runs.
        connect(sc, &QShortcut::activatedAmbiguously, this, run);
    }
}

// ---------------------------------------------------------------- adjustments

void TSDIAppForm::WaitForStatistics() { statistics_->Finish(); }
bool TSDIAppForm::StepsWaitForStatistics() const { return statistics_->Waiting(); }

// The brightness steps are multiples of SigmaY: a step asked for before the
// statistics are in is made when they come, in its turn.
void TSDIAppForm::Button_YPClick(QObject*)
{
    statistics_->WhenIn([this] {
        CoefY = std::min(3.0, CoefY + 0.1);
        RequestRedraw();
    });
}

void TSDIAppForm::Button_YMClick(QObject*)
{
    statistics_->WhenIn([this] {
        CoefY = std::max(-3.0, CoefY - 0.1);
        RequestRedraw();
    });
}

void TSDIAppForm::Button_EPClick(QObject*)
{
    CoefE = std::min(20.0, CoefE + 1.0);
    RequestRedraw();
}

void TSDIAppForm::Button_EMClick(QObject*)
{
    CoefE = std::max(-3.0, CoefE - 1.0);
    RequestRedraw();
}

void TSDIAppForm::RstExecute(QObject*)
{
    CoefY = 0;
    CoefE = 1.0;
    RequestRedraw();
}
