#include "SDIAppForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <utility>

#include "AboutBox.h"
#include "AppHooks.h"
#include "FormDisplay.h"
#include "Formats.h"
#include "ImgDisp.h"
#include "PictureIO.h"
#include "State.h"
#include "Version.h"
#include "ViewMath.h"

TSDIAppForm* SDIAppForm = nullptr;

const char* const NoViewMessage = "表示画像がありません。";

namespace {

const QString DialogFilter = QStringLiteral("画像ファイル (*.bmp *.jpg *.tif *.gif *.png)|*.bmp; *.jpg; *.tif; *.gif; *.png;");

// The dialogs take "description (patterns)"; the description already holds
// the patterns.
QString DialogFilterForQt(const QString& filter) { return filter.section(QLatin1Char('|'), 0, 0); }

QString Tag() { return QString::fromStdString(OS); }

Size2 ScreenSize()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize z = s ? s->geometry().size() : QSize(0, 0);
    return {z.width(), z.height()};
}

// The installed icon; a drawn one where the program runs uninstalled.
QIcon WindowIcon()
{
    const QIcon installed = QIcon::fromTheme(QStringLiteral("io.github.pelmora.PelmoraAmber"));
    if (!installed.isNull()) return installed;
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8a, 0x4b, 0x08), 2));
    p.setBrush(QColor(0xf2, 0xa9, 0x22));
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
    std::function<void(QSize)> onResize;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (onResize) onResize(size());
    }
};

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int w, int h)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (w > 0) l->setFixedSize(w, h);
    return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int w, int h)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(w, h);
    b->setFocusPolicy(Qt::TabFocus);
    b->setAutoDefault(false);
    return b;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int w, int h)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setFixedSize(w, h);
    return e;
}

QToolBar* MakeToolBar(QWidget* parent, const char* name)
{
    auto* t = new QToolBar(parent);
    t->setObjectName(QLatin1String(name));
    t->setMovable(false);
    t->setFloatable(false);
    t->setIconSize(QSize(16, 16));
    t->setContextMenuPolicy(Qt::PreventContextMenu);
    if (t->layout()) {
        t->layout()->setSpacing(0);
        t->layout()->setContentsMargins(0, 0, 0, 0);
    }
    return t;
}

QAction* MakeAction(QObject* parent, const char* name, const char* category, const QString& caption,
                    const QIcon& icon = QIcon(), const QKeySequence& shortcut = QKeySequence(),
                    const QString& hint = QString())
{
    auto* a = new QAction(icon, caption, parent);
    a->setObjectName(QLatin1String(name));
    a->setProperty("Category", QString::fromUtf8(category));
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    // A hint "short|long" shows the short part as the tool tip.
    if (!hint.isEmpty()) {
        a->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
        a->setStatusTip(hint.section(QLatin1Char('|'), 1));
    }
    return a;
}

// Wires a push button to an action the way a bound control works: it shows
// the action's caption unless it has its own, and a click runs the action.
void BindButton(QPushButton* b, QAction* a) { QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger); }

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

// ---------------------------------------------------------------- TImage

TImage::TImage(TSDIAppForm* form, QWidget* parent) : QWidget(parent), form_(form)
{
    setObjectName(QStringLiteral("Image1"));
}

void TImage::SetPicture(Bitmap24&& view)
{
    // Made first: when it fails, what is saved stays what is shown.
    QImage shown = view.Empty() ? QImage() : ImageFromBitmap(view);
    picture_ = std::move(view);
    shown_ = std::move(shown);
    hasPicture_ = true;
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (shown_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QPoint(0, 0), shown_);
}

void TImage::mousePressEvent(QMouseEvent* e)
{
    if (form_->Exiting()) return;
    const int x = static_cast<int>(std::floor(e->position().x()));
    const int y = static_cast<int>(std::floor(e->position().y()));
    RunHandler([&] { form_->Image1MouseDown(this, e->button(), e->modifiers(), x, y); });
}

void TImage::mouseReleaseEvent(QMouseEvent* e)
{
    if (form_->Exiting()) return;
    const int x = static_cast<int>(std::floor(e->position().x()));
    const int y = static_cast<int>(std::floor(e->position().y()));
    RunHandler([&] { form_->Image1MouseUp(this, e->button(), e->modifiers(), x, y); });
}

// ---------------------------------------------------------------- TSDIAppForm

TSDIAppForm::TSDIAppForm(QWidget* parent) : QMainWindow(parent)
{
    SDIAppForm = this;
    setObjectName(QStringLiteral("SDIAppForm"));
    setWindowTitle(QStringLiteral("PelmoraAmber"));
    setWindowIcon(WindowIcon());
    setContextMenuPolicy(Qt::PreventContextMenu);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);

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
    // Shortcuts work while the window is active, menu or no menu.
    addActions({FileNew1, FileOpen1, FileSave1, FileSaveAs1, FileExit1, EditCut1, EditCopy1, EditPaste1,
                HelpAbout1, Clipin, Clipout, ImgInc, ImgDec, Rst, Org});

    FileNew1->setEnabled(false);
    Bind(FileOpen1, &TSDIAppForm::FileOpen1Execute);
    Bind(FileSave1, &TSDIAppForm::FileSave1Execute);
    Bind(FileSaveAs1, &TSDIAppForm::FileSave1Execute);
    Bind(FileExit1, &TSDIAppForm::FileExit1Execute);
    Bind(HelpAbout1, &TSDIAppForm::HelpAbout1Execute);
    Bind(Clipin, &TSDIAppForm::ClipinExecute);
    Bind(Clipout, &TSDIAppForm::ClipoutExecute);
    Bind(ImgInc, &TSDIAppForm::ImgIncExecute);
    Bind(ImgDec, &TSDIAppForm::ImgDecExecute);
    Bind(Rst, &TSDIAppForm::RstExecute);
    Bind(Org, &TSDIAppForm::OrgExecute);
    // The standard edit actions work on the edit box that has the focus.
    auto focusedEdit = [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); };
    connect(EditCut1, &QAction::triggered, this, [focusedEdit] {
        if (QLineEdit* e = focusedEdit()) e->cut();
    });
    connect(EditCopy1, &QAction::triggered, this, [focusedEdit] {
        if (QLineEdit* e = focusedEdit()) e->copy();
    });
    connect(EditPaste1, &QAction::triggered, this, [focusedEdit] {
        if (QLineEdit* e = focusedEdit()) e->paste();
    });

    // MainMenu1
    File1 = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    File1->setObjectName(QStringLiteral("File1"));
    File1->menuAction()->setToolTip(QStringLiteral("ファイル関連のコマンド"));
    File1->menuAction()->setStatusTip(QStringLiteral("ファイル関連のコマンド"));
    File1->addAction(FileOpen1);
    File1->addAction(FileSave1);
    File1->addSeparator()->setObjectName(QStringLiteral("N1"));
    File1->addAction(FileExit1);
    Help1 = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->menuAction()->setToolTip(QStringLiteral("ヘルプトピック"));
    Help1->menuAction()->setStatusTip(QStringLiteral("ヘルプトピック"));
    Help1->addAction(HelpAbout1);

    auto* client = new ClientArea(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    // Upper tool bar
    ToolBar1 = MakeToolBar(client, "ToolBar1");
    auto* indent = new QWidget(ToolBar1);
    indent->setFixedSize(5, 26);
    ToolBar1->addWidget(indent);
    ToolButton1 = new QToolButton(ToolBar1);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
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
    Edit_S1->setFrame(false);
    Edit_S1->setStyleSheet(QStringLiteral("background: palette(window);"));
    ToolBar1->addWidget(Edit_S1);
    Label_T = MakeLabel(ToolBar1, "Label_T", QString(), 0, 0);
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
    Label_EC = MakeLabel(ToolBar2, "Label_EC", QStringLiteral(" 1"), 40, 26);
    Label_EC->setToolTip(QStringLiteral("エッジ強調係数"));
    for (QWidget* w : std::initializer_list<QWidget*>{Button_P, Button_M, Button_R, Button_O, Label_P, Label_X,
                                                      Label_Y, Button_YP, Button_YM, Label_YC, Button_EP,
                                                      Button_EM, Label_EC})
        ToolBar2->addWidget(w);
    auto click = [this](QPushButton* b, void (TSDIAppForm::*handler)(QObject*)) {
        connect(b, &QPushButton::clicked, this, [this, b, handler] {
            if (exiting_) return;
            RunHandler([&] { (this->*handler)(b); });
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
    Image1 = new TImage(this, client);
    Image1->setGeometry(6, 56, 179, 148);

    client->onResize = [this](QSize s) {
        ToolBar1->setGeometry(0, 0, s.width(), 26);
        ToolBar2->setGeometry(0, 26, s.width(), 26);
        Splitter1->setGeometry(0, 52, 3, std::max(0, s.height() - 52));
    };

    OpenDialogFilter = DialogFilter + QStringLiteral("\r\n");
    SaveDialogFilter = DialogFilter + QStringLiteral("\r\n");

    // Placed and sized as laid out; the menu bar lies outside the client area.
    move(197, 111);
    resize(544, 261 + menuBar()->sizeHint().height());

    FunctionSetting();
}

TSDIAppForm::~TSDIAppForm()
{
    DisconnectDisplay(this);
    if (SDIAppForm == this) SDIAppForm = nullptr;
}

void TSDIAppForm::Bind(QAction* action, void (TSDIAppForm::*handler)(QObject*))
{
    connect(action, &QAction::triggered, this, [this, action, handler] {
        if (exiting_) return;
        RunHandler([&] { (this->*handler)(action); });
    });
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
    f->OpenDialogFilter = DialogFilter;
    f->SaveDialogFilter = DialogFilter;
}

// ---------------------------------------------------------------- sizing

void TSDIAppForm::SetOuterSize(int w, int h)
{
    // The frame is known once the window system has shown the window; before
    // that, and with no window manager, there is none.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(std::max(0, w - frame.width()), std::max(0, h - frame.height()));
}

QSize TSDIAppForm::ClientSize() const { return centralWidget()->size(); }

void TSDIAppForm::ImgResize()
{
    const Layout l = ResizeLayout(bmp0->Width(), bmp0->Height(), ratio, ScreenSize());
    Image1->resize(l.image.w, l.image.h);
    SetOuterSize(l.window.w, l.window.h);
    Label_P->setText(QStringLiteral(" ") + QString::number(ratio) + QStringLiteral("%"));
    Edit_W->setText(QString::number(Image1->width()));
    Edit_H->setText(QString::number(Image1->height()));
}

// ---------------------------------------------------------------- zoom

void TSDIAppForm::ImgIncExecute(QObject*)
{
    ratio = ratio + Calc_StepRatio(0, ratio);
    ImgResize();
    ImgDisp();
}

void TSDIAppForm::ImgDecExecute(QObject*)
{
    ratio = ratio - Calc_StepRatio(1, ratio);
    ImgResize();
    ImgDisp();
}

void TSDIAppForm::OrgExecute(QObject*)
{
    dX = 0;
    dY = 0;
    ratio = 100;
    ImgResize();
    ImgDisp();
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
        // The boxes hold the last sizes shown; empty before the first.
        auto boxValue = [](const QLineEdit* e, int current) {
            bool ok = false;
            const int v = e->text().toInt(&ok, 10);
            return e->text().isEmpty() || !ok ? current : v;
        };
        const Layout l = ReleaseLayout({boxValue(Edit_W, Image1->width()), boxValue(Edit_H, Image1->height())},
                                       ScreenSize());
        Image1->resize(l.image.w, l.image.h);
        SetOuterSize(l.window.w, l.window.h);
        Edit_W->setText(QString::number(Image1->width()));
        Edit_H->setText(QString::number(Image1->height()));
        ImgDisp();
    }
    mouse_down = false;
}

// ---------------------------------------------------------------- adjustments

void TSDIAppForm::Button_YPClick(QObject*)
{
    CoefY = std::min(3.0, CoefY + 0.1);
    ImgDisp();
}

void TSDIAppForm::Button_YMClick(QObject*)
{
    CoefY = std::max(-3.0, CoefY - 0.1);
    ImgDisp();
}

void TSDIAppForm::Button_EPClick(QObject*)
{
    CoefE = std::min(20.0, CoefE + 1.0);
    ImgDisp();
}

void TSDIAppForm::Button_EMClick(QObject*)
{
    CoefE = std::max(-3.0, CoefE - 1.0);
    ImgDisp();
}

void TSDIAppForm::RstExecute(QObject*)
{
    CoefY = 0;
    CoefE = 1.0;
    ImgDisp();
}

// ---------------------------------------------------------------- pictures in

void TSDIAppForm::NewPicture(Bitmap24&& picture, const QString& caption)
{
    // Only a decoded picture resets the view: a failure before this point
    // has changed nothing.
    dX = 0;
    dY = 0;
    ratio = 100;
    *bmp0 = std::move(picture);
    ImgResize();
    setWindowTitle(caption);
    Label_X->setText(QStringLiteral(" X:"));
    Label_Y->setText(QStringLiteral(" Y:"));
    InitAve();
    ImgDisp();
    CalcAve();
}

void TSDIAppForm::FileOpen1Execute(QObject*)
{
    const QString path = Hooks.openFile(this, DialogFilterForQt(OpenDialogFilter), OpenDialogFileName);
    if (path.isEmpty()) return;
    OpenDialogFileName = path;
    const int type = OpenPictureType(path);
    if (type == PicNone) {
        Hooks.message(QString::fromUtf8(OpenRefusedMessage));
        return;
    }
    Bitmap24 picture = CnvToBmp(path, type);
    const QString caption = FileCaption(QFileInfo(path).fileName(), picture.Width(), picture.Height());
    NewPicture(std::move(picture), caption);
}

void TSDIAppForm::ClipinExecute(QObject*)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data) throw PictureError(NoClipboardPictureMessage);
    const ClipboardOrigin origin = clipboard->ownsClipboard() ? ClipboardOrigin::ThisProcess : OriginOf(*data);
    Bitmap24 picture = BitmapFromMimeData(*data, nullptr, origin);
    const QString caption = ClipboardCaption(picture.Width(), picture.Height());
    NewPicture(std::move(picture), caption);
}

// ---------------------------------------------------------------- pictures out

const Bitmap24& TSDIAppForm::ShownPicture() const
{
    if (!Image1->HasPicture() || Image1->Picture().Empty()) throw PictureError(NoViewMessage);
    return Image1->Picture();
}

void TSDIAppForm::FileSave1Execute(QObject*)
{
    const QString path = Hooks.saveFile(this, DialogFilterForQt(SaveDialogFilter), SaveDialogFileName);
    if (path.isEmpty()) return;
    SaveDialogFileName = path;
    const Bitmap24& view = ShownPicture();
    const int type = SavePictureType(path);
    if (type == PicNone) {
        Hooks.message(QString::fromUtf8(SaveRefusedMessage));
        return;
    }
    SavePicture(view, path, type);
}

void TSDIAppForm::ClipoutExecute(QObject*)
{
    const Bitmap24& view = ShownPicture();
    auto* data = new QMimeData;
    // Qt's own image for Qt programs (the platform offers it as PNG, BMP and
    // more on request), and PNG bytes for everyone else.
    data->setImageData(ImageFromBitmap(view));
    data->setData(QStringLiteral("image/png"), EncodePicture(view, PicPng));
    QGuiApplication::clipboard()->setMimeData(data);
}

// ---------------------------------------------------------------- shell

void TSDIAppForm::HelpAbout1Execute(QObject*)
{
    AboutBox->ProductName->setText(QStringLiteral("製品名：PelmoraAmber(") + Tag() + QStringLiteral(")"));
    AboutBox->Version->setText(QStringLiteral("バージョン " PELMORA_VERSION));
    AboutBox->Copyright->setText(QString::fromUtf8(CopyrightLine));
    AboutBox->Comments->setText(QString::fromUtf8(CommentsLine));
    AboutBox->FitLabels();
    Hooks.showModal(*AboutBox);
}

void TSDIAppForm::FileExit1Execute(QObject*)
{
    // bmp0 is released once the event loop has ended (ShutDown); until then
    // every event that is still queued finds the handlers closed.
    exiting_ = true;
    close();
}

// ---------------------------------------------------------------- DisplaySink

int TSDIAppForm::ImageWidth() const { return Image1->width(); }
int TSDIAppForm::ImageHeight() const { return Image1->height(); }
void TSDIAppForm::SetImage(Bitmap24&& view) { Image1->SetPicture(std::move(view)); }

void TSDIAppForm::SetCoefLabels(const std::string& yc, const std::string& ec)
{
    Label_YC->setText(QString::fromStdString(yc));
    Label_EC->setText(QString::fromStdString(ec));
}

void TSDIAppForm::SetTimeLabel(const std::string& text) { Label_T->setText(QString::fromStdString(text)); }
void TSDIAppForm::ShowMessage(const std::string& text) { Hooks.message(QString::fromStdString(text)); }
