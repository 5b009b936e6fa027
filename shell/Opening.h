// Opening in the viewer: File > 開く and the open button take several files
// at once and every FITS name (compressed ones too) through the FITS
// reader; "フォルダを開く" opens every image file of a folder in the order
// the night was taken (ImageFiles.h); each window made is captioned with
// its file's name; "最近使ったファイル" reopens what was opened.  With a
// settings store (Remember) the recent files, the last folder and the main
// window's geometry last from one run to the next.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QAbstractButton;
class QAction;
class QMenu;
class QSettings;
class TChild;
class WindowHost;

namespace forms {
class TFileDialog;
}

// What opening a file does, from the main window.  Each makes one window
// or raises an error with none made.
struct OpenCommands {
    // The open button's reader chosen by the name (TMainForm::OpenFile).
    std::function<void(const QString &path)> openByName;
    // The open button's reader of a filter index, for a name that tells none.
    std::function<void(const QString &path, int filterIndex)> openWithReader;
    // File > Open's picture loader.
    std::function<void(const QString &path)> loadPicture;
};

class ViewerOpening : public QObject {
    Q_OBJECT
public:
    // Takes over File > 開く (`open1`) and the open button, lists the
    // compressed FITS names in `dialog`, and adds "フォルダを開く" and
    // "最近使ったファイル" to `fileMenu` before its last item.
    ViewerOpening(QMenu *fileMenu, QAction *open1, QAbstractButton *openButton, forms::TFileDialog *dialog,
                  WindowHost &windows, OpenCommands commands);
    ~ViewerOpening() override;

    // How a chosen file is opened: as File > 開く or as the open button.
    enum class As { Menu, Button };
    // Opens each path (a folder: its image files) in its own window; a file
    // that cannot be opened shows its error and the next one is opened.
    // The windows made, in order.
    QList<TChild *> Open(const QStringList &paths, As as = As::Button);
    // The commands, dialog included.
    void OpenChosen(As as);
    void OpenFolderChosen();

    QAction *OpenFolderAction = nullptr;
    QMenu *RecentMenu = nullptr;
    QStringList RecentFiles() const { return recent_; }
    static constexpr int kMostRecent = 10;

    // Keeps the recent files, the last folder and the main window's geometry
    // in `settings` from now on, and takes them from it now (the geometry
    // is restored on the main window).
    void Remember(std::unique_ptr<QSettings> settings);
    // Writes the main window's geometry to the settings (also done when the
    // main window closes).
    void SaveGeometry();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void noteRecent(const QString &path);
    void noteFolder(const QString &folder);
    void fillRecentMenu();
    TChild *openOne(const QString &path, As as);

    forms::TFileDialog *dialog_;
    WindowHost &windows_;
    OpenCommands commands_;
    QStringList recent_;
    QString lastFolder_;
    std::unique_ptr<QSettings> settings_;
};
