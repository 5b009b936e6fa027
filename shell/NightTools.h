// "夜の評価" in the viewer: the frames of a folder, or of the open frame
// windows, graded into the night's table (NightWindow); a row or a point
// chosen there raises that frame's window, or opens the frame.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class NightWindow;
class QAction;
class QMenu;
class WindowHost;

class NightTools : public QObject {
    Q_OBJECT
public:
    // Adds "夜の評価（フォルダ）…" and "夜の評価（開いているフレーム）" to
    // `menu` before its last item; `open` opens a frame's file in a window
    // of its own (and shows its error when it cannot).
    NightTools(QMenu *menu, WindowHost &windows, std::function<void(const QString &path)> open);

    // Asks for a folder and grades its frames.
    void GradeFolderChosen();
    // Grades the files of the open FITS frame windows; a message when there
    // is none.
    void GradeOpenFrames();
    // Grades `paths` (files and folders) in the night's window, shown.
    void Grade(const QStringList &paths);
    // Raises the window showing `path`, or opens it.
    void Show(const QString &path);

    // The night's window, made on first use (null before).
    NightWindow *Window() const { return window_; }
    QAction *FolderAction = nullptr;
    QAction *FramesAction = nullptr;

private:
    NightWindow *window();

    WindowHost &windows_;
    std::function<void(const QString &)> open_;
    NightWindow *window_ = nullptr;
};
