// How the main window is built: its actions, menu, tool bars and picture
// area, with their names, captions, hints and places.
#include "SDIAppForm.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>

#include "AppHooks.h"

namespace {

// The installed icon; a drawn one where the program runs uninstalled.
QIcon WindowIcon()
{
    // The theme lookup gives a null icon when no theme offers this name, and that null test is
    // what leads on to the drawing below.
    const QIcon installed = QIcon::fromTheme(QStringLiteral("io.github.pelmora.PelmoraAmber"));
    if (!installed.isNull()) return installed;
    QPixmap pm(32, 32);
    // A new pixmap has undefined contents; the transparent fill also gives it an alpha channel, so
    // the corners outside the rounded square stay clear.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8a, 0x4b, 0x08), 2));
    p.setBrush(QColor(0xf2, 0xa9, 0x22));
    // The 2 wide pen is centred on the edge of the square, so the outline of 2 to 30 covers 1 to
    // 31 and is not cut off by the 32 pixel pixmap.
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xe0, 0x8a));
    p.drawEllipse(QRectF(8, 7, 10, 10));
    return QIcon(pm);
}

// The client area below the menu bar: two tool bars across its width, the
// splitter bar down its left edge and the image control at its fixed place.
class ClientArea : public QWidget {
public:
    using QWidget::QWidget;
    // Receives the new size of the area. It may be empty: resize events that come before
    // BuildClientArea has set it are passed over.
    std::function<void(QSize)> onResize;

protected:
    // No layout manager works in this area, so the bars follow the window only through this event.
    void resizeEvent(QResizeEvent*) override
    {
        if (onResize) onResize(size());
    }
};

// The ink of a caption: full-width signs such as ＋ carry wide side bearings.
int TextWidth(const QWidget* w, const QString& text)
{
    // Rounded up, so that ink 12.2 wide asks for 13 pixels and does not lose its last column.
    return static_cast<int>(std::ceil(QFontMetricsF(w->font()).tightBoundingRect(text).width()));
}

// Laid-out widths are kept where the caption fits; a wider caption (another
// font, a desktop scale that rounds up) widens its control instead of running
// into the border.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int w, int h)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A width of 0 leaves the label unfixed, to grow with its text. Otherwise the size is settled
    // here from the starting text; a later setText does not measure again, so w has to leave room
    // for the values shown later.
    if (w > 0) l->setFixedSize(std::max(w, TextWidth(l, text)), h);
    return l;
}

// Makes a button of fixed size, at least w wide, and wider where the caption plus the border of
// the current style needs it. Connecting the click is left to the caller.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int w, int h)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    QStyleOptionButton opt;
    // Gives the style the button's own state, font metrics and direction, on which its metrics may
    // depend.
    opt.initFrom(b);
    opt.text = text;
    // The margin metric counts once for the whole button, the frame once for each side. With a
    // margin of 6 and a frame of 2, a caption 14 wide needs 14 + 6 + 4 = 24, so a laid-out width
    // of 20 gives way to 24.
    const int margins = b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b) +
                        2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, b);
    b->setFixedSize(std::max(w, TextWidth(b, text) + margins), h);
    // A click does not take the focus, so an edit box being typed in keeps it; the button is still
    // reached with Tab.
    b->setFocusPolicy(Qt::TabFocus);
    b->setAutoDefault(false);
    return b;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int w, int h)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    // Taken as given, without measuring, since the contents of a box change while it is in use.
    e->setFixedSize(w, h);
    return e;
}

// Makes a bar that is a plain child of the client area. It is not handed to the main window's own
// tool bar areas, so its place comes from setGeometry in the resize callback.
QToolBar* MakeToolBar(QWidget* parent, const char* name)
{
    auto* t = new QToolBar(parent);
    t->setObjectName(QLatin1String(name));
    t->setMovable(false);
    t->setFloatable(false);
    t->setIconSize(QSize(16, 16));
    t->setContextMenuPolicy(Qt::PreventContextMenu);
    if (t->layout()) {
        // With no spacing and no margins the controls stand edge to edge, and their fixed widths
        // alone decide where each one begins.
        t->layout()->setSpacing(0);
        t->layout()->setContentsMargins(0, 0, 0, 0);
    }
    return t;
}

// Makes an action owned by parent. Without a shortcut or a hint nothing is set for it, and Qt then
// derives the tool tip from the caption.
QAction* MakeAction(QObject* parent, const char* name, const char* category, const QString& caption,
                    const QIcon& icon = QIcon(), const QKeySequence& shortcut = QKeySequence(),
                    const QString& hint = QString())
{
    auto* a = new QAction(icon, caption, parent);
    a->setObjectName(QLatin1String(name));
    // The category holds Japanese text and must be read as UTF-8; the object names are plain
    // ASCII, for which Latin-1 will do.
    a->setProperty("Category", QString::fromUtf8(category));
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    // A hint "short|long" shows the short part as the tool tip.
    if (!hint.isEmpty()) {
        // "新規|新規ファイルの作成" gives the tool tip "新規" and the status tip "新規ファイルの作成". A hint without a
        // bar would become the tool tip whole and leave the status tip empty.
        a->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
        a->setStatusTip(hint.section(QLatin1Char('|'), 1));
    }
    return a;
}

// Wires a push button to an action the way a bound control works: it shows
// the action's caption unless it has its own, and a click runs the action.
void BindButton(QPushButton* b, QAction* a) { QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger); }

} // namespace

void TSDIAppForm::BuildLayout()
{
    setObjectName(QStringLiteral("SDIAppForm"));
    setWindowTitle(QStringLiteral("PelmoraAmber"));
    setWindowIcon(WindowIcon());
    setContextMenuPolicy(Qt::PreventContextMenu);
    // The font comes before the controls: they inherit it when they are made, and MakeLabel and
    // MakeButton measure their captions with it just once. Set later, it could leave widths that
    // no longer fit.
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);

    // The actions must exist first, because the menus and the tool bars store their pointers and
    // read their captions.
    BuildActions();
    BuildMenus();
    BuildClientArea();
}

void TSDIAppForm::BuildActions()
{
    // ImageList1: of its icons only open and save are ever shown.
    const QIcon iconOpen = style()->standardIcon(QStyle::SP_DialogOpenButton);
    const QIcon iconSave = style()->standardIcon(QStyle::SP_DialogSaveButton);

    // ActionList1
    FileNew1 = MakeAction(this, "FileNew1", "ファイル", QStringLiteral("新規作成(&N)"), QIcon(),
                          QKeySequence(Qt::CTRL | Qt::Key_N), QStringLiteral("新規|新規ファイルの作成"));
    FileOpen1 = MakeAction(this, "FileOpen1", "ファイル", QStringLiteral("開く(&O)"), iconOpen,
                           QKeySequence(Qt::CTRL | Qt::Key_O), QStringLiteral("開く|ファイルを開く"));
    FileSave1 = MakeAction(this, "FileSave1", "ファイル", QStringLiteral("保存(&S)"), iconSave,
                           QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("保存|現在のファイルを保存"));
    FileSaveAs1 = MakeAction(this, "FileSaveAs1", "ファイル", QStringLiteral("名前を付けて保存(&A)..."), QIcon(),
                             QKeySequence(),
                             QStringLiteral("名前を付けて保存|現在のファイルをほかの名前で保存"));
    FileExit1 = MakeAction(this, "FileExit1", "ファイル", QStringLiteral("終了(&X)"), QIcon(), QKeySequence(),
                           QStringLiteral("終了|アプリケーションの終了"));
    EditCut1 = MakeAction(this, "EditCut1", "編集", QStringLiteral("切り取り(&T)"), QIcon(),
                          QKeySequence(Qt::CTRL | Qt::Key_X),
                          QStringLiteral("切り取り|選択部分を切り取り，クリップボードに送る"));
    EditCopy1 = MakeAction(this, "EditCopy1", "編集", QStringLiteral("コピー(&C)"), QIcon(),
                           QKeySequence(Qt::CTRL | Qt::Key_C),
                           QStringLiteral("コピー|選択範囲をクリップボードにコピー"));
    EditPaste1 = MakeAction(this, "EditPaste1", "編集", QStringLiteral("貼り付け(&P)"), QIcon(),
                            QKeySequence(Qt::CTRL | Qt::Key_V),
                            QStringLiteral("貼り付け|クリップボードの内容を貼り付ける"));
    HelpAbout1 = MakeAction(this, "HelpAbout1", "ヘルプ", QStringLiteral("バージョン情報(&A)..."), QIcon(),
                            QKeySequence(),
                            QStringLiteral("バージョン情報|プログラム情報，バージョン番号，著作権の表示"));
    Clipin = MakeAction(this, "Clipin", "編集", QStringLiteral("Clipin"));
    Clipout = MakeAction(this, "Clipout", "編集", QStringLiteral("Clipout"));
    ImgInc = MakeAction(this, "ImgInc", "編集", QStringLiteral("ImgInc"));
    ImgDec = MakeAction(this, "ImgDec", "編集", QStringLiteral("ImgDec"));
    Rst = MakeAction(this, "Rst", "編集", QStringLiteral("Rst"));
    Org = MakeAction(this, "Org", "編集", QStringLiteral("Org"));
    // Delete and the bare letters R and L below are also editing keys. A focused line edit claims
    // such keys before shortcuts are tried, so typing in a size box does not set off these
    // actions.
    MoveToTrash1 = MakeAction(this, "MoveToTrash1", "ファイル", QStringLiteral("ごみ箱へ移動"), QIcon(),
                              QKeySequence(Qt::Key_Delete));
    DeleteForGood1 = MakeAction(this, "DeleteForGood1", "ファイル", QStringLiteral("完全に削除"), QIcon(),
                                QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    Undo1 = MakeAction(this, "Undo1", "編集", QStringLiteral("元に戻す"), QIcon(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    TurnRight1 = MakeAction(this, "TurnRight1", "編集", QStringLiteral("右に回転"), QIcon(), QKeySequence(Qt::Key_R));
    TurnLeft1 = MakeAction(this, "TurnLeft1", "編集", QStringLiteral("左に回転"), QIcon(), QKeySequence(Qt::Key_L));
    // Shortcuts work while the window is active, menu or no menu.
    addActions({FileNew1, FileOpen1, FileSave1, FileSaveAs1, FileExit1, EditCut1, EditCopy1, EditPaste1,
                HelpAbout1, Clipin, Clipout, ImgInc, ImgDec, Rst, Org, MoveToTrash1, DeleteForGood1, Undo1,
                TurnRight1, TurnLeft1});

    // The shortcut of a disabled action does not fire either, so Ctrl+N does nothing.
    FileNew1->setEnabled(false);
    Bind(FileOpen1, &TSDIAppForm::FileOpen1Execute);
    Bind(FileSave1, &TSDIAppForm::FileSave1Execute);
    // Saving under another name runs the same handler as saving, so a change to FileSave1Execute
    // reaches both actions.
    Bind(FileSaveAs1, &TSDIAppForm::FileSave1Execute);
    Bind(FileExit1, &TSDIAppForm::FileExit1Execute);
    Bind(HelpAbout1, &TSDIAppForm::HelpAbout1Execute);
    Bind(Clipin, &TSDIAppForm::ClipinExecute);
    Bind(Clipout, &TSDIAppForm::ClipoutExecute);
    // ImgInc, ImgDec and Org pass the same gate kind as the drag, the wheel and the view keys.
    // Rst, which resets brightness and edge strength and leaves the zoom alone, takes Bind's
    // default kind.
    Bind(ImgInc, &TSDIAppForm::ImgIncExecute, EventGate::Kind::ViewInput);
    Bind(ImgDec, &TSDIAppForm::ImgDecExecute, EventGate::Kind::ViewInput);
    Bind(Rst, &TSDIAppForm::RstExecute);
    Bind(Org, &TSDIAppForm::OrgExecute, EventGate::Kind::ViewInput);
    // The standard edit actions work on the edit box that has the focus.
    auto focusedEdit = [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); };
    // The cast gives null when nothing or something other than a line edit has the focus, and the
    // action then does nothing. These three connect directly, without Bind.
    connect(EditCut1, &QAction::triggered, this, [focusedEdit] {
        if (QLineEdit* e = focusedEdit()) e->cut();
    });
    connect(EditCopy1, &QAction::triggered, this, [focusedEdit] {
        if (QLineEdit* e = focusedEdit()) e->copy();
    });
    connect(EditPaste1, &QAction::triggered, this, [focusedEdit] {
        if (QLineEdit* e = focusedEdit()) e->paste();
    });
}

// Fills the menu bar with the actions made by BuildActions. Menu entry, shortcut and tool button
// share one QAction, so a change to its enabled state shows in all of them.
void TSDIAppForm::BuildMenus()
{
    // MainMenu1
    File1 = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    File1->setObjectName(QStringLiteral("File1"));
    // The title in the menu bar is drawn from the menu's action, so the tips are set there and not
    // on the menu widget.
    File1->menuAction()->setToolTip(QStringLiteral("ファイル関連のコマンド"));
    File1->menuAction()->setStatusTip(QStringLiteral("ファイル関連のコマンド"));
    File1->addAction(FileOpen1);
    File1->addAction(FileSave1);
    // Only part of the actions get an entry. Cut, copy, paste, undo, the turns and deleting for
    // good have none here and rely on the shortcuts that addActions registered on the window.
    File1->addAction(MoveToTrash1);
    File1->addSeparator()->setObjectName(QStringLiteral("N1"));
    File1->addAction(FileExit1);
    Help1 = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->menuAction()->setToolTip(QStringLiteral("ヘルプトピック"));
    Help1->menuAction()->setStatusTip(QStringLiteral("ヘルプトピック"));
    Help1->addAction(HelpAbout1);
}

// Makes the controls as children of the client area or of its bars, so Qt deletes them with the
// window. The resize callback is set last, when the widgets it moves all exist.
void TSDIAppForm::BuildClientArea()
{
    auto* client = new ClientArea(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    // Upper tool bar
    ToolBar1 = MakeToolBar(client, "ToolBar1");
    auto* indent = new QWidget(ToolBar1);
    // An empty spacer: it moves the first button 5 pixels in from the edge and has the full height
    // of the bar, while the tool buttons are only 22 high.
    indent->setFixedSize(5, 26);
    ToolBar1->addWidget(indent);
    ToolButton1 = new QToolButton(ToolBar1);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    // The default action supplies icon, tips and enabled state and keeps them up to date. The push
    // buttons are tied more loosely: BindButton passes on the click alone.
    ToolButton1->setDefaultAction(FileOpen1);
    ToolButton1->setAutoRaise(true);
    ToolButton1->setFixedSize(23, 22);
    ToolBar1->addWidget(ToolButton1);
    ToolButton2 = new QToolButton(ToolBar1);
    ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
    ToolButton2->setDefaultAction(FileSave1);
    ToolButton2->setAutoRaise(true);
    ToolButton2->setFixedSize(23, 22);
    ToolBar1->addWidget(ToolButton2);
    // The caption is copied from the action once; a later change of the action's text would not
    // reach the button.
    Button_Ci = MakeButton(ToolBar1, "Button_Ci", Clipin->text(), 40, 26);
    Button_Ci->setToolTip(QStringLiteral("ｸﾘｯﾌﾟﾎﾞｰﾄﾞから取得"));
    BindButton(Button_Ci, Clipin);
    ToolBar1->addWidget(Button_Ci);
    Button_Co = MakeButton(ToolBar1, "Button_Co", Clipout->text(), 52, 26);
    Button_Co->setToolTip(QStringLiteral("ｸﾘｯﾌﾟﾎﾞｰﾄﾞへ転送"));
    BindButton(Button_Co, Clipout);
    ToolBar1->addWidget(Button_Co);
    Label_W = MakeLabel(ToolBar1, "Label_W", QStringLiteral(" 幅"), 25, 26);
    ToolBar1->addWidget(Label_W);
    Edit_W = MakeEdit(ToolBar1, "Edit_W", 60, 26);
    Edit_W->setToolTip(QStringLiteral("表示画像幅"));
    ToolBar1->addWidget(Edit_W);
    Label_H = MakeLabel(ToolBar1, "Label_H", QStringLiteral(" 高"), 25, 26);
    ToolBar1->addWidget(Label_H);
    Edit_H = MakeEdit(ToolBar1, "Edit_H", 60, 26);
    Edit_H->setToolTip(QStringLiteral("表示画像高"));
    ToolBar1->addWidget(Edit_H);
    Edit_S1 = MakeEdit(ToolBar1, "Edit_S1", 10, 26);
    // Without a frame and in the window's colour, the box blends into the bar. It is still a
    // QLineEdit: while it has the focus, FormKeyDown leaves the keys to it and the edit actions
    // work on it.
    Edit_S1->setFrame(false);
    Edit_S1->setStyleSheet(QStringLiteral("background: palette(window);"));
    Edit_S1->setAcceptDrops(false); // a file dropped anywhere opens, also here
    ToolBar1->addWidget(Edit_S1);
    Label_T = MakeLabel(ToolBar1, "Label_T", QString(), 0, 0);
    // Only the height is fixed. The width was left open by the 0 above and follows the text.
    Label_T->setFixedHeight(26);
    ToolBar1->addWidget(Label_T);

    // Lower tool bar
    ToolBar2 = MakeToolBar(client, "ToolBar2");
    Button_P = MakeButton(ToolBar2, "Button_P", QStringLiteral("＋"), 20, 26);
    Button_P->setToolTip(QStringLiteral("拡大"));
    BindButton(Button_P, ImgInc);
    Button_M = MakeButton(ToolBar2, "Button_M", QStringLiteral("－"), 20, 26);
    Button_M->setToolTip(QStringLiteral("縮小"));
    BindButton(Button_M, ImgDec);
    Button_R = MakeButton(ToolBar2, "Button_R", Rst->text(), 30, 26);
    Button_R->setToolTip(QStringLiteral("設定リセット"));
    BindButton(Button_R, Rst);
    Button_O = MakeButton(ToolBar2, "Button_O", Org->text(), 30, 26);
    Button_O->setToolTip(QStringLiteral("原サイズ"));
    BindButton(Button_O, Org);
    Label_P = MakeLabel(ToolBar2, "Label_P", QStringLiteral(" 100%"), 60, 26);
    Label_P->setToolTip(QStringLiteral("拡大縮小率"));
    // Image1MouseDown writes the coordinate behind this prefix, so the 60 pixels are meant for the
    // number as well.
    Label_X = MakeLabel(ToolBar2, "Label_X", QStringLiteral(" X:"), 60, 26);
    Label_X->setToolTip(QStringLiteral("水平現在位置"));
    Label_Y = MakeLabel(ToolBar2, "Label_Y", QStringLiteral(" Y:"), 60, 26);
    Label_Y->setToolTip(QStringLiteral("垂直現在位置"));
    Button_YP = MakeButton(ToolBar2, "Button_YP", QStringLiteral("明+"), 35, 26);
    Button_YP->setToolTip(QStringLiteral("明るく"));
    Button_YM = MakeButton(ToolBar2, "Button_YM", QStringLiteral("明-"), 35, 26);
    Button_YM->setToolTip(QStringLiteral("暗く"));
    Label_YC = MakeLabel(ToolBar2, "Label_YC", QStringLiteral(" 0"), 40, 26);
    Label_YC->setToolTip(QStringLiteral("明るさ"));
    Button_EP = MakeButton(ToolBar2, "Button_EP", QStringLiteral("edge+"), 50, 26);
    Button_EP->setToolTip(QStringLiteral("エッジ増"));
    Button_EM = MakeButton(ToolBar2, "Button_EM", QStringLiteral("edge-"), 50, 26);
    Button_EM->setToolTip(QStringLiteral("エッジ減"));
    // The starting texts of Label_YC and this label, 0 and 1, match the values that RstExecute
    // gives to CoefY and CoefE.
    Label_EC = MakeLabel(ToolBar2, "Label_EC", QStringLiteral(" 1"), 40, 26);
    Label_EC->setToolTip(QStringLiteral("エッジ強調係数"));
    // The order of this list is the order on the bar from left to right. The element type is
    // spelled out because buttons and labels have different pointer types, from which no common
    // one would be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{Button_P, Button_M, Button_R, Button_O, Label_P, Label_X,
                                                      Label_Y, Button_YP, Button_YM, Label_YC, Button_EP,
                                                      Button_EM, Label_EC})
        ToolBar2->addWidget(w);
    // Brightness and edge steps have no QAction, so their clicks go straight to the gate, as
    // Request and not as ViewInput. The inner lambdas copy b and handler, since this helper is
    // gone by the time a click comes.
    auto click = [this](QPushButton* b, void (TSDIAppForm::*handler)(QObject*)) {
        connect(b, &QPushButton::clicked, this, [this, b, handler] {
            gate_.Enter(EventGate::Kind::Request, [this, b, handler] { (this->*handler)(b); });
        });
    };
    click(Button_YP, &TSDIAppForm::Button_YPClick);
    click(Button_YM, &TSDIAppForm::Button_YMClick);
    click(Button_EP, &TSDIAppForm::Button_EPClick);
    click(Button_EM, &TSDIAppForm::Button_EMClick);

    // Picture area
    Splitter1 = new QFrame(client);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setFrameShape(QFrame::NoFrame);
    // The image gets functions instead of values: the scale is asked for through Scale() when it
    // is needed, and mouse input comes back with its kind, button, modifiers and position.
    Image1 = new TImage(
        client, [this] { return Scale(); },
        [this](TImage::Mouse what, Qt::MouseButton b, Qt::KeyboardModifiers mods, int x, int y) {
            // Whatever is neither a press nor a release counts as a move. The three handlers share
            // one signature, so a single member pointer can stand for each of them.
            const auto handler = what == TImage::Mouse::Press     ? &TSDIAppForm::Image1MouseDown
                                 : what == TImage::Mouse::Release ? &TSDIAppForm::Image1MouseUp
                                                                  : &TSDIAppForm::Image1MouseMove;
            // The arguments are copied into the callback, so the handler does not depend on the
            // mouse event still existing.
            gate_.Enter(EventGate::Kind::ViewInput,
                        [this, handler, b, mods, x, y] { (this->*handler)(Image1, b, mods, x, y); });
        });
    // The starting place lies 3 pixels right of the 3 wide splitter bar and 4 below the two bars,
    // 26 + 26 + 4 = 56. The resize callback leaves the image alone; its size changes later through
    // SetDeviceSize.
    Image1->setGeometry(6, 56, 179, 148);

    // Setting the callback moves nothing by itself; the bars take their places at the next resize
    // event.
    client->onResize = [this](QSize s) {
        ToolBar1->setGeometry(0, 0, s.width(), 26);
        ToolBar2->setGeometry(0, 26, s.width(), 26);
        // The splitter takes what is left under the bars: an area 300 high gives 248, one 40 high
        // gives 0 instead of -12.
        Splitter1->setGeometry(0, 52, 3, std::max(0, s.height() - 52));
    };
}
