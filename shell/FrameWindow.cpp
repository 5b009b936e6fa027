#include "shell/FrameWindow.h"

#include "shell/Child1.h"
#include "shell/WindowHost.h"
#include "forms/forms.h"

#include "core/vector_unit.h"

#include <QLineEdit>

namespace {

// A new frame window of a width x height frame, laid out as every frame
// window is: kind 2, automatic sizing off, Image at the frame's size, a
// client area of the main window's client size less 50 by less 100.
TChild *makeFrameWindow(WindowHost &windows, int width, int height)
{
    TChild *child = windows.Make();
    child->SetKind(kFrameWindow);
    child->SetAutoSize(false);
    child->Image->SetSize(width, height);
    const QSize client = windows.ClientSize();
    child->SetClientSize(client.width() - 50, client.height() - 100);
    return child;
}

// What showing a frame writes: the main window's zoom and level boxes
// ("100.0%", the mean truncated, the minimum) and the window's fields.
void writeFrameFields(WindowHost &windows, TChild *child, const pixels::FrameStatistics &st, int width, int height)
{
    windows.ZoomBox->setText(QStringLiteral("100.0%"));
    windows.MaxBox->setText(forms::IntToStr(static_cast<int>(st.mean)));
    windows.MinBox->setText(forms::IntToStr(st.minimum));
    child->Average->setText(forms::FloatToStr(st.mean));
    child->Minimum->setText(forms::IntToStr(st.minimum));
    child->WriteImageFields(width, height, 1);
}

// The frame's window as the sequence's screen: one display bitmap, drawn
// onto Image when it holds the grey rendering and onto ImageZm when it
// holds the raw samples.
class WindowScreen {
public:
    WindowScreen(WindowHost &windows, int width, int height, const QString &caption)
        : windows_(windows), width_(width), height_(height), caption_(caption)
    {
    }
    ~WindowScreen()
    {
        if (child_ && !kept_)
            child_->Close();
    }

    Rows24 Picture()
    {
        bitmap_ = forms::Bitmap(width_, height_);
        return bitmap_.Rows();
    }
    void ShowGrey()
    {
        child_ = makeFrameWindow(windows_, width_, height_);
        child_->Image->Draw(0, 0, bitmap_);
        child_->Image->setVisible(true);
    }
    void ShowRaw()
    {
        child_->ImageZm->SetSize(width_, height_);
        child_->ImageZm->Draw(0, 0, bitmap_);
        if (!caption_.isEmpty())
            child_->SetCaption(caption_);
        bitmap_ = forms::Bitmap(); // released
    }
    TChild *Child() const { return child_; }
    // The window stays when the screen goes.
    void Keep() { kept_ = true; }

private:
    WindowHost &windows_;
    const int width_, height_;
    const QString caption_;
    forms::Bitmap bitmap_;
    TChild *child_ = nullptr;
    bool kept_ = false;
};

// The statistics of a frame given as rows, checked as the sequence checks
// them, and its grey rendering at one byte a pixel.
pixels::FrameShown statisticsOf(const RawFrame &frame)
{
    pixels::FrameShown shown;
    shown.statistics = pixels::RowStatistics(frame.width, frame.height, frame.row);
    pixels::CheckMean(shown.statistics);
    return shown;
}

QImage greyOf(const RawFrame &frame, const pixels::FrameStatistics &st, int flat)
{
    QImage grey(frame.width, frame.height, QImage::Format_Grayscale8);
    if (grey.isNull())
        throw std::bad_alloc();
    settle_vector_unit();
    pixels::RenderRows(frame.width, frame.height, frame.row, st.minimum, st.mean, flat, grey.bits(),
                       grey.bytesPerLine());
    return grey;
}

void showPictures(TChild *child, const RawFrame &frame, QImage grey)
{
    child->Image->SetSize(frame.width, frame.height);
    child->Image->Picture().image() = std::move(grey);
    child->Image->Changed();
    child->ImageZm->SetSize(frame.width, frame.height);
    // The raw sample v is the colour value (0, v div 256, v mod 256): v.
    child->ImageZm->Defer(
        frame.width, frame.height,
        [frame](forms::Bitmap &picture) { pixels::EncodeRows(frame.width, frame.height, frame.row, picture.Rows()); },
        frame.at);
}

} // namespace

FrameWindow ShowRawFrameWindow(WindowHost &windows, const RawFrame &frame, const QString &caption, int flat)
{
    FrameWindow made;
    made.shown = statisticsOf(frame);
    const pixels::FrameStatistics &st = made.shown.statistics;
    QImage grey = greyOf(frame, st, flat);
    TChild *child = makeFrameWindow(windows, frame.width, frame.height);
    try {
        showPictures(child, frame, std::move(grey));
        child->Image->setVisible(true);
        if (!caption.isEmpty())
            child->SetCaption(caption);
        writeFrameFields(windows, child, st, frame.width, frame.height);
        child->setVisible(true);
    } catch (...) {
        child->Close();
        throw;
    }
    made.child = child;
    return made;
}

pixels::FrameShown ShowRawFrameIn(TChild *child, const RawFrame &frame, int flat)
{
    pixels::FrameShown shown = statisticsOf(frame);
    showPictures(child, frame, greyOf(frame, shown.statistics, flat));
    return shown;
}

FrameWindow ShowFrameWindow(WindowHost &windows, Plane frame, Plane display, int width, int height,
                            const QString &caption, bool variance, int flat)
{
    WindowScreen screen(windows, width, height, caption);
    FrameWindow made;
    made.shown = pixels::ShowFrame(frame, display, width, height, variance, screen, flat);
    const pixels::FrameStatistics &st = made.shown.statistics;
    TChild *child = screen.Child();
    writeFrameFields(windows, child, st, width, height);
    child->setVisible(true);
    screen.Keep();
    made.child = child;
    return made;
}
