/*
 * Builds the Display menu for frame windows (stretch, limits and colour-map choices, a scale
 * dialog and an apply-to-all toggle) and a histogram whose two limit lines can be dragged. Every
 * choice, typed limit or drag goes through change(), which takes the active window's current
 * scale, edits one part and hands it to Apply. Apply sets the active window's scale and, with
 * apply-to-all on, every other frame window's, keeping the scale in common_ for windows activated
 * later. showState keeps the checked actions in step with the active window's shown scale; it runs
 * when a menu opens, the active window changes, or a window is made or destroyed. The dialog is
 * built on first use and refilled as the active window or its scale changes.
 */
#include "shell/DisplayMenu.h"

#include "shell/Child1.h"
#include "shell/FrameDisplay.h"
#include "shell/WindowHost.h"
#include "forms/forms.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// group() takes label k for each name k, so each table needs at least as many entries as
// display::StretchNames() and display::ColormapNames() have names.
const char *const kStretchLabels[] = {"線形 (linear)",  "対数 (log)", "べき (power)", "平方根 (sqrt)",
                                      "二乗 (squared)", "asinh",      "sinh",         "ヒストグラム平坦化 (histeq)"};
const char *const kColormapLabels[] = {"グレー (grey)", "反転グレー (inverted grey)", "heat", "cool", "viridis",
                                       "magma"};

QString number(double v)
{
    // Nine significant digits, so a limit such as 1234.56789 shows in full.
    return QString::number(v, 'g', 9);
}

// Whether a window has values a scale can show.
bool isFrame(const TChild *c)
{
    // A window counts as a frame when it has FITS Data or when FilterI, trimmed, is "2"; a null
    // window never does.
    return c && (c->Data || c->FilterI->text().trimmed() == QString::number(kFrameWindow));
}

} // namespace

// --- ScaleHistogram -----------------------------------------------------------

namespace {
constexpr int kMargin = 6;
}

ScaleHistogram::ScaleHistogram(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ScaleHistogram"));
    setMinimumSize(300, 120);
    setMouseTracking(false);
}

void ScaleHistogram::SetCounts(std::vector<std::size_t> counts, double from, double to)
{
    counts_ = std::move(counts);
    from_ = from;
    // An empty or reversed range becomes one unit wide, so XOf never divides by zero: from 5 to 5
    // becomes 5 to 6.
    to_ = to > from ? to : from + 1;
    update();
}

void ScaleHistogram::SetLimits(double lo, double hi)
{
    lo_ = lo;
    hi_ = hi;
    update();
}

double ScaleHistogram::XOf(double value) const
{
    // A linear map onto the inner width: with range 0 to 100 and width 312, value 50 lands at 6 +
    // 0.5 * 300 = 156.
    return kMargin + (value - from_) / (to_ - from_) * (width() - 2 * kMargin);
}

double ScaleHistogram::ValueAt(double x) const
{
    // The inverse of XOf; the width is held at 1 or more, so a widget narrower than both margins
    // still gives a finite value.
    return from_ + (x - kMargin) / std::max(1, width() - 2 * kMargin) * (to_ - from_);
}

void ScaleHistogram::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(250, 250, 250));
    const int w = width() - 2 * kMargin, h = height() - 2 * kMargin;
    // Log counts, so that the sky and the stars both show.
    double top = 0;
    for (std::size_t c : counts_)
        top = std::max(top, std::log10(1.0 + static_cast<double>(c)));
    // When every count is 0, top stays 0 and no bars are drawn.
    if (top > 0 && !counts_.empty()) {
        // The bars share the inner width evenly and are at least one pixel wide: 256 counts over
        // 288 pixels gives steps of 1.125.
        const double step = double(w) / double(counts_.size());
        for (std::size_t k = 0; k < counts_.size(); ++k) {
            // A count of 999 against a tallest count of 9999 reaches log10(1000) / log10(10000),
            // three quarters of the height.
            const double bar = std::log10(1.0 + static_cast<double>(counts_[k])) / top * h;
            p.fillRect(QRectF(kMargin + k * step, kMargin + h - bar, std::max(1.0, step), bar), QColor(90, 90, 90));
        }
    }
    p.setPen(QPen(QColor(0, 90, 220), 2));
    // The lower limit is drawn in blue and the upper in red, each across the full height.
    p.drawLine(QPointF(XOf(lo_), 0), QPointF(XOf(lo_), height()));
    p.setPen(QPen(QColor(220, 40, 0), 2));
    p.drawLine(QPointF(XOf(hi_), 0), QPointF(XOf(hi_), height()));
}

void ScaleHistogram::mousePressEvent(QMouseEvent *e)
{
    const double x = e->position().x();
    // The nearer limit follows the mouse.
    dragging_ = std::abs(x - XOf(lo_)) <= std::abs(x - XOf(hi_)) ? 1 : 2;
    // The press itself already moves the chosen line to the mouse.
    mouseMoveEvent(e);
}

void ScaleHistogram::mouseMoveEvent(QMouseEvent *e)
{
    if (!dragging_)
        return;
    // The mouse is clamped to the inner area, so a drag past either edge stops at the histogram's
    // range.
    const double v = ValueAt(std::clamp(e->position().x(), double(kMargin), double(width() - kMargin)));
    if (dragging_ == 1)
        lo_ = v;
    else
        hi_ = v;
    update();
    // Emitted on every move; the dialog keeps only the latest pair until it applies them.
    emit LimitsDragged(lo_, hi_);
}

void ScaleHistogram::mouseReleaseEvent(QMouseEvent *)
{
    if (dragging_)
        emit LimitsReleased(lo_, hi_);
    // A release without a drag emits nothing.
    dragging_ = 0;
}

// --- DisplayMenu --------------------------------------------------------------

DisplayMenu::DisplayMenu(QMenuBar *bar, WindowHost &windows) : QObject(&windows), windows_(windows)
{
    setObjectName(QStringLiteral("DisplayMenu"));
    Menu = new QMenu(QStringLiteral("表示(&D)"), bar);
    Menu->setObjectName(QStringLiteral("DisplayMenu"));
    bar->addMenu(Menu);

    // Adds one checkable action per name to menu, grouped so that at most one is checked and the
    // checked one may be unchecked; each object name is prefix plus the name. Triggering an action
    // edits just that part of the active window's scale through set and change().
    auto group = [this](QMenu *menu, const std::vector<std::string> &names, auto label, const char *prefix,
                        std::vector<QAction *> &actions, auto set) {
        auto *g = new QActionGroup(this);
        g->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (std::size_t k = 0; k < names.size(); ++k) {
            QAction *a = menu->addAction(label(k));
            a->setObjectName(QString::fromLatin1(prefix) + QString::fromStdString(names[k]));
            a->setCheckable(true);
            g->addAction(a);
            actions.push_back(a);
            // Captured by value, so each connection keeps its own copy of the name after group
            // returns.
            const std::string name = names[k];
            connect(a, &QAction::triggered, this,
                    [this, set, name] { forms::Guarded([&] { change([&](display::Scale &s) { set(s, name); }); }); });
        }
        return g;
    };
    QMenu *stretchMenu = Menu->addMenu(QStringLiteral("ストレッチ(&S)"));
    // StretchAction and showState index these actions by the Stretch enum's value, so the k-th
    // stretch name must belong to enum value k; the same holds for colour maps.
    stretches_ = group(
        stretchMenu, display::StretchNames(), [](std::size_t k) { return QString::fromUtf8(kStretchLabels[k]); },
        "Stretch_", stretchActions_,
        [](display::Scale &s, const std::string &n) { display::ParseStretch(n, s.stretch); });
    QMenu *limitsMenu = Menu->addMenu(QStringLiteral("範囲(&L)"));
    limits_ = group(
        limitsMenu, display::LimitsNames(),
        [](std::size_t k) {
            const std::string n = display::LimitsNames()[k];
            // The first two limits get their own labels; the rest show their name followed by "
            // %".
            return k == 0   ? QStringLiteral("最小〜最大 (minmax)")
                   : k == 1 ? QStringLiteral("zscale")
                            : QString::fromStdString(n) + QStringLiteral(" %");
        },
        "Limits_", limitsActions_, [](display::Scale &s, const std::string &n) { display::ParseLimits(n, s.limits); });
    // The manual action joins the limits group but not limitsActions_; LimitsAction returns it for
    // the name "manual".
    manualAction_ = limitsMenu->addAction(QStringLiteral("指定 (下限・上限)..."));
    manualAction_->setObjectName(QStringLiteral("Limits_manual"));
    manualAction_->setCheckable(true);
    limits_->addAction(manualAction_);
    connect(manualAction_, &QAction::triggered, this, [this] {
        showState(); // checked only when the window shows given limits
        Dialog()->show();
        Dialog()->raise();
    });
    QMenu *colourMenu = Menu->addMenu(QStringLiteral("カラーマップ(&C)"));
    colormaps_ = group(
        colourMenu, display::ColormapNames(), [](std::size_t k) { return QString::fromUtf8(kColormapLabels[k]); },
        "Colormap_", colormapActions_,
        [](display::Scale &s, const std::string &n) { display::ParseColormap(n, s.colormap); });
    Menu->addSeparator();
    DialogAction = Menu->addAction(QStringLiteral("スケールの設定(&D)..."));
    DialogAction->setObjectName(QStringLiteral("ScaleDialogAction"));
    connect(DialogAction, &QAction::triggered, this, [this] {
        Dialog()->show();
        Dialog()->raise();
    });
    ApplyAllAction = Menu->addAction(QStringLiteral("すべてのウィンドウに適用(&A)"));
    ApplyAllAction->setObjectName(QStringLiteral("ApplyAllAction"));
    ApplyAllAction->setCheckable(true);
    connect(ApplyAllAction, &QAction::toggled, this, [this](bool on) {
        // The box is set only when it differs, so the box and the action do not keep setting each
        // other.
        if (allBox_ && allBox_->isChecked() != on)
            allBox_->setChecked(on);
        if (!on) {
            // Switched off, the common scale is forgotten and windows keep whatever they show.
            common_.reset();
            return;
        }
        // The active frame window's scale, for all of them.
        TChild *c = Active();
        // Switched on while the active window is not a frame, or has no shown scale yet, common_
        // stays empty until the next Apply.
        if (isFrame(c) && ShownScaleOf(c))
            forms::Guarded([&] { Apply(ShownScaleOf(c)->scale); });
    });
    connect(&windows_, &WindowHost::ImageWindowMade, this, &DisplayMenu::WindowMade);
    connect(&windows_, &WindowHost::ActiveWindowChanged, this, &DisplayMenu::ActiveChanged);
    for (QMenu *m : {Menu, stretchMenu, limitsMenu, colourMenu})
        connect(m, &QMenu::aboutToShow, this, [this] { showState(); });
    showState();
}

QAction *DisplayMenu::StretchAction(const std::string &name) const
{
    display::Stretch s;
    // Unknown names give null; a known one indexes the actions by its enum value.
    return display::ParseStretch(name, s) ? stretchActions_[static_cast<std::size_t>(s)] : nullptr;
}

QAction *DisplayMenu::LimitsAction(const std::string &name) const
{
    // "manual" is not among LimitsNames(), so it is matched first.
    if (name == "manual")
        return manualAction_;
    const std::vector<std::string> &names = display::LimitsNames();
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? nullptr : limitsActions_[static_cast<std::size_t>(it - names.begin())];
}

QAction *DisplayMenu::ColormapAction(const std::string &name) const
{
    display::Colormap c;
    return display::ParseColormap(name, c) ? colormapActions_[static_cast<std::size_t>(c)] : nullptr;
}

TChild *DisplayMenu::Active() const
{
    return windows_.Active();
}

void DisplayMenu::change(const std::function<void(display::Scale &)> &part)
{
    TChild *c = Active();
    // The click has already checked the action; on a window without frame values showState takes
    // that back.
    if (!isFrame(c)) {
        showState();
        return;
    }
    // The window's current scale is edited in one part, so the other parts stay as they were.
    display::Scale scale = CurrentScale(c);
    part(scale);
    Apply(scale);
}

void DisplayMenu::Apply(const display::Scale &scale)
{
    TChild *active = Active();
    if (ApplyAllAction->isChecked()) {
        // common_ is remembered, and every other frame window gets the scale before the active
        // one; windows that are not frames are skipped.
        common_ = scale;
        for (TChild *c : windows_.All())
            if (isFrame(c) && c != active)
                ApplyScale(c, scale);
    }
    if (isFrame(active))
        ApplyScale(active, scale);
    // The menu, and the dialog if it is open, are refreshed to show the new scale.
    showState();
    if (dialog_ && dialog_->isVisible())
        fillDialog();
}

void DisplayMenu::WindowMade(TChild *child)
{
    // A new window keeps its first view; the menu forgets it when it goes.
    // Its maker sets it up after this: the menu looks again once it has.
    QMetaObject::invokeMethod(
        this, [this] { showState(); }, Qt::QueuedConnection);
    // Queued, so the refresh runs after the destruction has finished rather than during it.
    connect(
        child, &QObject::destroyed, this, [this] { showState(); }, Qt::QueuedConnection);
}

void DisplayMenu::ActiveChanged()
{
    TChild *c = Active();
    if (ApplyAllAction->isChecked() && common_ && isFrame(c)) {
        // A newly active frame window takes the common scale only if it shows a different one, so
        // switching between windows that already match calls ApplyScale not at all.
        const std::optional<ShownScale> shown = ShownScaleOf(c);
        if (shown && !(shown->scale == *common_))
            forms::Guarded([&] { ApplyScale(c, *common_); });
    }
    showState();
    if (dialog_ && dialog_->isVisible())
        fillDialog();
}

void DisplayMenu::showState()
{
    TChild *c = Active();
    const bool frame = isFrame(c);
    // The manual action is in limits_, so it too is enabled only for frame windows.
    for (QActionGroup *g : {stretches_, limits_, colormaps_})
        for (QAction *a : g->actions())
            a->setEnabled(frame);
    DialogAction->setEnabled(frame);
    const std::optional<ShownScale> shown = frame ? ShownScaleOf(c) : std::nullopt;
    // A null choice unchecks whatever the group has checked, leaving it with none.
    auto check = [](QActionGroup *g, QAction *which) {
        if (which)
            which->setChecked(true);
        else if (QAction *a = g->checkedAction())
            a->setChecked(false);
    };
    // A frame window with no shown scale yet leaves all three groups unchecked.
    if (!shown) {
        check(stretches_, nullptr);
        check(limits_, nullptr);
        check(colormaps_, nullptr);
        return;
    }
    check(stretches_, stretchActions_[static_cast<std::size_t>(shown->scale.stretch)]);
    check(colormaps_, colormapActions_[static_cast<std::size_t>(shown->scale.colormap)]);
    // A limits rule whose name LimitsAction does not know leaves no limits action checked.
    check(limits_, shown->scale.limits.rule == display::Rule::Manual
                       ? manualAction_
                       : LimitsAction(display::NameOf(shown->scale.limits)));
}

QDialog *DisplayMenu::Dialog()
{
    if (dialog_)
        return dialog_;
    // Built once, parented to the main frame and not modal; later calls return the same dialog.
    dialog_ = new QDialog(windows_.Frame());
    dialog_->setObjectName(QStringLiteral("ScaleDialog"));
    dialog_->setWindowTitle(QStringLiteral("スケールの設定"));
    dialog_->setModal(false);
    auto *layout = new QVBoxLayout(dialog_);
    caption_ = new QLabel(dialog_);
    layout->addWidget(caption_);
    histogram_ = new ScaleHistogram(dialog_);
    layout->addWidget(histogram_, 1);
    auto *form = new QFormLayout;
    loEdit_ = new QLineEdit(dialog_);
    loEdit_->setObjectName(QStringLiteral("LoEdit"));
    hiEdit_ = new QLineEdit(dialog_);
    hiEdit_->setObjectName(QStringLiteral("HiEdit"));
    form->addRow(QStringLiteral("下限 (黒)"), loEdit_);
    form->addRow(QStringLiteral("上限 (白)"), hiEdit_);
    layout->addLayout(form);
    allBox_ = new QCheckBox(QStringLiteral("すべてのウィンドウに適用"), dialog_);
    allBox_->setObjectName(QStringLiteral("ApplyAllBox"));
    // The box starts from the action, and the box and action then follow each other both ways
    // through this connection and the action's toggled handler.
    allBox_->setChecked(ApplyAllAction->isChecked());
    layout->addWidget(allBox_);
    auto *buttons = new QDialogButtonBox(dialog_);
    QPushButton *close = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseButton"));
    layout->addWidget(buttons);
    // Closing only hides the dialog, so it keeps its state for the next show.
    connect(buttons, &QDialogButtonBox::rejected, dialog_, &QDialog::hide);
    connect(allBox_, &QCheckBox::toggled, ApplyAllAction, &QAction::setChecked);
    connect(loEdit_, &QLineEdit::editingFinished, this, &DisplayMenu::typedLimits);
    connect(hiEdit_, &QLineEdit::editingFinished, this, &DisplayMenu::typedLimits);
    connect(histogram_, &ScaleHistogram::LimitsDragged, this, [this](double lo, double hi) {
        // Drags arrive on every mouse move; only the latest pair is kept, and one queued call
        // applies it. Three moves before the queue runs apply only the third.
        const bool waiting = dragged_.has_value();
        dragged_ = display::Limits{lo, hi};
        if (!waiting)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (const std::optional<display::Limits> l = std::exchange(dragged_, std::nullopt))
                        showLimits(l->lo, l->hi);
                },
                Qt::QueuedConnection);
    });
    connect(histogram_, &ScaleHistogram::LimitsReleased, this, [this](double lo, double hi) {
        // A release drops any pending drag and applies the final limits at once.
        dragged_.reset();
        showLimits(lo, hi);
    });
    dialog_->resize(460, 320);
    fillDialog();
    return dialog_;
}

void DisplayMenu::fillDialog()
{
    if (!dialog_)
        return;
    TChild *c = Active();
    const std::optional<FrameValues> values = isFrame(c) ? FrameValuesOf(c) : std::nullopt;
    // Without frame values the histogram and both fields are disabled.
    histogram_->setEnabled(bool(values));
    loEdit_->setEnabled(bool(values));
    hiEdit_->setEnabled(bool(values));
    if (!values) {
        caption_->setText(QStringLiteral("フレームのウィンドウがありません"));
        histogram_->SetCounts({}, 0, 1);
        // histogramOf_ is cleared so that the next frame window rebuilds the histogram.
        histogramOf_ = nullptr;
        return;
    }
    caption_->setText(c->Caption());
    const std::optional<ShownScale> shown = ShownScaleOf(c);
    // The limits the window shows, or else those its current rule would find on the values.
    const display::Limits l = shown ? shown->limits : display::FindLimits(values->frame, CurrentScale(c).limits);
    // Ordered only for the range test; the lines and fields use the limits as they are.
    const double lo = std::min(l.lo, l.hi), hi = std::max(l.lo, l.hi);
    // The histogram from the values' 0.25 % to 99.75 % point, widened to
    // the limits; made again when the limits leave it.
    if (histogramOf_ != c || lo < histogram_->From() || hi > histogram_->To()) {
        const display::Limits body = display::PercentileLimits(values->frame, 99.5);
        // A body of 100 to 200 with limits 90 to 150 gives 90 to 200, padded by 5.5 to 84.5 to
        // 205.5.
        double from = std::min(body.lo, lo), to = std::max(body.hi, hi);
        const double pad = (to - from) * 0.05;
        from -= pad;
        to += pad;
        // A frame whose values are all equal, or a NaN bound, still gets a range one unit wide.
        if (!(to > from))
            to = from + 1;
        // 256 bins over the padded range.
        histogram_->SetCounts(display::Histogram(values->frame, from, to, 256), from, to);
        histogramOf_ = c;
    }
    histogram_->SetLimits(l.lo, l.hi);
    // A field with focus keeps the text being typed rather than being overwritten by a refresh.
    if (!loEdit_->hasFocus())
        loEdit_->setText(number(l.lo));
    if (!hiEdit_->hasFocus())
        hiEdit_->setText(number(l.hi));
}

void DisplayMenu::typedLimits()
{
    bool okLo = false, okHi = false;
    const double lo = loEdit_->text().trimmed().toDouble(&okLo), hi = hiEdit_->text().trimmed().toDouble(&okHi);
    // Both fields must parse as finite numbers; "inf", "nan" or an empty field bring the message
    // and no change.
    if (!okLo || !okHi || !std::isfinite(lo) || !std::isfinite(hi)) {
        forms::ShowMessage(QStringLiteral("下限と上限は値の単位の数で入力してください"));
        return;
    }
    showLimits(lo, hi);
}

void DisplayMenu::showLimits(double lo, double hi)
{
    TChild *c = Active();
    if (const std::optional<ShownScale> shown = isFrame(c) ? ShownScaleOf(c) : std::nullopt;
        shown && shown->limits.lo == lo && shown->limits.hi == hi)
        return; // nothing changed (focus left the field, a release where the drag ended)
    forms::Guarded([&] {
        // Typed or dragged limits become a Manual rule with those bounds; change() keeps the
        // stretch and colour map.
        change([lo, hi](display::Scale &s) { s.limits = display::LimitsRule{display::Rule::Manual, 0, lo, hi}; });
    });
}
