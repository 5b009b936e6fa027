// The viewer's commands greyed out where they would act on nothing: a
// command that does nothing for the active image window's kind (the
// toolkit's bitmap commands on a 16-bit frame, the level buttons on a
// portable pixmap, zoom and levels on a picture loaded by File > Open), or
// that needs an image window when there is none, is disabled as the active
// window changes, and enabled again when it would act.  The handlers
// themselves are unchanged: invoked all the same, they do what they always
// did.
#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;
class TChild;
class WindowHost;

class CommandStates : public QObject {
    Q_OBJECT
public:
    // What the active image window is, for the commands' states.
    enum class Active { None, Bitmap, Frame, Pixmap, Plain };

    // Starts following the active image window of `windows` (once the
    // viewer's controls are shown) and sets every state now.  The commands
    // are the actions and toolbar controls of `controls`, found by name.
    CommandStates(QWidget &controls, WindowHost &windows);

    // Sets every command's state for the active image window.
    void Update();

    Active Current() const;
    // The active window in words, for a note that a command did nothing:
    // "there is no image window", "the active window is a 16-bit frame", ...
    QString CurrentText() const;

private:
    void follow(TChild *child);

    WindowHost &windows_;
    // A command and the windows it acts on.
    struct State {
        QObject *control;
        unsigned actsOn;
    };
    std::vector<State> states_;
    QPointer<TChild> followed_;
    QMetaObject::Connection kindChanged_, closed_;
};
