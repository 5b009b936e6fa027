/*
 * Takes over the viewer's Open action and button and opens what is chosen: files one at a time
 * through the OpenCommands callbacks, folders as the image files found in them. Each window
 * opened, and each folder opened, goes to the front of the recent list, and the last folder
 * browsed seeds the next dialog. The recent list, the last folder and the main frame's geometry
 * are written to the QSettings handed to Remember. Until Remember is called they live only in
 * memory, and the geometry is neither restored nor saved.
 */
#include "shell/Opening.h"

#include "shell/Child1.h"
#include "shell/ImageFiles.h"
#include "shell/WindowHost.h"
#include "forms/FileDialog.h"
#include "forms/Paths.h"
#include "forms/forms.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QWidget>

namespace {

// Settings keys; paths under them are stored as bytes by storedPath and storedPaths.
const char *const kRecentKey = "recentFiles";
const char *const kFolderKey = "lastFolder";
const char *const kGeometryKey = "geometry";

// The open dialog's filters in the viewer: the stored three with the
// compressed FITS names, and every image the viewer opens.
QString viewerFilter()
{
    // Shared through %1 by the FITS entry and the all-images entry; entries are name|patterns
    // pairs.
    const QString fits = QStringLiteral("*.fts;*.fit;*.fits;*.fz;*.fits.gz;*.fit.gz;*.fts.gz");
    return QStringLiteral("ビットマップ(*.bmp)|*.bmp|"
                          "フィッツ(*.fit,*.fts,*.fits,*.fz,*.fits.gz,*.fit.gz,*.fts.gz)|%1|"
                          "ポータブル(*.ppm)|*.ppm|"
                          "画像すべて|*.bmp;%1;*.ppm")
        .arg(fits);
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// Paths are kept in the settings as the bytes they are: a name that is not
// UTF-8 would not survive as text.  Text (as earlier versions wrote it) is
// read too.
QVariant storedPath(const QString &path)
{
    return forms::PathBytes(path);
}

QVariant storedPaths(const QStringList &paths)
{
    QVariantList out;
    for (const QString &p : paths)
        out << storedPath(p);
    return out;
}

QString pathFromStored(const QVariant &v)
{
    // An absent or null value gives an empty string.
    if (v.typeId() == QMetaType::QByteArray)
        return forms::PathFromBytes(v.toByteArray());
    return v.toString();
}

// A list written as one value or several, as bytes or as text.
QStringList pathsFromStored(const QVariant &v)
{
    // A single stored value becomes a one-item list. Empty paths are dropped, so a missing key
    // gives an empty list.
    QVariantList items;
    if (v.typeId() == QMetaType::QVariantList)
        items = v.toList();
    else if (v.typeId() == QMetaType::QStringList)
        for (const QString &s : v.toStringList())
            items << s;
    else if (v.isValid())
        items << v;
    QStringList out;
    for (const QVariant &item : items)
        if (const QString p = pathFromStored(item); !p.isEmpty())
            out << p;
    return out;
}

} // namespace

ViewerOpening::ViewerOpening(QMenu *fileMenu, QAction *open1, QAbstractButton *openButton, forms::TFileDialog *dialog,
                             WindowHost &windows, OpenCommands commands)
    : QObject(&windows), dialog_(dialog), windows_(windows), commands_(std::move(commands))
{
    setObjectName(QStringLiteral("ViewerOpening"));
    // Every earlier slot on the action and the button is cut, so only this object's handlers open
    // files.
    QObject::disconnect(open1, &QAction::triggered, nullptr, nullptr);
    QObject::disconnect(openButton, &QAbstractButton::clicked, nullptr, nullptr);
    forms::Bind(open1, &QAction::triggered, this, [this] { OpenChosen(As::Menu); });
    forms::Bind(openButton, &QAbstractButton::clicked, this, [this] { OpenChosen(As::Button); });
    dialog_->Filter = viewerFilter();
    dialog_->Multiple = true;

    // After 開く: the folder and the recent files, before 終了.
    const QList<QAction *> items = fileMenu->actions();
    // New entries go just above the menu's last item, or at the end of an empty menu.
    QAction *before = items.isEmpty() ? nullptr : items.constLast();
    OpenFolderAction = new QAction(QStringLiteral("フォルダを開く(&D)"), fileMenu);
    OpenFolderAction->setObjectName(QStringLiteral("OpenFolder"));
    fileMenu->insertAction(before, OpenFolderAction);
    forms::Bind(OpenFolderAction, &QAction::triggered, this, [this] { OpenFolderChosen(); });
    RecentMenu = new QMenu(QStringLiteral("最近使ったファイル(&R)"), fileMenu);
    RecentMenu->setObjectName(QStringLiteral("RecentFiles"));
    RecentMenu->menuAction()->setObjectName(QStringLiteral("RecentFiles"));
    fileMenu->insertMenu(before, RecentMenu);
    fileMenu->insertSeparator(before);
    // Shows "(なし)" until Remember loads the stored list.
    fillRecentMenu();
}

ViewerOpening::~ViewerOpening() = default;

void ViewerOpening::OpenChosen(As as)
{
    // The dialog starts in the last folder only when it holds no name from an earlier use.
    if (dialog_->FileName.isEmpty() && !lastFolder_.isEmpty())
        dialog_->FileName = lastFolder_ + QLatin1Char('/');
    if (!dialog_->Execute())
        return;
    const QStringList chosen = dialog_->FileNames;
    // The folder of the first name chosen is the one kept.
    noteFolder(folderOf(chosen.constFirst()));
    Open(chosen, as);
}

void ViewerOpening::OpenFolderChosen()
{
    forms::TFileDialog folder(forms::TFileDialog::Folder);
    folder.Title = QStringLiteral("フォルダを開く");
    folder.FileName = lastFolder_;
    if (!folder.Execute())
        return;
    noteFolder(folder.FileName);
    Open({folder.FileName});
}

QList<TChild *> ViewerOpening::Open(const QStringList &paths, As as)
{
    QList<TChild *> made;
    for (const QString &path : paths) {
        if (!IsFolder(path)) {
            if (TChild *c = openOne(path, as))
                made << c;
            continue;
        }
        QString why;
        const QStringList files = ImageFilesIn(path, &why);
        // An empty or unreadable folder shows its message through Guarded, and the remaining paths
        // are still opened.
        if (files.isEmpty()) {
            forms::Guarded([&] {
                throw forms::Exception(why.isEmpty()
                                           ? QStringLiteral("フォルダ %1 に画像ファイルがありません").arg(path)
                                           : QStringLiteral("フォルダ %1 を開けません: %2").arg(path, why));
            });
            continue;
        }
        // The folder is noted before its files, and each file that opens is noted after it. For
        // example, a folder whose three files open leaves the list as file3, file2, file1, folder.
        noteRecent(path);
        for (const QString &file : files)
            if (TChild *c = openOne(file, as))
                made << c;
    }
    return made;
}

TChild *ViewerOpening::openOne(const QString &path, As as)
{
    // A window counts as opened only if the active window afterwards is new. Guarded catches the
    // failure, so opened stays false.
    const QList<TChild *> before = windows_.All();
    bool opened = false;
    forms::Guarded([&] {
        const int index = ReaderIndexFor(path);
        // From the menu, a file whose reader index is neither 2 nor 3 goes through loadPicture.
        // Otherwise a nonzero index opens by name, and index 0 uses the reader picked by the
        // dialog's FilterIndex.
        if (as == As::Menu && index != 2 && index != 3)
            commands_.loadPicture(path);
        else if (index != 0)
            commands_.openByName(path);
        else
            commands_.openWithReader(path, dialog_->FilterIndex);
        opened = true;
    });
    // The window made is the active one; a refusal (even one that made a
    // window and closed it again) made none.
    TChild *child = windows_.Active();
    if (!opened || !child || before.contains(child))
        return nullptr;
    // A window left without a caption takes the file's name.
    if (child->Caption().isEmpty())
        child->SetCaption(QFileInfo(path).fileName());
    noteRecent(path);
    return child;
}

void ViewerOpening::noteRecent(const QString &path)
{
    // Stored absolute, so two spellings of one file collapse. A repeat moves to the front and the
    // list is cut to kMostRecent, then saved whole.
    const QString full = QFileInfo(path).absoluteFilePath();
    recent_.removeAll(full);
    recent_.prepend(full);
    while (recent_.size() > kMostRecent)
        recent_.removeLast();
    fillRecentMenu();
    if (settings_)
        settings_->setValue(QLatin1String(kRecentKey), storedPaths(recent_));
}

void ViewerOpening::noteFolder(const QString &folder)
{
    lastFolder_ = folder;
    if (settings_)
        settings_->setValue(QLatin1String(kFolderKey), storedPath(folder));
}

void ViewerOpening::fillRecentMenu()
{
    RecentMenu->clear();
    if (recent_.isEmpty()) {
        QAction *none = RecentMenu->addAction(QStringLiteral("(なし)"));
        none->setEnabled(false);
        return;
    }
    for (qsizetype k = 0; k < recent_.size(); ++k) {
        const QString path = recent_[k];
        // Each entry's accelerator is its place in the list, and its slot holds its own copy of
        // the path.
        QAction *a = RecentMenu->addAction(QStringLiteral("&%1 %2").arg(k + 1).arg(QFileInfo(path).fileName()));
        a->setToolTip(path);
        a->setData(path);
        forms::Bind(a, &QAction::triggered, this, [this, path] { Open({path}); });
    }
    RecentMenu->addSeparator();
    QAction *clear = RecentMenu->addAction(QStringLiteral("一覧を消去"));
    connect(clear, &QAction::triggered, this, [this] {
        recent_.clear();
        if (settings_)
            settings_->setValue(QLatin1String(kRecentKey), storedPaths(recent_));
        // Rebuilt once this action's signal has returned.
        QMetaObject::invokeMethod(
            this, [this] { fillRecentMenu(); }, Qt::QueuedConnection);
    });
}

void ViewerOpening::Remember(std::unique_ptr<QSettings> settings)
{
    // A null settings object leaves the list, the folder and the geometry unpersisted.
    settings_ = std::move(settings);
    if (!settings_)
        return;
    recent_ = pathsFromStored(settings_->value(QLatin1String(kRecentKey)));
    // A stored list longer than kMostRecent is cut on load.
    while (recent_.size() > kMostRecent)
        recent_.removeLast();
    lastFolder_ = pathFromStored(settings_->value(QLatin1String(kFolderKey)));
    fillRecentMenu();
    QWidget *frame = windows_.Frame();
    const QByteArray geometry = settings_->value(QLatin1String(kGeometryKey)).toByteArray();
    if (!geometry.isEmpty())
        frame->restoreGeometry(geometry);
    // The filter lets the frame's close save its geometry.
    frame->installEventFilter(this);
}

void ViewerOpening::SaveGeometry()
{
    if (settings_)
        settings_->setValue(QLatin1String(kGeometryKey), windows_.Frame()->saveGeometry());
}

bool ViewerOpening::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == windows_.Frame() && e->type() == QEvent::Close)
        SaveGeometry();
    // The event is always passed on, never consumed.
    return QObject::eventFilter(watched, e);
}
