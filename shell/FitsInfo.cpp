/*
 * Builds the "情報" menu and the four tool windows it opens for FITS frame windows: a header card
 * list with a find field and copying, a chooser that lists a file's image HDUs and opens one in a
 * new window, a plane control that shows another plane of a cube in the same window, and a table
 * of values around the mouse. FitsInfo makes all four once, parented to the host's frame, and
 * binds each menu action to one of them. When the active window changes, the plane control follows
 * it and a visible header window shows its header. The pixel table instead listens to the mouse
 * moves of every image window, old and new. Commands that need FITS data throw a forms::Exception
 * when the active window has none.
 */
#include "shell/FitsInfo.h"

#include "shell/Child1.h"
#include "shell/FitsFrame.h"
#include "shell/WindowHost.h"
#include "fitsimage/FitsApart.h"
#include "fitsimage/ImageList.h"
#include "forms/forms.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

#include <cmath>

namespace {

// kFound marks cards the find text matched; kCentre and kBlank are PixelTable cell backgrounds,
// and kCentre is set after kBlank, so a blank centre pixel shows the centre colour.
const QColor kFound(255, 240, 150);  // a card the find field matched
const QColor kCentre(255, 220, 120); // the pixel under the mouse
const QColor kBlank(215, 215, 215);  // a blank pixel

// Fixed pitch keeps the 80-column cards and the table's numbers aligned.
QFont fixedFont()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// The active window's FITS data, or an error saying what the command needs.
const FrameData &activeFits(WindowHost &windows, TChild *&child)
{
    // `child` is set before the check, so the caller holds the active window even when the error
    // is thrown.
    child = windows.Active();
    const FrameData *d = FitsDataOf(child);
    if (!d)
        throw forms::Exception(QStringLiteral("FITS ファイルのフレームのウィンドウを選んでください"));
    return *d;
}

QString windowTitleOf(const FrameData &d)
{
    // For example "ヘッダー: m31.fits [HDU 1]".
    return QStringLiteral("ヘッダー: %1 [HDU %2]").arg(QFileInfo(d.path).fileName()).arg(d.info.hdu);
}

} // namespace

// Cuts the header into 80-byte cards; a trailing partial card is kept short, so 250 bytes without
// END give cards of 80, 80, 80 and 10. A card is END only if nothing but spaces follows the three
// letters, so "ENDTIME = ..." is kept. An empty header gives no cards.
std::vector<std::string> HeaderCards(const std::string &header)
{
    std::vector<std::string> cards;
    for (std::size_t at = 0; at < header.size(); at += 80) {
        std::string card = header.substr(at, 80);
        // The END card closes the header (the frame reader's headers leave
        // it out, CFITSIO's keep it): not shown, for one rule everywhere.
        if (card.compare(0, 3, "END") == 0 && card.find_first_not_of(' ', 3) == std::string::npos)
            break;
        cards.push_back(std::move(card));
    }
    return cards;
}

// ------------------------------------------------------------ HeaderWindow

HeaderWindow::HeaderWindow(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("HeaderWindow"));
    auto *column = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    Find = new QLineEdit(this);
    Find->setObjectName(QStringLiteral("HeaderFind"));
    Find->setPlaceholderText(QStringLiteral("検索"));
    Find->setClearButtonEnabled(true);
    Count = new QLabel(this);
    CopyAllButton = new QPushButton(QStringLiteral("すべてコピー"), this);
    CopyAllButton->setObjectName(QStringLiteral("HeaderCopyAll"));
    row->addWidget(new QLabel(QStringLiteral("検索:"), this));
    row->addWidget(Find, 1);
    row->addWidget(Count);
    row->addWidget(CopyAllButton);
    column->addLayout(row);
    Cards = new QListWidget(this);
    Cards->setObjectName(QStringLiteral("HeaderCards"));
    Cards->setFont(fixedFont());
    Cards->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Cards->setUniformItemSizes(true);
    column->addWidget(Cards, 1);
    // The width of 82 'M's in the fixed font, plus 40 pixels, so a whole 80-column card fits.
    const int cardWidth = QFontMetrics(Cards->font()).horizontalAdvance(QString(82, QLatin1Char('M')));
    resize(cardWidth + 40, 480);

    // The filter runs again on every keystroke.
    connect(Find, &QLineEdit::textChanged, this, [this] { filter(); });
    forms::Bind(CopyAllButton, &QPushButton::clicked, this, [this] { CopyAll(); });
    // With a widget context, Copy fires only while the card list has focus.
    auto *copy = new QShortcut(QKeySequence::Copy, Cards);
    copy->setContext(Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, [this] { CopySelected(); });
}

void HeaderWindow::ShowHeader(const QString &title, const std::string &header)
{
    setWindowTitle(title);
    Cards->clear();
    for (const std::string &card : HeaderCards(header))
        Cards->addItem(QString::fromLatin1(card.data(), static_cast<int>(card.size())));
    // Applies the current find text to the new cards, so highlighting and count match the new
    // header.
    filter();
}

// Case-insensitive substring match: with 30 cards and "naxis" matching NAXIS, NAXIS1 and NAXIS2,
// three stay visible and highlighted and the count reads "3 / 30 枚". Empty text shows every card
// unhighlighted, with "30 枚".
void HeaderWindow::filter()
{
    const QString text = Find->text();
    int shown = 0;
    for (int i = 0; i < Cards->count(); ++i) {
        QListWidgetItem *item = Cards->item(i);
        const bool match = text.isEmpty() || item->text().contains(text, Qt::CaseInsensitive);
        item->setHidden(!match);
        item->setBackground(match && !text.isEmpty() ? QBrush(kFound) : QBrush());
        // The bool adds 1 for each visible card.
        shown += match;
    }
    Count->setText(text.isEmpty() ? QStringLiteral("%1 枚").arg(Cards->count())
                                  : QStringLiteral("%1 / %2 枚").arg(shown).arg(Cards->count()));
}

QStringList HeaderWindow::ShownCards() const
{
    QStringList out;
    for (int i = 0; i < Cards->count(); ++i)
        if (!Cards->item(i)->isHidden())
            out << Cards->item(i)->text();
    return out;
}

// Selected cards hidden by the filter are left out; with none left, the clipboard is untouched.
void HeaderWindow::CopySelected()
{
    // In the header's order, whatever order they were selected in.
    QStringList out;
    for (int i = 0; i < Cards->count(); ++i)
        if (Cards->item(i)->isSelected() && !Cards->item(i)->isHidden())
            out << Cards->item(i)->text();
    if (!out.isEmpty())
        QApplication::clipboard()->setText(out.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// Unlike CopySelected, copies every card, including those the filter hides.
void HeaderWindow::CopyAll()
{
    QStringList out;
    for (int i = 0; i < Cards->count(); ++i)
        out << Cards->item(i)->text();
    QApplication::clipboard()->setText(out.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// -------------------------------------------------------------- HduChooser

HduChooser::HduChooser(QWidget *parent, WindowHost &windows) : QWidget(parent, Qt::Tool), windows_(windows)
{
    setObjectName(QStringLiteral("HduChooser"));
    auto *column = new QVBoxLayout(this);
    Hdus = new QTreeWidget(this);
    Hdus->setObjectName(QStringLiteral("HduList"));
    Hdus->setRootIsDecorated(false);
    Hdus->setHeaderLabels(
        {QStringLiteral("HDU"), QStringLiteral("EXTNAME"), QStringLiteral("大きさ"), QStringLiteral("BITPIX")});
    column->addWidget(Hdus, 1);
    OpenButton = new QPushButton(QStringLiteral("開く"), this);
    OpenButton->setObjectName(QStringLiteral("HduOpen"));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(OpenButton);
    column->addLayout(row);
    resize(460, 260);
    forms::Bind(OpenButton, &QPushButton::clicked, this, [this] { OpenChosen(); });
    // Activating a row (double-click or Enter) opens it as the button does.
    forms::Bind(Hdus, &QTreeWidget::itemActivated, this, [this] { OpenChosen(); });
}

void HduChooser::List(const QString &path)
{
    std::vector<fitsimage::ImageHdu> list;
    std::string reason;
    // On failure it throws before path_, list_ or the tree are touched, so the previous listing
    // stays.
    if (!fitsimage::ListImagesApart(forms::PathBytes(path).toStdString(), list, reason))
        throw forms::Exception(
            QStringLiteral("FITS ファイル %1 を開けません: %2").arg(path, QString::fromLocal8Bit(reason.c_str())));
    path_ = path;
    list_ = std::move(list);
    Hdus->clear();
    for (const fitsimage::ImageHdu &image : list_) {
        QStringList sizes;
        for (long long axis : image.axes)
            sizes << QString::number(axis);
        // Rows are added in list_'s order, which OpenChosen relies on; sizes read like "2048 ×
        // 4096 × 3".
        auto *item = new QTreeWidgetItem(Hdus, {QString::number(image.hdu), QString::fromStdString(image.extname),
                                                sizes.join(QStringLiteral(" × ")), QString::number(image.bitpix)});
        item->setTextAlignment(0, Qt::AlignRight);
        item->setTextAlignment(3, Qt::AlignRight);
    }
    // The first HDU starts current, so Open works without a click.
    if (Hdus->topLevelItemCount() > 0)
        Hdus->setCurrentItem(Hdus->topLevelItem(0));
    for (int c = 0; c < Hdus->columnCount(); ++c)
        Hdus->resizeColumnToContents(c);
    setWindowTitle(QStringLiteral("HDU: %1").arg(QFileInfo(path).fileName()));
}

TChild *HduChooser::OpenChosen()
{
    if (list_.empty())
        return nullptr;
    // With no current item the index is -1 and is clamped to the first row; the HDU opens at plane
    // 1, and OpenFitsFrame's errors pass through.
    const int row = std::max(0, Hdus->indexOfTopLevelItem(Hdus->currentItem()));
    return OpenFitsFrame(windows_, path_, list_[static_cast<std::size_t>(row)].hdu, 1);
}

// ------------------------------------------------------------ PlaneControl

PlaneControl::PlaneControl(QWidget *parent, WindowHost &windows) : QWidget(parent, Qt::Tool), windows_(windows)
{
    setObjectName(QStringLiteral("PlaneControl"));
    setWindowTitle(QStringLiteral("平面"));
    auto *row = new QHBoxLayout(this);
    Label = new QLabel(this);
    Slider = new QSlider(Qt::Horizontal, this);
    Slider->setObjectName(QStringLiteral("PlaneSlider"));
    // valueChanged then comes once, on release, instead of at each step of a drag.
    Slider->setTracking(false); // a plane is read when the slider is let go
    Spin = new QSpinBox(this);
    Spin->setObjectName(QStringLiteral("PlaneSpin"));
    // The spin box reports only on Enter or losing focus, not after each typed digit.
    Spin->setKeyboardTracking(false);
    row->addWidget(Label);
    row->addWidget(Slider, 1);
    row->addWidget(Spin);
    resize(360, 50);
    forms::Bind(Slider, &QSlider::valueChanged, this, [this](int v) { Show(v); });
    forms::Bind(Spin, &QSpinBox::valueChanged, this, [this](int v) { Show(v); });
    // Starts with nothing followed: both controls disabled and the label saying there is no cube.
    Follow(nullptr);
}

// For a 12-plane cube showing plane 3: ranges 1 to 12, both controls at 3 and enabled, label "平面
// (1 - 12)"; any other window gets range 1 to 1, disabled. following_ stops the valueChanged that
// setRange and setValue emit from reaching Show.
void PlaneControl::Follow(TChild *child)
{
    child_ = child;
    const FrameData *d = FitsDataOf(child);
    const bool cube = d && d->info.planes > 1;
    // Planes beyond the slider's range are reached through the spin box
    // only when they fit an int; a cube has far fewer in practice.
    const int planes = cube ? static_cast<int>(std::min<long long>(d->info.planes, 2147483647)) : 1;
    following_ = true;
    Slider->setRange(1, planes);
    Spin->setRange(1, planes);
    Slider->setValue(cube ? static_cast<int>(d->plane) : 1);
    Spin->setValue(cube ? static_cast<int>(d->plane) : 1);
    following_ = false;
    Slider->setEnabled(cube);
    Spin->setEnabled(cube);
    Label->setText(cube ? QStringLiteral("平面 (1 - %1)").arg(planes) : QStringLiteral("立方体ではありません"));
}

// Ignores changes made by Follow and the plane already shown, so one user change reads one plane
// even though both controls report it.
void PlaneControl::Show(long long plane)
{
    if (following_ || !child_)
        return;
    const FrameData *d = FitsDataOf(child_);
    if (!d || d->plane == plane)
        return;
    TChild *child = child_;
    try {
        ShowFitsPlane(windows_, child, plane);
    } catch (...) {
        // On failure the controls go back to the plane still shown before the error is passed on
        // for the caller to report.
        Follow(child); // back to the plane shown
        throw;
    }
    // Moves the other control to the new plane; following_ keeps that from calling Show again.
    Follow(child);
}

// -------------------------------------------------------------- PixelTable

PixelTable::PixelTable(QWidget *parent, WindowHost &windows) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("PixelTable"));
    setWindowTitle(QStringLiteral("ピクセル表"));
    auto *column = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    SizeBox = new QComboBox(this);
    SizeBox->setObjectName(QStringLiteral("PixelTableSize"));
    // Each choice carries its side length as item data, read by Size and SetSize.
    for (int n : {5, 7, 9})
        SizeBox->addItem(QStringLiteral("%1 × %1").arg(n), n);
    Where = new QLabel(this);
    row->addWidget(SizeBox);
    row->addWidget(Where, 1);
    column->addLayout(row);
    Table = new QTableWidget(this);
    Table->setObjectName(QStringLiteral("PixelTableCells"));
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setFont(fixedFont());
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    column->addWidget(Table, 1);
    SetSize(5);
    resize(620, 300);
    // A new size resizes the grid and redraws around the last point shown, if any.
    connect(SizeBox, &QComboBox::currentIndexChanged, this, [this] {
        const int n = Size();
        Table->setRowCount(n);
        Table->setColumnCount(n);
        if (last_)
            ShowAround(last_, lastX_, lastY_);
    });
    // Windows that already exist are followed here, later ones through ImageWindowMade.
    for (TChild *child : windows.All())
        follow(child);
    connect(&windows, &WindowHost::ImageWindowMade, this, &PixelTable::follow);
}

int PixelTable::Size() const
{
    return SizeBox->currentData().toInt();
}

// A size not offered falls back to the first choice, so SetSize(6) gives 5 × 5.
void PixelTable::SetSize(int n)
{
    const int at = SizeBox->findData(n);
    SizeBox->setCurrentIndex(at < 0 ? 0 : at);
    Table->setRowCount(Size());
    Table->setColumnCount(Size());
}

// Takes column before row, the reverse of QTableWidget::item; cells outside the frame have no item
// and give an empty string.
QString PixelTable::CellText(int column, int row) const
{
    const QTableWidgetItem *item = Table->item(row, column);
    return item ? item->text() : QString();
}

void PixelTable::follow(TChild *child)
{
    // Mouse moves do nothing while the table is hidden.
    connect(child->Image, &forms::TImage::MouseMove, this, [this, child](Qt::KeyboardModifiers, int x, int y) {
        if (isVisible())
            ShowAround(child, x, y);
    });
}

// The last point is recorded before any early return, so a size change redraws around it.
void PixelTable::ShowAround(TChild *child, int x, int y)
{
    last_ = child;
    lastX_ = x;
    lastY_ = y;
    const int n = Size(), half = n / 2;
    Table->clearContents();
    // The point under the mouse as the status bar's readout takes it: the
    // control position divided by the zoom.
    const std::optional<double> zoom = child->Zoom();
    const TChild::ValueSource source = child->Values();
    // Windows without a zoom, points left of or above the picture, and picture windows leave the
    // table and label empty.
    if (!zoom || x < 0 || y < 0 || source == TChild::ValueSource::Picture) {
        Where->clear();
        return;
    }
    // At zoom 2, control x 101 becomes pixel 50; trunc rounds toward zero.
    const int px = static_cast<int>(std::trunc(x / *zoom));
    const int py = static_cast<int>(std::trunc(y / *zoom));
    const FrameData *d = source == TChild::ValueSource::Fits ? FitsDataOf(child) : nullptr;
    const int width = d ? d->values.width() : child->ImageZm->Picture().Width();
    const int height = d ? d->values.height() : child->ImageZm->Picture().Height();
    if (px >= width || py >= height) {
        Where->clear();
        return;
    }
    // FITS windows count from 1 as the file does, benchmark frames from 0.
    const int base = d ? 1 : 0;
    Where->setText(QStringLiteral("(%1, %2)").arg(px + base).arg(py + base));
    QStringList columns, rows;
    for (int k = -half; k <= half; ++k) {
        columns << QString::number(px + k + base);
        rows << QString::number(py + k + base);
    }
    Table->setHorizontalHeaderLabels(columns);
    Table->setVerticalHeaderLabels(rows);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const int vx = px + c - half, vy = py + r - half;
            // Cells past the frame's edge get no item and stay empty.
            if (vx < 0 || vy < 0 || vx >= width || vy >= height)
                continue;
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (d) {
                const std::string text = d->values.Text(vx, vy);
                // The values' text "nan" is shown as "blank" on grey.
                if (text == "nan") {
                    item->setText(QStringLiteral("blank"));
                    item->setBackground(kBlank);
                } else {
                    item->setText(QString::fromStdString(text));
                }
            } else {
                // Benchmark frames show the raw sample kept in ImageZm.
                item->setText(QString::number(child->ImageZm->Pixel(vx, vy)));
            }
            if (r == half && c == half) {
                item->setBackground(kCentre);
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            Table->setItem(r, c, item);
        }
}

// -------------------------------------------------------------- FitsInfo

FitsInfo::FitsInfo(QMenuBar *menuBar, WindowHost &windows) : QObject(&windows), windows_(windows)
{
    QMenu *menu = menuBar->addMenu(QStringLiteral("情報(&I)"));
    menu->setObjectName(QStringLiteral("InfoMenu"));
    HeaderAction = menu->addAction(QStringLiteral("ヘッダー(&H)..."));
    HduAction = menu->addAction(QStringLiteral("HDU を選んで開く(&U)..."));
    PlaneAction = menu->addAction(QStringLiteral("平面(&P)..."));
    PixelAction = menu->addAction(QStringLiteral("ピクセル表(&T)..."));
    HeaderAction->setObjectName(QStringLiteral("InfoHeader"));
    HduAction->setObjectName(QStringLiteral("InfoHdu"));
    PlaneAction->setObjectName(QStringLiteral("InfoPlane"));
    PixelAction->setObjectName(QStringLiteral("InfoPixelTable"));
    // The tools are made once here and kept; the menu commands only fill and show them.
    header_ = new HeaderWindow(windows.Frame());
    chooser_ = new HduChooser(windows.Frame(), windows);
    planes_ = new PlaneControl(windows.Frame(), windows);
    pixels_ = new PixelTable(windows.Frame(), windows);
    forms::Bind(HeaderAction, &QAction::triggered, this, [this] { ShowHeader(); });
    forms::Bind(HduAction, &QAction::triggered, this, [this] { ChooseHdu(); });
    forms::Bind(PlaneAction, &QAction::triggered, this, [this] { ShowPlanes(); });
    forms::Bind(PixelAction, &QAction::triggered, this, [this] { ShowPixelTable(); });
    // A new window is reported active before its maker gives it its FITS
    // data: the tools look once the maker is done.
    connect(&windows, &WindowHost::ActiveWindowChanged, this, [this](TChild *child) {
        // Queued until the window's maker has finished; the QPointer drops a window closed in the
        // meantime.
        QMetaObject::invokeMethod(
            this,
            [this, window = QPointer<TChild>(child)] {
                if (window)
                    activeChanged(window);
            },
            Qt::QueuedConnection);
    });
}

void FitsInfo::activeChanged(TChild *child)
{
    // Null when the application itself went inactive: the tools keep the
    // window they show.
    if (!child)
        return;
    // The plane control follows every window, disabling itself for non-cubes; the pixel table is
    // left alone, since it follows mouse moves.
    planes_->Follow(child);
    if (const FrameData *d = FitsDataOf(child); d && header_->isVisible())
        header_->ShowHeader(windowTitleOf(*d), d->info.header);
}

void FitsInfo::ShowHeader()
{
    TChild *child = nullptr;
    // Throws when the active window has no FITS data, leaving the header window as it was.
    const FrameData &d = activeFits(windows_, child);
    header_->ShowHeader(windowTitleOf(d), d.info.header);
    header_->show();
    header_->raise();
    header_->activateWindow();
    // Focus goes to the find field, so typing filters at once.
    header_->Find->setFocus();
}

void FitsInfo::ChooseHdu()
{
    TChild *child = nullptr;
    const FrameData &d = activeFits(windows_, child);
    // Lists the file of the active window; if List throws, the chooser is not shown.
    chooser_->List(d.path);
    chooser_->show();
    chooser_->raise();
}

void FitsInfo::ShowPlanes()
{
    // Works with no active window too: Follow then shows the disabled, non-cube state.
    planes_->Follow(windows_.Active());
    planes_->show();
    planes_->raise();
}

void FitsInfo::ShowPixelTable()
{
    // The table fills on the next mouse move over an image window.
    pixels_->show();
    pixels_->raise();
}
