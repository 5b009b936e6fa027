#include "shell/CommandStates.h"

#include "shell/Child1.h"
#include "shell/Gmc1.h"

#include <QAction>
#include <QLineEdit>
#include <QWidget>

namespace {

using Active = CommandStates::Active;

constexpr unsigned bit(Active a)
{
    return 1u << static_cast<unsigned>(a);
}

constexpr unsigned kBitmaps = bit(Active::Bitmap);
constexpr unsigned kKinds = bit(Active::Bitmap) | bit(Active::Frame) | bit(Active::Pixmap);
constexpr unsigned kWindows = kKinds | bit(Active::Plain);

// A command and the windows it acts on.
struct State {
    QObject *control;
    unsigned actsOn;
};

void setEnabled(QObject *control, bool on)
{
    if (auto *a = qobject_cast<QAction *>(control))
        a->setEnabled(on);
    else if (auto *w = qobject_cast<QWidget *>(control))
        w->setEnabled(on);
}

} // namespace

CommandStates::CommandStates(TMainForm &main)
    : QObject(&main)
    , main_(main)
{
    Update();
}

CommandStates::Active CommandStates::Current() const
{
    TChild *child = main_.ActiveMDIChild();
    if (!child)
        return Active::None;
    // The kind as the handlers would parse it; anything else (the empty
    // kind of a File > Open window) is a plain picture.
    bool number = false;
    const int kind = child->FilterI->text().toInt(&number);
    if (number && kind == kBitmapWindow)
        return Active::Bitmap;
    if (number && kind == kFrameWindow)
        return Active::Frame;
    if (number && kind == kPixmapWindow)
        return Active::Pixmap;
    return Active::Plain;
}

QString CommandStates::CurrentText() const
{
    switch (Current()) {
    case Active::None:
        return QStringLiteral("there is no image window");
    case Active::Bitmap:
        return QStringLiteral("the active window is a bitmap picture");
    case Active::Frame:
        return QStringLiteral("the active window is a 16-bit frame");
    case Active::Pixmap:
        return QStringLiteral("the active window is a portable pixmap");
    case Active::Plain:
        return QStringLiteral("the active window is a picture loaded by File > Open");
    }
    return QString();
}

void CommandStates::Update()
{
    TMainForm &m = main_;
    const State states[] = {
        // Image edit: negative, mirror, flip and RGB separation draw only on
        // bitmap pictures; resampling and RGB composition have no command.
        {m.N1, kBitmaps},
        {m.M1, kBitmaps},
        {m.R1, kBitmaps},
        {m.RGB2, kBitmaps},
        {m.N3, 0},
        {m.RGB1, 0},
        // Image processing: the canceller works on whatever is displayed;
        // the Sabattier effect on the base picture of every kind; the rest
        // on bitmap pictures only; blooming removal has no command.
        {m.P1, kWindows},
        {m.N8, kKinds},
        {m.N2, kBitmaps},
        {m.N4, kBitmaps},
        {m.N6, kBitmaps},
        {m.N7, kBitmaps},
        {m.N9, kBitmaps},
        {m.N5, 0},
        // Saving writes whatever is displayed.
        {m.Save1, kWindows},
        {m.SaveButton, kWindows},
        // Zoom needs the window's sizes, the level buttons a bitmap picture
        // or a frame; the up-down controls write any window's levels.
        {m.Button1, kKinds},
        {m.Button2, kKinds},
        {m.Button3, kBitmaps | bit(Active::Frame)},
        {m.Button4, kBitmaps | bit(Active::Frame)},
        {m.UpDown1, kWindows},
        {m.UpDown2, kWindows},
    };
    const unsigned now = bit(Current());
    for (const State &s : states)
        setEnabled(s.control, (s.actsOn & now) != 0);
    follow(m.ActiveMDIChild());
}

void CommandStates::follow(TChild *child)
{
    if (child == followed_)
        return;
    disconnect(kindChanged_);
    disconnect(closed_);
    followed_ = child;
    if (!child)
        return;
    // A window-making command writes the kind after the window became
    // active; a closed window leaves another one active, or none.
    kindChanged_ = connect(child->FilterI, &QLineEdit::textChanged, this, &CommandStates::Update);
    closed_ = connect(child, &QObject::destroyed, this, &CommandStates::Update, Qt::QueuedConnection);
}
