#include "shell/CommandStates.h"

#include "shell/Child1.h"
#include "shell/WindowHost.h"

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

void setEnabled(QObject *control, bool on)
{
    if (auto *a = qobject_cast<QAction *>(control))
        a->setEnabled(on);
    else if (auto *w = qobject_cast<QWidget *>(control))
        w->setEnabled(on);
}

// Each command by name and the windows it acts on.
struct Command {
    const char *name;
    unsigned actsOn;
};
constexpr Command kCommands[] = {
    // Image edit: negative, mirror, flip and RGB separation draw only on
    // bitmap pictures; resampling and RGB composition have no command.
    {"N1", kBitmaps},
    {"M1", kBitmaps},
    {"R1", kBitmaps},
    {"RGB2", kBitmaps},
    {"N3", 0},
    {"RGB1", 0},
    // Image processing: the canceller works on whatever is displayed;
    // the Sabattier effect on the base picture of every kind; the rest
    // on bitmap pictures only; blooming removal has no command.
    {"P1", kWindows},
    {"N8", kKinds},
    {"N2", kBitmaps},
    {"N4", kBitmaps},
    {"N6", kBitmaps},
    {"N7", kBitmaps},
    {"N9", kBitmaps},
    {"N5", 0},
    // Saving writes whatever is displayed.
    {"Save1", kWindows},
    {"SaveButton", kWindows},
    // Zoom needs the window's sizes, the level buttons a bitmap picture
    // or a frame; the up-down controls write any window's levels.
    {"Button1", kKinds},
    {"Button2", kKinds},
    {"Button3", kBitmaps | bit(Active::Frame)},
    {"Button4", kBitmaps | bit(Active::Frame)},
    {"UpDown1", kWindows},
    {"UpDown2", kWindows},
};

} // namespace

CommandStates::CommandStates(QWidget &controls, WindowHost &windows) : QObject(&windows), windows_(windows)
{
    setObjectName(QStringLiteral("CommandStates"));
    for (const Command &c : kCommands)
        if (QObject *control = controls.findChild<QObject *>(QString::fromLatin1(c.name)))
            states_.push_back({control, c.actsOn});
    connect(&windows, &WindowHost::ActiveWindowChanged, this, &CommandStates::Update);
    Update();
}

CommandStates::Active CommandStates::Current() const
{
    // The kind as the handlers would parse it; anything else (the empty
    // kind of a File > Open window) is a plain picture.
    const TChild *child = windows_.Active();
    if (!child)
        return Active::None;
    switch (child->KnownKind().value_or(WindowKind(0))) {
    case kBitmapWindow:
        return Active::Bitmap;
    case kFrameWindow:
        return Active::Frame;
    case kPixmapWindow:
        return Active::Pixmap;
    }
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
    const unsigned now = bit(Current());
    for (const State &s : states_)
        setEnabled(s.control, (s.actsOn & now) != 0);
    follow(windows_.Active());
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
