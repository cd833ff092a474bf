/*
 * Builds the About dialog in code at a size that follows the screen's resolution, and offers two
 * steps to run later: fitting the labels to their texts and centring the window on a screen. The
 * constructor registers the dialog in the global AboutBox, through which the rest of the program
 * reaches it, and the destructor takes it out again.
 */
#include "AboutBox.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "ViewMath.h"

TAboutBox* AboutBox = nullptr;

const char* const CopyrightLine = "Copyright (C) 2026 PelmoraAmber の開発者";
const char* const CommentsLine = "小さく速い画像ビューア（GNU GPL v3 以降）";

namespace {
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QLatin1String(name));
    return l;
}
} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    // CreateForms drops the pointer it gets from new, so this global is what ShutDown deletes the
    // dialog through.
    AboutBox = this;
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    const QScreen* screen = QGuiApplication::primaryScreen();
    // The measures below are for 120 dots per inch. At 96 the factor is 0.8, so the 367 by 268
    // window becomes 294 by 214.
    scale_ = (screen ? screen->logicalDotsPerInch() : 96.0) / 120.0;
    auto s = [this](int v) { return static_cast<int>(std::lround(v * scale_)); };

    QFont f = font();
    // Qt accepts only pixel sizes above zero, so a tiny scale must not round down to 0.
    f.setPixelSize(std::max(1, s(14)));
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setFixedSize(s(367), s(268));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(s(10), s(10), s(346), s(198));

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(s(10), s(10), s(80), s(70));

    ProductName = MakeLabel(Panel1, "ProductName", "製品名: ");
    ProductName->move(s(108), s(20));
    Version = MakeLabel(Panel1, "Version", "バージョン");
    Version->move(s(108), s(49));
    Copyright = MakeLabel(Panel1, "Copyright", "Copyright");
    Copyright->move(s(10), s(98));
    Comments = MakeLabel(Panel1, "Comments", "コメント");
    Comments->move(s(10), s(128));
    Comments->setWordWrap(true);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(s(148), s(219), s(80), s(41));
    OKButton->setDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    FitLabels();
}

TAboutBox::~TAboutBox()
{
    // Cleared only when it still points here, so that destroying an older box leaves a newer one
    // registered.
    if (AboutBox == this) AboutBox = nullptr;
}

// Needed again whenever a label's text changes, since the labels do not resize themselves. The
// comment keeps the same margin left and right and grows downwards as its text wraps.
void TAboutBox::FitLabels()
{
    for (QLabel* l : {ProductName, Version, Copyright}) l->adjustSize();
    const int w = Panel1->width() - Comments->x() * 2;
    Comments->setFixedWidth(w);
    Comments->setFixedHeight(Comments->heightForWidth(w));
    OKButton->setFocus();
}

void TAboutBox::CentreOn(QScreen* screen)
{
    // No screen given means the primary one; without that either, the window stays where it is.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    setScreen(screen);
    winId(); // a native window knows its frame where the window system tells it early
    // What the title bar and borders add; zero while the frame is not known. move() places the
    // frame's corner, so the centring has to use the outer size.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize outer = size() + frame;
    const QRect a = screen->availableGeometry();
    const Point2 p = CentredIn({outer.width(), outer.height()}, {a.x(), a.y(), a.width(), a.height()});
    move(p.x, p.y);
}
