// The image window: one image inside the main window, with the displayed
// picture, the base picture and hidden text fields holding its state.
#pragma once

#include "forms/Image.h"

#include <QLineEdit>
#include <QMdiSubWindow>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;
struct FrameData;

// The kinds of image window, as FilterI holds them.
enum WindowKind : int {
    kBitmapWindow = 1, // a bitmap picture, and every channel of an RGB separation
    kFrameWindow = 2,  // a 16-bit frame: a FITS file or a benchmark frame
    kPixmapWindow = 3, // a portable pixmap
};

class TChild : public QWidget {
    Q_OBJECT
public:
    // Made by TMainForm::NewChild, which owns it and shows what it reports
    // (zoom, readout, star measurement) on its toolbar.
    explicit TChild(QWidget *owner);

    // Stored outer size of the layout.
    static constexpr int kLayoutWidth = 513;
    static constexpr int kLayoutHeight = 449;
    // Stored size of the picture control Image.
    static constexpr int kImageLayoutWidth = 217;
    static constexpr int kImageLayoutHeight = 161;

    forms::TImage *Image;
    forms::TImage *ImageZm;
    QLineEdit *DemX, *DemY, *ColN, *ZomN, *UndoFlg;
    forms::TImage *Image1;
    QLineEdit *Contrast, *Average, *Minimum, *FilterI, *MAX, *MIN;

    // A FITS frame's physical values, header and sky coordinates (FitsFrame.h);
    // null for every other window.
    std::shared_ptr<const FrameData> Data;

    // Writes the kind into FilterI.
    void SetKind(WindowKind kind);
    // FilterI parsed: the conversion error when it is not a number.
    int Kind() const;
    // The kind FilterI holds, or none (empty, not a number, or no kind: the
    // window of File > Open).
    std::optional<WindowKind> KnownKind() const;
    // ZomN as a zoom, or none when it is not a number above 0.
    std::optional<double> Zoom() const;
    // What the window's values are, for readouts, stars and FITS saving.
    enum class ValueSource {
        Fits,       // a FITS file's physical values (Data)
        RawSamples, // a benchmark frame's raw samples (ImageZm)
        Picture,    // the displayed picture's colours (Image)
    };
    ValueSource Values() const;

    // The window has become the active image window: reports its zoom for
    // the main window's zoom box.  A zoom text that is not a number raises
    // the conversion error and reports nothing.
    void FormActivate();
    // The window is being closed: it is freed once the close completes.
    void FormClose();
    void ImageMouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void ImageMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    // Automatic sizing: on, the client area takes the displayed picture's
    // size.  Scroll bars appear whenever the client area is smaller than
    // the picture.
    void SetAutoSize(bool on);
    bool AutoSize() const { return autoSize_; }
    // Sizes the MDI child so that its client area is width x height.
    void SetClientSize(int width, int height);
    // Sizes the picture control Image; with automatic sizing on, the window
    // follows it.
    void SetImageSize(int width, int height);
    // Sizes the MDI child itself, frame included.
    void SetOuterSize(int width, int height);
    int OuterWidth() const;
    int OuterHeight() const;
    // Shows the window and brings it to the front of the image windows.
    void BringToFront();
    // Scrolls the client area so that the picture point (x, y), in bitmap
    // pixels, lies in its middle as far as the picture allows.  Both are
    // in the bitmap's pixels whether or not the view is turned (TImage's
    // turn).
    void CentreOn(double x, double y);
    // The picture point, in bitmap pixels, at the middle of the client area.
    QPointF ViewCentre() const;
    // Where the picture point `point` (bitmap pixels) is shown, in bitmap
    // pixels of the control as it is seen: the point itself unless the
    // view is turned.
    QPointF ShownPoint(QPointF point) const;
    // The scrolling client area that shows Image.
    QScrollArea *ScrollArea() const { return scroll_; }
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void SetCaption(const QString &caption);
    // The fields every window-making command writes, in their order: DemX,
    // DemY, ColN, ZomN "1.00" and UndoFlg "0".
    void WriteImageFields(int width, int height, int colN);
    QString Caption() const;
    QMdiSubWindow *SubWindow() const;
    QWidget *Owner() const { return owner_; }
    void Close();

signals:
    // The zoom box's text ("%2.1lf%" of the zoom in percent).
    void ZoomShown(const QString &percent);
    // The readout under the mouse.
    void ReadoutShown(const QString &text);
    // The star measurement: peak and floor, and the FWHM.
    void StarShown(const QString &peak, const QString &fwhm);

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QWidget *owner_;
    QScrollArea *scroll_;
    bool autoSize_ = true;
};
