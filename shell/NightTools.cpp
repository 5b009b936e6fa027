/*
 * Adds two night-grading items to a menu and sends paths to one NightWindow. The folder item asks
 * for a folder; the frames item collects the distinct file paths of open FITS windows. Both pass
 * them to Grade, which shows, raises and fills the window. The NightWindow is made on first use
 * over the host's frame. Choosing a frame in it activates the window already showing that file, or
 * else opens the file through open_.
 */
#include "shell/NightTools.h"

#include "forms/FileDialog.h"
#include "forms/Seam.h"
#include "shell/Child1.h"
#include "shell/FitsFrame.h"
#include "shell/NightWindow.h"
#include "shell/WindowHost.h"

#include <QAction>
#include <QMenu>

// The items go before the menu's last action, between two separators. On an empty menu, last is
// null and they are appended.
NightTools::NightTools(QMenu *menu, WindowHost &windows, std::function<void(const QString &path)> open)
    : QObject(&windows), windows_(windows), open_(std::move(open))
{
    FolderAction = new QAction(QStringLiteral("夜の評価（フォルダ）..."), menu);
    FramesAction = new QAction(QStringLiteral("夜の評価（開いているフレーム）"), menu);
    FolderAction->setObjectName(QStringLiteral("NightFolder"));
    FramesAction->setObjectName(QStringLiteral("NightFrames"));
    const QList<QAction *> items = menu->actions();
    QAction *last = items.isEmpty() ? nullptr : items.last();
    menu->insertSeparator(last);
    menu->insertAction(last, FolderAction);
    menu->insertAction(last, FramesAction);
    menu->insertSeparator(last);
    forms::Bind(FolderAction, &QAction::triggered, this, [this] { GradeFolderChosen(); });
    forms::Bind(FramesAction, &QAction::triggered, this, [this] { GradeOpenFrames(); });
}

NightWindow *NightTools::window()
{
    if (!window_) {
        window_ = new NightWindow(windows_.Frame());
        forms::Bind(window_, &NightWindow::FrameChosen, this, [this](const QString &path) { Show(path); });
    }
    return window_;
}

void NightTools::GradeFolderChosen()
{
    forms::TFileDialog dialog(forms::TFileDialog::Folder, this);
    dialog.Title = QStringLiteral("評価するフォルダ");
    if (dialog.Execute())
        Grade({dialog.FileName});
}

void NightTools::GradeOpenFrames()
{
    // Windows without FITS data or without a path are skipped, and each path is added only once.
    QStringList paths;
    for (TChild *child : windows_.All())
        if (const FrameData *d = FitsDataOf(child); d && !d->path.isEmpty() && !paths.contains(d->path))
            paths << d->path;
    if (paths.isEmpty()) {
        forms::ShowMessage(QStringLiteral("評価できる FITS フレームのウィンドウがありません"));
        return;
    }
    Grade(paths);
}

void NightTools::Grade(const QStringList &paths)
{
    NightWindow *w = window();
    w->show();
    w->raise();
    w->Grade(paths);
}

void NightTools::Show(const QString &path)
{
    for (TChild *child : windows_.All())
        if (const FrameData *d = FitsDataOf(child); d && d->path == path) {
            windows_.Activate(child);
            return;
        }
    // No window shows the path, so open_ opens it.
    open_(path);
}
