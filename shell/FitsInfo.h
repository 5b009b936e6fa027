// The viewer's "情報" menu: what a FITS frame window holds beyond its
// picture.  A header window with every card of the shown HDU (searchable,
// copyable), a chooser of a file's image HDUs that opens one in a window of
// its own, a plane slider for cubes and a table of the values around the
// mouse.  Made by the viewer only; none of it is in the shipped layout.
#pragma once

#include "fitsimage/FitsImage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QTreeWidget;
class TChild;
class WindowHost;

// The cards of a header, 80 characters each (a last short card as it is),
// up to the END card.
std::vector<std::string> HeaderCards(const std::string &header);

// Every card of one HDU's header as stored, one a line; the find field
// shows only the cards holding its text (in any case) and marks them.
// Select cards and copy them (Ctrl+C), or copy every card with the button.
class HeaderWindow : public QWidget {
    Q_OBJECT
public:
    explicit HeaderWindow(QWidget *parent);

    // Shows the cards of `header` under the caption `title`.
    void ShowHeader(const QString &title, const std::string &header);
    // The cards the find field lets through, as shown.
    QStringList ShownCards() const;
    // The selected cards, one a line, onto the clipboard.
    void CopySelected();
    // Every card, one a line, onto the clipboard.
    void CopyAll();

    QLineEdit *Find;
    QListWidget *Cards;
    QPushButton *CopyAllButton;
    QLabel *Count;

private:
    void filter();
};

// The image HDUs of a file; "開く" (or a double click) opens the chosen
// one in a window of its own.
class HduChooser : public QWidget {
    Q_OBJECT
public:
    HduChooser(QWidget *parent, WindowHost &windows);

    // Lists the image HDUs of `path`; raises an error in words when the
    // file cannot be read.
    void List(const QString &path);
    // Opens the chosen row's HDU (the first row when none is chosen).
    TChild *OpenChosen();

    QTreeWidget *Hdus;
    QPushButton *OpenButton;

private:
    WindowHost &windows_;
    QString path_;
    std::vector<fitsimage::ImageHdu> list_;
};

// The plane of the active cube window: a slider and a spin box, 1-based.
class PlaneControl : public QWidget {
    Q_OBJECT
public:
    PlaneControl(QWidget *parent, WindowHost &windows);

    // Follows the active window: enabled for a cube, at its plane.
    void Follow(TChild *child);
    // Shows plane `plane` of the followed window.
    void Show(long long plane);

    QSlider *Slider;
    QSpinBox *Spin;
    QLabel *Label;

private:
    WindowHost &windows_;
    QPointer<TChild> child_;
    bool following_ = false;
};

// The values around the mouse: an n x n table (5, 7 or 9) centred on the
// pixel under the mouse over a frame window, in the precision the status
// bar prints them, blanks marked, the centre cell highlighted.
class PixelTable : public QWidget {
    Q_OBJECT
public:
    PixelTable(QWidget *parent, WindowHost &windows);

    // The table around control position (x, y) of `child`'s picture.
    void ShowAround(TChild *child, int x, int y);
    int Size() const;
    void SetSize(int n);
    // The text of cell (column, row) of the table, 0-based from its top
    // left.
    QString CellText(int column, int row) const;

    QComboBox *SizeBox;
    QTableWidget *Table;
    QLabel *Where;

private:
    void follow(TChild *child);
    QPointer<TChild> last_;
    int lastX_ = -1, lastY_ = -1;
};

class FitsInfo : public QObject {
    Q_OBJECT
public:
    // Adds the "情報" menu to `menuBar`; its items act on the active FITS
    // frame window.
    FitsInfo(QMenuBar *menuBar, WindowHost &windows);

    // The menu items, as the user reaches them.
    void ShowHeader();
    void ChooseHdu();
    void ShowPlanes();
    void ShowPixelTable();

    HeaderWindow *Header() const { return header_; }
    HduChooser *Chooser() const { return chooser_; }
    PlaneControl *Planes() const { return planes_; }
    PixelTable *Pixels() const { return pixels_; }

    QAction *HeaderAction, *HduAction, *PlaneAction, *PixelAction;

private:
    void activeChanged(TChild *child);

    WindowHost &windows_;
    HeaderWindow *header_;
    HduChooser *chooser_;
    PlaneControl *planes_;
    PixelTable *pixels_;
};
