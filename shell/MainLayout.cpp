// The main window's layout: the menu bar, the toolbar strip, the MDI area
// and the dialogs as they are stored, and the viewer's controls shown.
#include "shell/Gmc1.h"

#include "shell/AppIcon.h"
#include "shell/WindowHost.h"
#include "forms/forms.h"

#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The toolbar strip: keeps its top-edge bevel as wide as itself.
class SpeedBarFrame : public QFrame {
public:
    using QFrame::QFrame;
    // The sunken line along the strip's top edge. buildSpeedBar sets it; while it is null, resizes
    // have no line to stretch.
    QFrame *bevel = nullptr;

protected:
    // Runs the base handler first, then stretches the bevel to the frame's new width at a fixed
    // height of 2. For example, a strip resized to 900 wide gets a 900×2 bevel at (0, 0), so the
    // line always spans the strip.
    void resizeEvent(QResizeEvent *e) override
    {
        QFrame::resizeEvent(e);
        if (bevel)
            bevel->setGeometry(0, 0, width(), 2);
    }
};

// Wraps the 32-pixel drawing from appicon::Draw as an icon. Both the window's own icon and
// ApplicationIcon use it.
QIcon appIcon()
{
    return QIcon(appicon::Draw(32));
}

// Paints a 16×16 glyph on a transparent pixmap. With save, it draws a navy square with a white
// strip at its top and a grey block near its bottom. Otherwise it draws an outlined pale-yellow
// box with a small tab above its left end.
QIcon glyph(bool save)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    if (save) {
        p.fillRect(2, 2, 12, 12, QColor(0, 0, 128));
        p.fillRect(4, 2, 8, 5, Qt::white);
        p.fillRect(5, 10, 6, 4, QColor(192, 192, 192));
    } else {
        p.setPen(Qt::black);
        p.setBrush(QColor(255, 255, 128));
        p.drawRect(1, 5, 13, 9);
        p.drawRect(1, 3, 5, 2);
    }
    return QIcon(pm);
}

// Keeps the text before the first '|' for the tooltip, so "Open|" gives "Open". A hint with no '|'
// comes back whole.
QString shortHint(const QString &hint)
{
    return hint.section(QLatin1Char('|'), 0, 0);
}

} // namespace

// Gives code outside this file the same icon the form sets on itself.
QIcon TMainForm::ApplicationIcon()
{
    return appIcon();
}

// The origin that forms::CentredOrigin gives for a kLayoutWidth × kLayoutHeight window on a screen
// of the given size.
QPoint TMainForm::placement(const QSize &screen)
{
    return forms::CentredOrigin(screen, {kLayoutWidth, kLayoutHeight});
}

// Order matters here. The menu comes first. Next is the client column, with the toolbar strip
// above the MDI area, which takes stretch 1 and so gets all extra height. The WindowHost, the
// dialogs, and size and position follow.
TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("TELVANE"));
    setWindowIcon(appIcon());
    setFont(forms::LayoutFont(QStringLiteral("MS Sans Serif"), 11));

    buildMenu();

    // client_ must exist before buildSpeedBar, which parents the strip to it.
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    auto *column = new QVBoxLayout(client_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildSpeedBar();
    column->addWidget(SpeedBar);
    MdiArea = new QMdiArea(client_);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    MdiArea->setBackground(QColor(128, 128, 128));
    MdiArea->setFrameShape(QFrame::NoFrame);
    MdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(MdiArea, 1);
    setCentralWidget(client_);

    // The host makes image windows through NewChild and reads the client size through the two
    // lambdas, evaluated when called. Edit1 to Edit3 are handed over as pointers, so buildSpeedBar
    // must already have created them.
    windows_ = new WindowHost(MdiArea, this);
    windows_->Maker = [this] { return NewChild(); };
    windows_->ClientSizeOf = [this] { return QSize(ClientWidth(), ClientHeight()); };
    windows_->ZoomBox = Edit1;
    windows_->MaxBox = Edit2;
    windows_->MinBox = Edit3;

    // Each filter string pairs a description with its patterns, separated by '|', with ';' between
    // the patterns of one entry. The open dialog also offers portable pixmaps; the save dialog
    // does not.
    OpenDialog = new forms::TFileDialog(forms::TFileDialog::Open, this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->Title = QStringLiteral("Open an Image for Viewing");
    OpenDialog->Filter = QStringLiteral(
        "ビットマップ(*.bmp)|*.bmp|フィッツ(*.fit,*.fts,*.fits)|*.fts;*.fit;*.fits|ポータブル(*.ppm)|*.ppm");
    OpenDialog->FilterIndex = 1;
    SaveDialog = new forms::TFileDialog(forms::TFileDialog::Save, this);
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->Title = QStringLiteral("Save an Image");
    SaveDialog->Filter = QStringLiteral("ビットマップ(*.bmp)|*.bmp|フィッツ(*.fts,*.fit,*.fits)|*.fts;*.fit;*.fits");
    SaveDialog->FilterIndex = 1;

    // With no primary screen, the window keeps the layout size but is not moved.
    resize(kLayoutWidth, kLayoutHeight);
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen)
        move(placement(screen->size()));
}

TMainForm::~TMainForm()
{
    // The MDI area still reports activations while the image windows go
    // down with it, after this part of the window has been destroyed.
    windows_->Detach();
    // Clears the global pointer only while it still refers to this form, so destroying an older
    // instance cannot clear a newer one.
    if (MainForm == this)
        MainForm = nullptr;
}

// Builds three submenus and three top-level items, each action named after its field. Of these,
// only Exit1, N10 and V2 are visible at first. ShowViewer later reveals Open1, Save1 and the E1
// and P2 menus; V1 stays hidden and disabled.
void TMainForm::buildMenu()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);

    // Creates an action owned by the form and adds it to the given menu or bar. It binds the
    // action to the member handler only when one is given, so items passed nullptr (N3, RGB1, N5)
    // do nothing when chosen.
    auto item = [this](QWidget *menu, const char *name, const QString &caption, void (TMainForm::*handler)()) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        menu->addAction(a);
        if (handler)
            forms::Bind(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    // Both the menu and its menuAction carry the name, so either can be found by object name.
    auto submenu = [this](const char *name, const QString &caption) {
        auto *m = new QMenu(caption, MainMenu1);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        MainMenu1->addMenu(m);
        return m;
    };

    File1 = submenu("File1", QStringLiteral("ファイル(&F)"));
    Open1 = item(File1, "Open1", QStringLiteral("開く(&O)"), &TMainForm::Open1Click);
    Save1 = item(File1, "Save1", QStringLiteral("保存(&S)"), &TMainForm::Save1Click);
    Exit1 = item(File1, "Exit1", QStringLiteral("終了(&Q)"), &TMainForm::Exit1Click);
    Open1->setVisible(false);
    Save1->setVisible(false);

    E1 = submenu("E1", QStringLiteral("画像編集(&E)"));
    N1 = item(E1, "N1", QStringLiteral("ネガ反転(&N)"), &TMainForm::N1Click);
    M1 = item(E1, "M1", QStringLiteral("ミラー反転(&M)"), &TMainForm::M1Click);
    R1 = item(E1, "R1", QStringLiteral("上下反転(&R)"), &TMainForm::R1Click);
    N3 = item(E1, "N3", QStringLiteral("リサンプリング"), nullptr);
    RGB1 = item(E1, "RGB1", QStringLiteral("RGB合成"), nullptr);
    RGB2 = item(E1, "RGB2", QStringLiteral("RGB分解"), &TMainForm::RGB2Click);
    E1->menuAction()->setVisible(false);
    E1->menuAction()->setEnabled(false);

    P2 = submenu("P2", QStringLiteral("画像処理(&P)"));
    N2 = item(P2, "N2", QStringLiteral("エッジ強調"), &TMainForm::N2Click);
    P1 = item(P2, "P1", QStringLiteral("ガイドミスキャンセラ(&G)"), &TMainForm::P1Click);
    N4 = item(P2, "N4", QStringLiteral("ぼかし"), &TMainForm::N4Click);
    N5 = item(P2, "N5", QStringLiteral("ブルーミング除去"), nullptr);
    N6 = item(P2, "N6", QStringLiteral("ガンマ"), &TMainForm::N6Click);
    N7 = item(P2, "N7", QStringLiteral("ソラリゼーション"), &TMainForm::N7Click);
    N8 = item(P2, "N8", QStringLiteral("サバチエ効果"), &TMainForm::N8Click);
    N9 = item(P2, "N9", QStringLiteral("コマコレクト処理"), &TMainForm::N9Click);
    P2->menuAction()->setVisible(false);
    P2->menuAction()->setEnabled(false);

    V1 = item(MainMenu1, "V1", QStringLiteral("バージョン(&V)"), &TMainForm::V1Click);
    V1->setVisible(false);
    V1->setEnabled(false);
    N10 = item(MainMenu1, "N10", QStringLiteral("計測開始"), &TMainForm::N10Click);
    V2 = item(MainMenu1, "V2", QStringLiteral("バージョン(&V)"), &TMainForm::V2Click);
}

// Places every strip control at fixed pixel coordinates inside a 33-pixel-high frame. It then
// hides them all, disables the interactive ones and binds their clicks. ShowViewer is what later
// shows and enables them.
void TMainForm::buildSpeedBar()
{
    auto *bar = new SpeedBarFrame(client_);
    SpeedBar = bar;
    SpeedBar->setObjectName(QStringLiteral("SpeedBar"));
    SpeedBar->setFrameShape(QFrame::NoFrame);
    SpeedBar->setFixedHeight(33);
    QWidget *p = SpeedBar;

    // The full hint is kept as the dynamic "Hint" property, while the tooltip shows only its part
    // before '|'.
    auto speedButton = [p](const char *name, const QString &hint, bool save, int l, int t, int w, int h) {
        auto *b = new QToolButton(p);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setIcon(glyph(save));
        b->setProperty("Hint", hint);
        b->setToolTip(shortHint(hint));
        b->setGeometry(l, t, w, h);
        return b;
    };
    auto button = [p](const char *name, const QString &caption, int l, int t, int w, int h) {
        return forms::MakeButton(p, name, caption, l, t, w, h);
    };
    // Each up-down starts at 0 and steps by 10 without wrapping past its limits. UpDown1 spans 0
    // to 32767 and UpDown2 spans −32767 to 32767.
    auto upDown = [p](const char *name, int min, int max, int l, int t, int w, int h) {
        auto *u = new forms::TUpDown(p);
        u->setObjectName(QString::fromLatin1(name));
        u->setMin(min);
        u->setMax(max);
        u->setIncrement(10);
        u->setPosition(0);
        u->setWrap(false);
        u->setGeometry(l, t, w, h);
        return u;
    };

    OpenButton = speedButton("OpenButton", QStringLiteral("Open|"), false, 7, 5, 23, 23);
    SaveButton = speedButton("SaveButton", QStringLiteral("Save|"), true, 30, 5, 24, 23);
    // Starts kLayoutWidth wide; after that, SpeedBarFrame's resizeEvent keeps it as wide as the
    // strip.
    Bevel1 = new QFrame(p);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 0, kLayoutWidth, 2);
    bar->bevel = Bevel1;
    const QFont bold16 = forms::LayoutFont(QStringLiteral("MS Sans Serif"), 16, true);
    Button1 = button("Button1", QStringLiteral("+"), 72, 5, 24, 23);
    Button1->setFont(bold16);
    Button2 = button("Button2", QStringLiteral("-"), 96, 5, 24, 23);
    Button2->setFont(bold16);
    Edit1 = forms::MakeEdit(p, "Edit1", QString(), 120, 5, 57, 21);
    Button3 = button("Button3", QStringLiteral("H"), 192, 0, 25, 17);
    Button4 = button("Button4", QStringLiteral("L"), 192, 16, 25, 17);
    Label5 = forms::MakeLabel(p, "Label5", QStringLiteral("Max.="), 224, 8);
    Edit2 = forms::MakeEdit(p, "Edit2", QStringLiteral("0"), 256, 8, 57, 21);
    UpDown1 = upDown("UpDown1", 0, 32767, 312, 0, 17, 33);
    Label6 = forms::MakeLabel(p, "Label6", QStringLiteral("Min.="), 336, 8);
    Edit3 = forms::MakeEdit(p, "Edit3", QStringLiteral("0"), 368, 8, 57, 21);
    UpDown2 = upDown("UpDown2", -32767, 32767, 424, 0, 17, 33);
    Label4 = forms::MakeLabel(p, "Label4", QStringLiteral("FWHM = "), 456, 8);
    Label1 = forms::MakeLabel(p, "Label1", QStringLiteral("ピクセル情報"), 512, 8);
    // The label is resized after its font changes so that it fits the larger gothic text.
    Label1->setFont(forms::LayoutFont(QStringLiteral("ＭＳ ゴシック"), 13));
    Label1->adjustSize();
    Label2 = forms::MakeLabel(p, "Label2", QStringLiteral("R = , G = , B = "), 608, 8);
    Label3 = forms::MakeLabel(p, "Label3", QStringLiteral("Max. =      ,  Min. = "), 760, 16);

    // Shipped states: every control hidden; the buttons, the level boxes and
    // the up-down controls also disabled.
    for (QWidget *w : {static_cast<QWidget *>(OpenButton), static_cast<QWidget *>(SaveButton),
                       static_cast<QWidget *>(Button1), static_cast<QWidget *>(Button2),
                       static_cast<QWidget *>(Button3), static_cast<QWidget *>(Button4), static_cast<QWidget *>(Edit2),
                       static_cast<QWidget *>(UpDown1), static_cast<QWidget *>(Edit3), static_cast<QWidget *>(UpDown2)})
        w->setEnabled(false);
    // Edit1 and the labels are hidden but not disabled, unlike the controls in the loop above.
    for (QWidget *w : {static_cast<QWidget *>(OpenButton), static_cast<QWidget *>(SaveButton),
                       static_cast<QWidget *>(Button1), static_cast<QWidget *>(Button2), static_cast<QWidget *>(Edit1),
                       static_cast<QWidget *>(Button3), static_cast<QWidget *>(Button4), static_cast<QWidget *>(Label5),
                       static_cast<QWidget *>(Edit2), static_cast<QWidget *>(UpDown1), static_cast<QWidget *>(Label6),
                       static_cast<QWidget *>(Edit3), static_cast<QWidget *>(UpDown2), static_cast<QWidget *>(Label4),
                       static_cast<QWidget *>(Label1), static_cast<QWidget *>(Label2), static_cast<QWidget *>(Label3)})
        w->setVisible(false);

    // Generic over the sender type, so QToolButton, QPushButton and forms::TUpDown signals share
    // one binder. Each signal calls the named member handler on this form.
    auto bind = [this](auto *sender, auto signal, void (TMainForm::*handler)()) {
        forms::Bind(sender, signal, this, [this, handler] { (this->*handler)(); });
    };
    bind(OpenButton, &QToolButton::clicked, &TMainForm::OpenButtonClick);
    bind(SaveButton, &QToolButton::clicked, &TMainForm::SaveButtonClick);
    bind(Button1, &QPushButton::clicked, &TMainForm::Button1Click);
    bind(Button2, &QPushButton::clicked, &TMainForm::Button2Click);
    bind(Button3, &QPushButton::clicked, &TMainForm::Button3Click);
    bind(Button4, &QPushButton::clicked, &TMainForm::Button4Click);
    bind(UpDown1, &forms::TUpDown::Click, &TMainForm::UpDown1Click);
    bind(UpDown2, &forms::TUpDown::Click, &TMainForm::UpDown2Click);
}

// Shows and enables the four hidden menu entries, then every direct child of the strip, Bevel1
// included. Deeper descendants are left as they are. Calling it again changes nothing.
void TMainForm::ShowViewer()
{
    for (QAction *a : {Open1, Save1, E1->menuAction(), P2->menuAction()}) {
        a->setVisible(true);
        a->setEnabled(true);
    }
    for (QWidget *w : SpeedBar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        w->setVisible(true);
        w->setEnabled(true);
    }
}
