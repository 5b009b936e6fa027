/*
 * Builds the window menu on the given bar and drives it from the WindowHost. Flips and blink beats
 * pick the next window from windows_.All(), with blink using frame windows only; when the sync
 * item is checked, they carry the old window's View to the new one through ViewIn and ShowAt. Zoom
 * runs through the toolbar's zoomStep_, after which the scroll bars are set so a chosen picture
 * point stays put. setZoom resizes the picture directly for synced views and fitting. An event
 * filter on each image window's picture and viewport, including windows made later, turns
 * Ctrl+wheel into anchored zoom and middle-button drags into panning.
 */
#include "shell/Navigation.h"

#include "shell/Child1.h"
#include "shell/FitsFrame.h"
#include "shell/WindowHost.h"
#include "forms/forms.h"

#include <QAbstractButton>
#include <QAction>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace {

// A null child is never a frame.
bool isFrame(const TChild *child)
{
    return child && child->KnownKind() == kFrameWindow;
}

// The image window a watched widget (its picture or its viewport) lies in.
TChild *windowOf(QObject *o)
{
    // Walks up the parent chain, so events on the picture or the viewport, both nested inside a
    // TChild, resolve to that window. Returns null when no TChild is found.
    for (; o; o = o->parent())
        if (auto *c = qobject_cast<TChild *>(o))
            return c;
    return nullptr;
}

// The picture's size as its fields hold it.
bool pictureSize(const TChild *child, int &w, int &h)
{
    // Reads the size from the DemX and DemY text, ignoring surrounding spaces. It fails on
    // non-numeric text or any side of 0 or less, so callers never divide by zero.
    bool okW = false, okH = false;
    w = child->DemX->text().trimmed().toInt(&okW);
    h = child->DemY->text().trimmed().toInt(&okH);
    return okW && okH && w > 0 && h > 0;
}

// Scrolls so that the picture point (x, y), in bitmap pixels, lies at the
// middle of the view (ViewCentre), as far as the picture allows.
void centreOn(TChild *child, QPointF point)
{
    // A window with no zoom counts as zoom 1. Each scroll value is the point scaled to shown
    // pixels minus half the viewport. For example, x = 200 at zoom 2 in a 300-wide viewport sets
    // 400 − 150 = 250; the scroll bar clamps values outside its range.
    const double z = child->Zoom().value_or(1.0);
    QScrollArea *scroll = child->ScrollArea();
    const QWidget *view = scroll->viewport();
    scroll->horizontalScrollBar()->setValue(static_cast<int>(std::lround(point.x() * z)) - view->width() / 2);
    scroll->verticalScrollBar()->setValue(static_cast<int>(std::lround(point.y() * z)) - view->height() / 2);
}

// The sky positions of a window's FITS frame, or null.
const fitsimage::Sky *skyOf(const TChild *child)
{
    // Null when the window holds no FITS data or its data has no sky.
    const FrameData *d = FitsDataOf(child);
    return d ? d->sky.get() : nullptr;
}

} // namespace

// Parented to the WindowHost, so it is deleted with it.
Navigation::Navigation(QMenuBar *bar, QAbstractButton *zoomIn, QAbstractButton *zoomOut, WindowHost &windows,
                       std::function<void(bool in)> zoomStep)
    : QObject(&windows), windows_(windows), zoomStep_(std::move(zoomStep))
{
    setObjectName(QStringLiteral("Navigation"));
    WindowMenu = new QMenu(QStringLiteral("ウィンドウ(&W)"), bar);
    WindowMenu->setObjectName(QStringLiteral("WindowMenu"));
    WindowMenu->menuAction()->setObjectName(QStringLiteral("WindowMenu"));
    // Last on the bar, so that the shipped items keep their places.
    bar->addMenu(WindowMenu);

    // The menu owns each action; each trigger runs its handler through forms::Bind.
    auto item = [this](const char *name, const QString &caption, auto handler) {
        auto *a = new QAction(caption, WindowMenu);
        a->setObjectName(QString::fromLatin1(name));
        WindowMenu->addAction(a);
        forms::Bind(a, &QAction::triggered, this, handler);
        return a;
    };
    TileAction = item("TileWindows", QStringLiteral("並べて表示(&T)"), [this] { windows_.Area()->tileSubWindows(); });
    CascadeAction =
        item("CascadeWindows", QStringLiteral("重ねて表示(&C)"), [this] { windows_.Area()->cascadeSubWindows(); });
    WindowMenu->addSeparator();
    NextAction = item("NextWindow", QStringLiteral("次のウィンドウ(&N)"), [this] { Flip(1); });
    // Two shortcuts per direction: the page key and the platform's next/previous-child sequence.
    NextAction->setShortcuts({QKeySequence(Qt::Key_PageDown), QKeySequence(QKeySequence::NextChild)});
    PreviousAction = item("PreviousWindow", QStringLiteral("前のウィンドウ(&P)"), [this] { Flip(-1); });
    PreviousAction->setShortcuts({QKeySequence(Qt::Key_PageUp), QKeySequence(QKeySequence::PreviousChild)});
    FitAction = item("FitToWindow", QStringLiteral("ウィンドウに合わせる(&F)"), [this] { FitToWindow(); });
    WindowMenu->addSeparator();

    // Not started here. BlinkStep runs inside forms::Guarded on each timeout.
    blink_ = new QTimer(this);
    blink_->setObjectName(QStringLiteral("BlinkTimer"));
    connect(blink_, &QTimer::timeout, this, [this] { forms::Guarded([this] { BlinkStep(); }); });
    BlinkAction = new QAction(QStringLiteral("ブリンク(&B)"), WindowMenu);
    BlinkAction->setObjectName(QStringLiteral("Blink"));
    BlinkAction->setCheckable(true);
    WindowMenu->addAction(BlinkAction);
    // The active-state tests make this a no-op after StartBlink or StopBlink has already changed
    // the timer and then set the check. Without them, that toggle would start or stop the timer
    // twice.
    connect(BlinkAction, &QAction::toggled, this, [this](bool on) {
        if (on && !blink_->isActive())
            StartBlink();
        if (!on && blink_->isActive())
            StopBlink();
    });
    // The interval, in the menu itself.
    auto *interval = new QWidget(WindowMenu);
    auto *row = new QHBoxLayout(interval);
    row->setContentsMargins(24, 2, 8, 2);
    row->addWidget(new QLabel(QStringLiteral("ブリンクの間隔"), interval));
    BlinkSeconds = new QDoubleSpinBox(interval);
    BlinkSeconds->setObjectName(QStringLiteral("BlinkSeconds"));
    BlinkSeconds->setRange(0.2, 5.0);
    BlinkSeconds->setSingleStep(0.1);
    BlinkSeconds->setDecimals(1);
    BlinkSeconds->setSuffix(QStringLiteral(" 秒"));
    BlinkSeconds->setValue(1.0);
    row->addWidget(BlinkSeconds);
    auto *intervalAction = new QWidgetAction(WindowMenu);
    intervalAction->setDefaultWidget(interval);
    WindowMenu->addAction(intervalAction);
    // Setting the interval also takes effect on a running blink. For example, 1.5 seconds becomes
    // 1500 ms.
    connect(BlinkSeconds, &QDoubleSpinBox::valueChanged, this,
            [this](double seconds) { blink_->setInterval(static_cast<int>(std::lround(seconds * 1000))); });
    SyncAction = new QAction(QStringLiteral("位置をそろえる(&S)"), WindowMenu);
    SyncAction->setObjectName(QStringLiteral("SyncViews"));
    SyncAction->setCheckable(true);
    WindowMenu->addAction(SyncAction);
    // Marks where the window list begins: fillWindowList rebuilds everything after it, and AddItem
    // inserts above it.
    listStart_ = WindowMenu->addSeparator();
    connect(WindowMenu, &QMenu::aboutToShow, this, [this] { fillWindowList(); });

    // "+" and "-" keep the middle of the view.
    QObject::disconnect(zoomIn, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::disconnect(zoomOut, &QAbstractButton::clicked, nullptr, nullptr);
    forms::Bind(zoomIn, &QAbstractButton::clicked, this, [this] { ZoomAbout(true); });
    forms::Bind(zoomOut, &QAbstractButton::clicked, this, [this] { ZoomAbout(false); });

    // Windows that already exist are watched now; later ones through ImageWindowMade.
    for (TChild *child : windows.All())
        follow(child);
    connect(&windows, &WindowHost::ImageWindowMade, this, &Navigation::follow);
    fillWindowList();
}

void Navigation::AddItem(QAction *action)
{
    // Inserting before listStart_ keeps the item out of the part that fillWindowList deletes.
    WindowMenu->insertAction(listStart_, action);
}

void Navigation::follow(TChild *child)
{
    // Both widgets are watched, since wheel and mouse events arrive on whichever lies under the
    // pointer.
    child->Image->installEventFilter(this);
    child->ScrollArea()->viewport()->installEventFilter(this);
}

QList<TChild *> Navigation::frames() const
{
    QList<TChild *> out;
    for (TChild *c : windows_.All())
        if (isFrame(c))
            out << c;
    return out;
}

// Deletes every action after listStart_, then adds one numbered, checkable item per window in
// All() order and checks the active one. For example, a third window captioned "M42" reads "&3
// M42". Each item holds a QPointer, so choosing the item of a window closed meanwhile does
// nothing.
void Navigation::fillWindowList()
{
    const QList<QAction *> items = WindowMenu->actions();
    for (qsizetype k = items.indexOf(listStart_) + 1; k < items.size(); ++k)
        delete items[k];
    const QList<TChild *> all = windows_.All();
    // The separator is hidden when there are no windows.
    listStart_->setVisible(!all.isEmpty());
    TChild *active = windows_.Active();
    for (qsizetype k = 0; k < all.size(); ++k) {
        QPointer<TChild> child(all[k]);
        const QString caption = child->Caption().isEmpty() ? QStringLiteral("(無題)") : child->Caption();
        QAction *a = WindowMenu->addAction(QStringLiteral("&%1 %2").arg(k + 1).arg(caption));
        a->setCheckable(true);
        a->setChecked(child == active);
        connect(a, &QAction::triggered, this, [this, child] {
            if (child)
                windows_.Activate(child);
        });
    }
}

Navigation::View Navigation::ViewOf(const TChild *child)
{
    return {child->Zoom().value_or(1.0), child->ViewCentre()};
}

bool Navigation::BySky() const
{
    const QList<TChild *> all = frames();
    // False when there are no frame windows; otherwise true only if each frame window has sky
    // positions.
    return !all.isEmpty() && std::all_of(all.begin(), all.end(), [](const TChild *c) { return skyOf(c) != nullptr; });
}

Navigation::View Navigation::ViewIn(const TChild *from, const TChild *to) const
{
    View view = ViewOf(from);
    const fitsimage::Sky *skyFrom = skyOf(from);
    const fitsimage::Sky *skyTo = skyOf(to);
    // Without sky positions on both windows, the centre stays at the same image pixel.
    if (!skyFrom || !skyTo || !BySky())
        return view;
    // Picture points count from a pixel's corner, sky positions from its
    // centre.
    double ra = 0, dec = 0, x = 0, y = 0;
    // Both conversions must succeed, or the pixel centre is kept. For example, centre (100.5,
    // 50.5) is sky pixel (100, 50); if that sky position lies at (120, 40) in the other frame, the
    // new centre is (120.5, 40.5).
    if (skyFrom->Position(view.centre.x() - 0.5, view.centre.y() - 0.5, ra, dec) && skyTo->Pixel(ra, dec, x, y))
        view.centre = QPointF(x + 0.5, y + 0.5);
    return view;
}

void Navigation::setZoom(TChild *child, double z)
{
    int w = 0, h = 0;
    // Skips an unreadable picture size and any zoom that is zero, negative, NaN or infinite; NaN
    // fails z > 0.
    if (!pictureSize(child, w, h) || !(z > 0) || !std::isfinite(z))
        return;
    child->Image->setStretch(true);
    // Each side is truncated and held at 1 or more. For example, 1000×800 at 1.5 gives 1500×1200,
    // and at 0.0005 it gives 1×1.
    child->SetImageSize(std::max(1, forms::Trunc(w * z)), std::max(1, forms::Trunc(h * z)));
    child->ZomN->setText(forms::FloatToStr(z));
    // Only the active window's zoom is written to the shared box, for example 1.5 as 150 percent.
    if (child == windows_.Active() && windows_.ZoomBox)
        windows_.ZoomBox->setText(forms::FormatPercent(z * 100));
}

void Navigation::ShowAt(TChild *child, const View &view)
{
    // An empty zoom compares unequal, so a window without one is always resized.
    if (child->Zoom() != view.zoom)
        setZoom(child, view.zoom);
    centreOn(child, child->ShownPoint(view.centre));
}

void Navigation::Flip(int step)
{
    const QList<TChild *> all = windows_.All();
    if (all.isEmpty())
        return;
    TChild *from = windows_.Active();
    const qsizetype n = all.size();
    const qsizetype at = all.indexOf(from);
    // The index wraps both ways. With 4 windows, a step of −1 from index 0 gives ((−1 % 4) + 4) %
    // 4 = 3. With no active window, forward starts at the first window and backward at the last.
    const qsizetype to = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    TChild *next = all[to];
    if (next == from)
        return;
    // The view is taken before activation, while from still holds the centre to copy. Syncing
    // needs both windows to be frames.
    const bool inStep = SyncAction->isChecked() && isFrame(from) && isFrame(next);
    const View view = inStep ? ViewIn(from, next) : View{};
    windows_.Activate(next);
    if (inStep)
        ShowAt(next, view);
}

void Navigation::BlinkStep()
{
    const QList<TChild *> all = frames();
    if (all.isEmpty()) {
        StopBlink();
        return;
    }
    TChild *from = windows_.Active();
    // When the active window is not a frame, indexOf gives −1 and the beat starts at the first
    // frame. A lone frame that is already active leaves nothing to do.
    TChild *next = all[(all.indexOf(from) + 1) % all.size()];
    if (next == from)
        return;
    // next always comes from frames(), so only from needs the test.
    const bool inStep = SyncAction->isChecked() && isFrame(from);
    const View view = inStep ? ViewIn(from, next) : View{};
    windows_.Activate(next);
    if (inStep)
        ShowAt(next, view);
}

void Navigation::StartBlink()
{
    // The interval is read from the spin box at each start.
    blink_->start(static_cast<int>(std::lround(BlinkSeconds->value() * 1000)));
    BlinkAction->setChecked(true);
}

void Navigation::StopBlink()
{
    blink_->stop();
    BlinkAction->setChecked(false);
}

void Navigation::FitToWindow()
{
    TChild *child = windows_.Active();
    int w = 0, h = 0;
    if (!child || !pictureSize(child, w, h))
        return;
    const QSize room = child->ScrollArea()->size();
    // The zoom is the smaller of the two ratios, capped at 16. For example, a 2000×1000 picture in
    // a 500×400 scroll area gives min(0.25, 0.4, 16) = 0.25.
    const double z = std::min({double(room.width()) / w, double(room.height()) / h, 16.0});
    // A scroll area of zero width or height would give zoom 0, so nothing is done.
    if (!(z > 0))
        return;
    setZoom(child, z);
    centreOn(child, QPointF(w / 2.0, h / 2.0));
}

void Navigation::ZoomAbout(bool in, const QPoint *anchor)
{
    // With no active window, the toolbar step runs alone and nothing is scrolled.
    TChild *child = windows_.Active();
    if (!child) {
        zoomStep_(in);
        return;
    }
    const std::optional<double> before = child->Zoom();
    QWidget *view = child->ScrollArea()->viewport();
    const QPoint at = anchor ? *anchor : QPoint(view->width() / 2, view->height() / 2);
    const QPoint onPicture = child->Image->mapFrom(view, at);
    zoomStep_(in);
    const std::optional<double> after = child->Zoom();
    // If either zoom is unknown or the step changed nothing, the scroll is left as it is.
    if (!before || !after || *after == *before)
        return;
    // Divides by the old zoom to get bitmap pixels. For example, 600 shown pixels in at zoom 2 is
    // bitmap x 300, shown at 900 after a step to zoom 3.
    const QPointF point(onPicture.x() / *before, onPicture.y() / *before);
    if (!anchor) {
        centreOn(child, point);
        return;
    }
    // For a mouse anchor, scrolling by point × new zoom − anchor (900 − at.x here) puts the same
    // image point back under the pointer.
    QScrollArea *scroll = child->ScrollArea();
    scroll->horizontalScrollBar()->setValue(static_cast<int>(std::lround(point.x() * *after - at.x())));
    scroll->verticalScrollBar()->setValue(static_cast<int>(std::lround(point.y() * *after - at.y())));
}

bool Navigation::eventFilter(QObject *watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(e);
        TChild *child = windowOf(watched);
        // Zoom needs a window with a kind (its sizes), as "+" and "-" do.
        if (!child || !child->KnownKind() || !(wheel->modifiers() & Qt::ControlModifier) ||
            wheel->angleDelta().y() == 0)
            return false;
        // Activating first makes the toolbar's zoom act on the window under the pointer.
        windows_.Activate(child);
        auto *widget = static_cast<QWidget *>(watched);
        // Mapped into viewport coordinates, which is what ZoomAbout's anchor expects.
        const QPoint at = child->ScrollArea()->viewport()->mapFrom(widget, wheel->position().toPoint());
        const bool in = wheel->angleDelta().y() > 0;
        forms::Guarded([&] { ZoomAbout(in, &at); });
        // Consumed, so the scroll area does not also scroll on the same wheel turn.
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(e);
        if (mouse->button() == Qt::MiddleButton) {
            // A press outside any image window leaves dragged_ null, so the following moves are
            // ignored.
            dragged_ = windowOf(watched);
            dragFrom_ = mouse->globalPosition().toPoint();
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(e);
        if (!dragged_ || !(mouse->buttons() & Qt::MiddleButton))
            return false;
        const QPoint now = mouse->globalPosition().toPoint();
        const QPoint moved = now - dragFrom_;
        // Scrolls by the pointer's movement since the last event, opposite in sign, so the picture
        // follows the pointer. Global coordinates keep the measure steady while the picture moves
        // under the pointer.
        dragFrom_ = now;
        QScrollArea *scroll = dragged_->ScrollArea();
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->value() - moved.x());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() - moved.y());
        // Not consumed, so the widgets still receive the mouse events.
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(e)->button() == Qt::MiddleButton)
            dragged_ = nullptr;
        return false;
    default:
        return false;
    }
}
