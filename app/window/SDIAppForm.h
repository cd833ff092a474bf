// The main window: tool bars, menu, actions, the image control and the
// handlers that bind them to the view state.
#pragma once
#include <QImage>
#include <QMainWindow>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bitmap24.h"
#include "DisplaySink.h"
#include "FirstViewAhead.h"
#include "EventGate.h"
#include "FileActions.h"
#include "FolderWalk.h"
#include "ImageControl.h"
#include "PictureLoader.h"
#include "PictureStatistics.h"
#include "RegularFile.h"
#include "Render.h"
#include "ViewMath.h"
#include "WheelAnchor.h"
#include "ViewSizing.h"

class Animation;
class StartDecode;
class Playback;
class PlaybackView;
class InfoPanel;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QShortcut;
class QToolBar;
class QToolButton;

// The sizes a new window's first view gets before the window is made.
ViewSizing NewWindowSizing();

class TSDIAppForm : public QMainWindow, public DisplaySink, public WalkHost, public FileActionsHost {
public:
    // With `startLayout` (the picture named at start, its size known), the
    // window's memory is made at that size before the form is built.
    explicit TSDIAppForm(QWidget* parent = nullptr, const Layout* startLayout = nullptr);
    ~TSDIAppForm() override;

    // Handlers. The sender is never used.
    void FileOpen1Execute(QObject* Sender);
    void FileSave1Execute(QObject* Sender);
    void FileExit1Execute(QObject* Sender);
    void HelpAbout1Execute(QObject* Sender);
    void ClipinExecute(QObject* Sender);
    void ClipoutExecute(QObject* Sender);
    void ImgIncExecute(QObject* Sender);
    void ImgDecExecute(QObject* Sender);
    void OrgExecute(QObject* Sender);
    void RstExecute(QObject* Sender);
    void Button_YPClick(QObject* Sender);
    void Button_YMClick(QObject* Sender);
    void Button_EPClick(QObject* Sender);
    void Button_EMClick(QObject* Sender);
    void Image1MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Image1MouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // The wheel anywhere over the window; X and Y in Image1's pixels, WheelDelta
    // in eighths of a degree (120 a notch), positive away from the user.
    // TimeMs: when it came; a pause ends a run of notches about one point.
    void Image1MouseWheel(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y, int WheelDelta,
                          qint64 TimeMs = 0);
    // Zoom and scroll keys; false when the key is not one of them (or an
    // edit box has the focus) and should go on to others.
    bool FormKeyDown(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    // F: the largest zoom step that shows the whole picture; F11: full
    // screen on and off.
    void FitExecute(QObject* Sender);
    void FullScreenExecute(QObject* Sender);
    // While the button is held on Image1: the last view follows the pointer.
    void Image1MouseMove(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // Something dropped on the window: its URLs, empty when it held none.
    void FormDragDrop(QObject* Sender, const QList<QUrl>& Urls);

    // Opens a picture file the way the open action does once its dialog has
    // returned the name: the dialog, the command line and a drop end here.
    // The name is the bytes the file system knows it by.
    void OpenPictureFile(const QByteArray& nativePath) override;

    // Sizes Image1 and the window to bmp0 at the current ratio; a window
    // that is maximised or full screen keeps its size, and Image1 fills it.
    void ImgResize();

    // Sets the outer size in device pixels (frame included, where the window
    // system draws one), then keeps the window inside its screen's work area.
    void SetOuterSize(int w, int h);
    // The desktop scale of the screen the window is on, and that screen's
    // size in device pixels.
    double Scale() const;
    Size2 ScreenSize() const;
    // The sizes a new view gets now (ViewSizing.h).
    ViewSizing Sizing() const;
    // The client area: the window less its frame and its menu bar.
    QSize ClientSize() const;

    // Makes this form where the display pass renders; a form going away
    // disconnects itself.
    void ConnectDisplay();
    // What the display pass reaches.
    int ImageWidth() const override;
    int ImageHeight() const override;
    void SetImage(Bitmap24&& view) override;
    std::unique_ptr<ViewFrame> LendFrame() override;
    void ShowFrame(std::unique_ptr<ViewFrame> frame) override;
    void SetCoefLabels(const std::string& yc, const std::string& ec) override;
    void SetTimeLabel(const std::string& text) override;
    void ShowMessage(const std::string& text) override;

    // The window of a start with a file, not yet shown: shown once it has
    // that picture's size (or its message), so that it appears once, at its
    // size, and at the latest after a short while.
    void ShowWhenSized();
    // A window not shown yet takes the size of a picture's first view
    // ahead of the open, and its memory is made present meanwhile.
    void SizeBeforeShown(const Layout& l);
    // The decode of the file named at start, for the open of that file.
    void AdoptStartDecode(std::unique_ptr<StartDecode> decode);
    // Views shown before their picture was whole, so far.
    int FirstViewsAhead() const { return firstViewsAhead_; }

    // Waits for the statistics of the current picture (AveY, SigmaY), which
    // are computed after its first view.
    void WaitForStatistics();
    bool StepsWaitForStatistics() const;

    // True once the exit action has begun or the window has closed: every
    // later event is ignored.
    bool Exiting() const { return exiting_; }
    // Where every event enters (EventGate.h).
    EventGate& Gate() { return gate_; }
    // The walk through the folder of the picture opened last.
    FolderWalk* Walk() const { return walk_; }
    // The facts panel over the view (I).
    InfoPanel* Info() const { return info_; }
    // Trash, delete, turns and their undo (FileActions.h).
    FileActions* Actions() const { return actions_; }
    // The working picture turned by quarters (clockwise positive) and shown
    // at the same ratio; an empty window once no picture is left.
    void TurnView(int quarters) override;
    void ShowNoPicture() override;

    // What the walk and the file actions ask of the window (Features.cpp).
    QWidget* HostWindow() override;
    QWidget* HostView() override;
    bool Closing() const override;
    void EnterRequest(std::function<void()> body) override;
    void ShowNote(const QString& text) override;
    std::optional<QByteArray> AfterLeaving(const QByteArray& nativePath) override;
    // The play of the shown picture when it moves (PlaybackView.cpp); null
    // for a still. For tests and measurements: the frame bmp0 holds, and
    // how many frames have become bmp0 so far.
    const Playback* CurrentPlayback() const;
    int PlaybackFrameOnScreen() const;
    int PlaybackFramesApplied() const;

    // Dialog state: the last confirmed paths and the filters.
    QString OpenDialogFileName;
    QString SaveDialogFileName;
    QString OpenDialogFilter;
    QString SaveDialogFilter;

    // Upper tool bar
    QToolBar* ToolBar1;
    QToolButton* ToolButton1;
    QToolButton* ToolButton2;
    QPushButton* Button_Ci;
    QPushButton* Button_Co;
    QLabel* Label_W;
    QLineEdit* Edit_W;
    QLabel* Label_H;
    QLineEdit* Edit_H;
    QLineEdit* Edit_S1;
    QLabel* Label_T;
    // Lower tool bar
    QToolBar* ToolBar2;
    QPushButton* Button_P;
    QPushButton* Button_M;
    QPushButton* Button_R;
    QPushButton* Button_O;
    QLabel* Label_P;
    QLabel* Label_X;
    QLabel* Label_Y;
    QPushButton* Button_YP;
    QPushButton* Button_YM;
    QLabel* Label_YC;
    QPushButton* Button_EP;
    QPushButton* Button_EM;
    QLabel* Label_EC;
    // Picture area
    QFrame* Splitter1;
    TImage* Image1;
    // Menu
    QMenu* File1;
    QMenu* Help1;
    // Actions
    QAction* FileNew1;
    QAction* FileOpen1;
    QAction* FileSave1;
    QAction* FileSaveAs1;
    QAction* FileExit1;
    QAction* EditCut1;
    QAction* EditCopy1;
    QAction* EditPaste1;
    QAction* HelpAbout1;
    QAction* Clipin;
    QAction* Clipout;
    QAction* ImgInc;
    QAction* ImgDec;
    QAction* Rst;
    QAction* Org;
    QAction* MoveToTrash1;
    QAction* DeleteForGood1;
    QAction* Undo1;
    QAction* TurnRight1;
    QAction* TurnLeft1;

protected:
    void closeEvent(QCloseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // The widgets, actions and menus with their names, captions and places.
    void BuildLayout();
    void BuildActions();
    void BuildMenus();
    void BuildClientArea();
    void Bind(QAction* action, void (TSDIAppForm::*handler)(QObject*),
              EventGate::Kind kind = EventGate::Kind::Request);
    // ImgDisp as long work: prepared on the GUI thread, the passes on a
    // worker while the window goes on painting (a large view at a high ratio
    // takes a while), then view, labels and time set on the GUI thread and
    // `then` called. When the form is not the display, plain ImgDisp. A
    // viewport size given (device pixels) stands for the one the form has.
    void ImgDispInBackground(int w, int h, std::function<void()> then);
    // Makes bmp0 the new picture and starts a fresh view of it; with
    // viewShown, its first view is on the screen already (ShowFirstView).
    // `then` once the window shows it.
    void NewPicture(PictureSnapshot picture, const QString& caption, bool viewShown, std::function<void()> then);
    // Sizes Image1 and the window to a layout at a ratio, and the boxes; a
    // window that keeps its size (maximised, full screen) keeps it.
    void ApplyLayout(const Layout& l, int r);

    // An open in two halves: up to the decode, and after it (on the GUI
    // thread, with what the decode gave).
    struct Opening;
    void StartOpen(const QByteArray& nativePath);
    void EndOpen(const std::shared_ptr<Opening>& o, PictureLoader::Loaded&& loaded);

    // The first view of a picture still being decoded, shown as the whole
    // picture would show it; what it covered is kept until the open ends.
    struct Covered {
        QString caption, p, w, h, x, y, yc, ec, t;
        QPoint at;
        QSize size;
        bool byHand;
        TImage::Sizes image;
        bool viewShown = false; // else only the window has its new size
    };
    // What an open is about to change, kept once: from the window's size
    // ahead of the first view, or from the view.
    void Cover();
    // The window at the first view's size while its rows are still decoded.
    void SizeForFirstView(const Layout& l);
    void ShowFirstView(FirstView&& view, const QString& fileName);
    // The open has ended: a first view stays when its picture is accepted
    // and is taken back when it is refused. True when one stays.
    bool EndFirstView(bool accepted);
    std::unique_ptr<Covered> covered_;
    // The picture Image1 holds, for saving and the clipboard.
    Bitmap24 ShownPicture() const;
    // After the offsets of a drag or scroll: re-applies the sizes in the
    // boxes to Image1, fits the window around it and rewrites the boxes.
    void ApplyBoxSizes();
    // The zoom and scroll keys as window shortcuts, each to FormKeyDown.
    void BindViewKeys();
    // Moves the view as a drag of (x, y) control pixels would.
    void ScrollView(int x, int y);
    // The view's redraw (RedrawHandoff.cpp): one at a time; zoom, scroll,
    // wheel and drag input that arrives meanwhile changes the state, its
    // frame is not shown, and one more redraw shows where all of it leads.
    // While other work runs, once it has ended.
    void RequestRedraw();

    // A picture that moves (PlaybackView.cpp): it plays once its still is
    // shown; each frame becomes bmp0 when no work reads it and goes through
    // RequestRedraw. P pauses, `,` and `.` step while paused.
    void BindPlaybackKeys();
    void StartPlayback(const QByteArray& nativePath, int type, const std::optional<FileStamp>& stamp);
    void BeginPlaying(std::unique_ptr<Animation> animation, Bitmap24&& first);
    void StopPlayback();
    void TakeFrame(int k, Bitmap24&& frame);
    void AskApplyFrame();
    void ApplyFrame();
    void PlaybackKey(int key);
    void PlaybackTurned(int quarters);
    void UpdatePlaybackSeen();
    void ShowFrameNumber();
    bool PlaybackRuns() const; // playing, not paused

    // The window the user sizes (WindowSizing.cpp).
    void BindWindowKeys();
    // The features' keys and menu items (Features.cpp).
    void BindInfoKeys();
    void BindFileActions();
    bool HideInfo(); // false when the panel was not shown
    bool InfoShown() const;
    void ShowViewSizes(int r);
    void RequestSize(QSize inner);
    // The window as it was before a first view that was taken back.
    void PutWindowBack(QPoint at, QSize size, bool byHand);
    bool KeepsItsWindow() const;
    Size2 ClientViewport() const;
    void FillClientArea();
    void FollowWindow(bool byRule);
    void LeaveFullScreen();

    bool exiting_ = false;
    EventGate gate_;
    Renderer renderer_; // the window's redraws: one at a time, on a worker
    PictureLoader* loader_ = nullptr; // a child of the form
    FolderWalk* walk_ = nullptr; // a child of the form
    InfoPanel* info_ = nullptr;  // a child of Image1
    FileActions* actions_ = nullptr; // a child of the form
    std::unique_ptr<PictureStatistics> statistics_;
    int wheelPending_ = 0; // wheel angle not yet a whole notch
    WheelAnchor wheelAnchor_;
    bool redrawing_ = false;
    bool redrawAgain_ = false;
    bool redrawWaits_ = false;  // for other work to end
    std::vector<QSize> requestedSizes_; // the window sizes asked for lately
    bool sizedByHand_ = false;          // the last size came from someone else
    bool wasMaximized_ = false;         // before full screen
    QRect beforeFullScreen_;            // the normal window's place and size before full screen
    bool byHandBeforeFullScreen_ = false;
    bool returningFromFullScreen_ = false;
    QSize lastFrame_{0, 0};             // the frame of the normal window seen last (none yet)
    QShortcut* leaveFullScreen_ = nullptr;
    // The file the picture was opened from; none for the clipboard's.
    std::optional<FileStamp> openedFrom_;
    int firstViewsAhead_ = 0;
    bool showWhenSized_ = false;
    QSize memoryMadeFor_; // the window size whose memory was made ahead
    // Shown before its frame was known: the sizing rule's outer size is
    // given again once the window manager has put its frame around it.
    bool fitFrameOnce_ = false;
    Size2 ruleOuter_{0, 0};
    // Shows the window that waits for its size.
    void ShowIfWaiting();
    // A window not shown yet at a new size: its memory made now and made
    // present on another core, so that its first paint does not fault. With
    // `read`, each page is read there too, until EndReadingWindowMemory().
    void PrepareHiddenWindow(bool read = false);
    void EndReadingWindowMemory();
    const void* readingWindowMemory_ = nullptr;
    std::unique_ptr<PlaybackView> play_;
};

extern TSDIAppForm* SDIAppForm;

// Refreshes the caption, the enabled controls and the dialog filters.
void FunctionSetting();

// The captions of the window.
QString StartCaption(const QString& fileName);
QString FileCaption(const QString& fileName, int w, int h);
QString ClipboardCaption(int w, int h);

// Shown by save and Clipout before the first display pass.
extern const char* const NoViewMessage;
// Shown when what was dropped is not a file on this computer.
extern const char* const DropRefusedMessage;
