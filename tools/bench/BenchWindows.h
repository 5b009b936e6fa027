// The shown main window the window benchmarks run their commands in, made
// once; and the closing of its image windows between rounds.
#pragma once

#include "shell/Child1.h"
#include "shell/Gmc1.h"

#include <QCoreApplication>
#include <QEvent>

#include <functional>

// The main window, shown; `install` (the viewer's extras, say) runs once
// when it is made.
inline TMainForm &BenchMainForm(const std::function<void(TMainForm &)> &install = {})
{
    static TMainForm *m = [&] {
        auto *f = new TMainForm;
        f->show();
        if (install)
            install(*f);
        return f;
    }();
    return *m;
}

// Closes every image window of `main` and lets the closes complete.
inline void CloseBenchWindows(TMainForm &main)
{
    for (TChild *c : main.MDIChildren())
        c->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
