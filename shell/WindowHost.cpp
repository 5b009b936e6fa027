#include "shell/WindowHost.h"

#include "shell/Child1.h"
#include "forms/forms.h"

#include <QMdiArea>
#include <QMdiSubWindow>

WindowHost::WindowHost(QMdiArea *area, QWidget *frame) : QObject(frame), area_(area), frame_(frame)
{
    setObjectName(QStringLiteral("WindowHost"));
    connect(area_, &QMdiArea::subWindowActivated, this, &WindowHost::subWindowActivated);
}

void WindowHost::Detach()
{
    disconnect(area_, nullptr, this, nullptr);
}

TChild *WindowHost::Active() const
{
    QMdiSubWindow *sub = area_->currentSubWindow();
    return sub ? qobject_cast<TChild *>(sub->widget()) : nullptr;
}

QList<TChild *> WindowHost::All() const
{
    QList<TChild *> out;
    for (QMdiSubWindow *sub : area_->subWindowList(QMdiArea::CreationOrder))
        if (auto *c = qobject_cast<TChild *>(sub->widget()))
            out << c;
    return out;
}

void WindowHost::Activate(TChild *child)
{
    QMdiSubWindow *sub = child ? child->SubWindow() : nullptr;
    if (!sub)
        return;
    area_->setActiveSubWindow(sub);
    // Without an active application (no window system focus) the MDI area
    // may not report the activation; the window is current all the same.
    if (lastActivated_ != child && Active() == child)
        subWindowActivated(sub);
}

void WindowHost::subWindowActivated(QMdiSubWindow *sub)
{
    emit ActiveWindowChanged(sub ? qobject_cast<TChild *>(sub->widget()) : nullptr);
    // Deactivation of the whole application (sub null) and its return to the
    // same window are no activation of an image window.
    if (!sub)
        return;
    auto *child = qobject_cast<TChild *>(sub->widget());
    if (!child || child == lastActivated_)
        return;
    lastActivated_ = child;
    forms::Guarded([child] { child->FormActivate(); });
}
