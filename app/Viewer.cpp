#include "app/Viewer.h"

#include "shell/Child1.h"
#include "shell/CommandStates.h"
#include "shell/Gmc1.h"
#include "shell/StarTools.h"
#include "shell/StatusReadout.h"
#include "shell/WindowHost.h"

#include <QStatusBar>

void InstallViewer(TMainForm &main)
{
    main.ShowViewer();
    if (CommandStates *states = ViewerCommands(main)) {
        states->Update();
        return;
    }
    WindowHost &windows = main.Windows();
    auto *readout = new StatusReadout(main.statusBar(), windows);
    new StarTools(main.P2, main.statusBar(), readout, windows);
    new CommandStates(main, windows);
}

CommandStates *ViewerCommands(const TMainForm &main)
{
    return main.Windows().findChild<CommandStates *>(QString(), Qt::FindDirectChildrenOnly);
}
