// The main window itself: its captions, construction, sizing and the shell
// actions. Its other jobs have files of their own: ImageControl.cpp,
// ViewInput.cpp, PictureFiles.cpp, ClipboardActions.cpp, RedrawHandoff.cpp,
// WindowSizing.cpp (and the layout in SDIAppFormLayout.cpp).
#include "SDIAppForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <algorithm>
#include <initializer_list>
#include <memory>

#include "AboutBox.h"
#include "AppHooks.h"
#include "FileActions.h"
#include "FolderWalk.h"
#include "Formats.h"
#include "LongWork.h"
#include "PlaybackView.h"
#include "State.h"
#include "Version.h"
#include "ViewMath.h"

TSDIAppForm* SDIAppForm = nullptr;

namespace {

// "description (patterns)|patterns;" for both dialogs, from the types' table.
QString DialogFilter(const QString& entry)
{
    const QString patterns = entry.section(QLatin1Char('('), 1).chopped(1);
    return entry + QLatin1Char('|') + patterns.split(QLatin1Char(' ')).join(QStringLiteral("; ")) + QLatin1Char(';');
}
QString OpenFilter() { return DialogFilter(OpenDialogFilters().first()); }
QString SaveFilter() { return DialogFilter(SaveDialogFilter()); }

QString Tag() { return QString::fromStdString(OS); }

} // namespace

QString StartCaption(const QString& fileName)
{
    return QStringLiteral("PelmoraAmber(") + Tag() + QStringLiteral(") ") + fileName +
           QStringLiteral(" 【画像ﾄﾞﾗｯｸﾞで移動】");
}

QString FileCaption(const QString& fileName, int w, int h)
{
    return QStringLiteral("PelmoraAmber(") + Tag() + QStringLiteral(") ") + fileName + QStringLiteral(" (") +
           QString::number(w) + QStringLiteral("x") + QString::number(h) + QStringLiteral(") ") +
           QStringLiteral("【画像ﾄﾞﾗｯｸﾞで移動】");
}

QString ClipboardCaption(int w, int h)
{
    return QStringLiteral("PelmoraAmber(") + Tag() + QStringLiteral(") Clipboard") + QStringLiteral(" (") +
           QString::number(w) + QStringLiteral("x") + QString::number(h) + QStringLiteral(") ") +
           QStringLiteral("【ドラッグで移動】");
}

// ---------------------------------------------------------------- TSDIAppForm

TSDIAppForm::TSDIAppForm(QWidget* parent, const Layout* startLayout)
    : QMainWindow(parent), gate_(this, [this] { return exiting_; }),
      statistics_(std::make_unique<PictureStatistics>(this))
{
    SDIAppForm = this;
    // The reads of the window's memory below end with this constructor,
    // also when it throws.
    struct EndRead {
        TSDIAppForm* form;
        ~EndRead() { form->EndReadingWindowMemory(); }
    } endRead{this};
    // Placed as laid out: the frame's corner, as a window not made yet is placed.
    move(197, 111);
    // The window system clears its side of a large window's memory for
    // tens of milliseconds, and the window's show waits for it: asked for
    // first, it is done while the form is built. The start's open sizes
    // the window again, to the same size.
    if (startLayout) {
        SetOuterSize(startLayout->window.w, startLayout->window.h);
        PrepareHiddenWindow(true);
    }
    BuildLayout();

    OpenDialogFilter = OpenFilter() + QStringLiteral("\r\n");
    SaveDialogFilter = SaveFilter() + QStringLiteral("\r\n");

    setAcceptDrops(true);
    BindViewKeys();
    BindWindowKeys();
    BindInfoKeys();
    BindPlaybackKeys();
    loader_ = new PictureLoader(this);
    walk_ = new FolderWalk(*this, *loader_);
    actions_ = new FileActions(*this);
    BindFileActions();

    // Sized as laid out; the menu bar lies outside the client area.
    RequestSize(QSize(544, 261 + menuBar()->sizeHint().height()));

    FunctionSetting();
}

TSDIAppForm::~TSDIAppForm()
{
    // Work still running ends here: nothing of it continues on a form that goes.
    play_.reset(); // its frames and the readers opening one
    LongWork::Abandon();
    if (DisplayTarget == this) DisplayTarget = nullptr;
    if (SDIAppForm == this) SDIAppForm = nullptr;
}

void TSDIAppForm::Bind(QAction* action, void (TSDIAppForm::*handler)(QObject*), EventGate::Kind kind)
{
    connect(action, &QAction::triggered, this, [this, action, handler, kind] {
        gate_.Enter(kind, [this, action, handler] { (this->*handler)(action); });
    });
}

void TSDIAppForm::closeEvent(QCloseEvent* e)
{
    // Closing the window stops long work instead of waiting for it, and
    // lets no later event in: the program ends with it.
    if (LongWork::Busy()) LongWork::Cancel();
    QMainWindow::closeEvent(e);
    if (!e->isAccepted()) return;
    exiting_ = true;
    StopPlayback();
}

void FunctionSetting()
{
    TSDIAppForm* f = SDIAppForm;
    const QString name = QFileInfo(f->OpenDialogFileName).fileName();
    f->setWindowTitle(StartCaption(name));
    for (QWidget* w : std::initializer_list<QWidget*>{f->Image1, f->ToolButton1, f->ToolButton2, f->Button_P,
                                                      f->Button_M, f->Button_R, f->Button_O, f->Button_Ci,
                                                      f->Button_Co, f->Button_YP, f->Button_YM, f->Button_EP,
                                                      f->Button_EM})
        w->setEnabled(true);
    f->Edit_W->setEnabled(false);
    f->Edit_H->setEnabled(false);
    f->OpenDialogFilter = OpenFilter();
    f->SaveDialogFilter = SaveFilter();
}

// ---------------------------------------------------------------- shell

void TSDIAppForm::HelpAbout1Execute(QObject*)
{
    AboutBox->ProductName->setText(QStringLiteral("製品名：PelmoraAmber(") + Tag() + QStringLiteral(")"));
    AboutBox->Version->setText(QStringLiteral("バージョン " PELMORA_VERSION));
    AboutBox->Copyright->setText(QString::fromUtf8(CopyrightLine));
    AboutBox->Comments->setText(QString::fromUtf8(CommentsLine));
    AboutBox->FitLabels();
    AboutBox->CentreOn(screen());
    Hooks.showModal(*AboutBox);
}

void TSDIAppForm::FileExit1Execute(QObject*)
{
    // bmp0 is released once the event loop has ended (ShutDown); until then
    // every event that is still queued finds the handlers closed.
    exiting_ = true;
    close();
}
