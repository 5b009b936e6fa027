#include "shell/FrameWindow.h"

#include "shell/Child1.h"
#include "shell/WindowHost.h"
#include "forms/forms.h"

#include <QLineEdit>

namespace {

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
        child_ = windows_.Make();
        child_->SetKind(kFrameWindow);
        child_->SetAutoSize(false);
        child_->Image->SetSize(width_, height_);
        const QSize client = windows_.ClientSize();
        child_->SetClientSize(client.width() - 50, client.height() - 100);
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

} // namespace

FrameWindow ShowFrameWindow(WindowHost &windows, Plane frame, Plane display, int width, int height,
                            const QString &caption, bool variance, int flat)
{
    WindowScreen screen(windows, width, height, caption);
    FrameWindow made;
    made.shown = pixels::ShowFrame(frame, display, width, height, variance, screen, flat);
    const pixels::FrameStatistics &st = made.shown.statistics;
    TChild *child = screen.Child();

    windows.ZoomBox->setText(QStringLiteral("100.0%"));
    windows.MaxBox->setText(forms::IntToStr(static_cast<int>(st.mean)));
    windows.MinBox->setText(forms::IntToStr(st.minimum));
    child->Average->setText(forms::FloatToStr(st.mean));
    child->Minimum->setText(forms::IntToStr(st.minimum));
    child->WriteImageFields(width, height, 1);
    child->setVisible(true);
    screen.Keep();
    made.child = child;
    return made;
}
