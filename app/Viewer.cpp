/*
 * Installs the viewer's helper objects on the main window and finds them again later by their
 * type. The lookup functions search only the direct children of the main window's WindowHost, or
 * of the main window itself for the Overview. They return null until InstallViewer has run. A
 * CommandStates already found marks the viewer as installed.
 */
#include "app/Viewer.h"

#include "shell/Child1.h"
#include "shell/CommandStates.h"
#include "shell/DisplayMenu.h"
#include "shell/Gmc1.h"
#include "shell/Navigation.h"
#include "shell/FitsInfo.h"
#include "shell/NightTools.h"
#include "shell/Opening.h"
#include "shell/Orientation.h"
#include "shell/Overview.h"
#include "shell/StarTools.h"
#include "shell/StatusReadout.h"
#include "shell/WindowHost.h"

#include <QStatusBar>

void InstallViewer(TMainForm &main)
{
    main.ShowViewer();
    // A second install would add a second set of every helper, so when the states already exist
    // the call only refreshes them.
    if (CommandStates *states = ViewerCommands(main)) {
        states->Update();
        return;
    }
    WindowHost &windows = main.Windows();
    auto *readout = new StatusReadout(main.statusBar(), windows);
    new StarTools(main.P2, main.statusBar(), readout, windows);
    new CommandStates(main, windows);
    OpenCommands commands;
    // The opening reaches the main window's open, reader and picture loading through these
    // callbacks. Each captures main by reference, so main must outlive them.
    commands.openByName = [&main](const QString &path) { main.OpenFile(path); };
    commands.openWithReader = [&main](const QString &path, int index) { main.OpenWithReader(path, index); };
    commands.loadPicture = [&main](const QString &path) { main.LoadPicture(path); };
    auto *opening =
        new ViewerOpening(main.File1, main.Open1, main.OpenButton, main.OpenDialog, windows, std::move(commands));
    // The night tools open a path through the same opening, as a one-element list.
    new NightTools(main.File1, windows, [opening](const QString &path) { opening->Open({path}); });
    // The display menu, and the picture formats of the displayed picture in
    // the save dialog.
    auto *display = new DisplayMenu(main.menuBar(), windows);
    new Orientation(display->Menu, windows);
    // Appends description and pattern pairs separated by bars; the leading bar joins them to the
    // existing filter.
    main.SaveDialog->Filter +=
        QStringLiteral("|PNG(*.png)|*.png|JPEG(*.jpg,*.jpeg)|*.jpg;*.jpeg|TIFF(*.tif,*.tiff)|*.tif;*.tiff");
    new FitsInfo(main.menuBar(), windows);
    // The window menu last on the bar.
    auto *navigation = new Navigation(main.MainMenu1, main.Button1, main.Button2, windows,
                                      [&main](bool in) { in ? main.Button1Click() : main.Button2Click(); });
    // The overview of the active window, shown from the window menu.
    navigation->AddItem((new Overview(&main, windows))->ShowAction);
}

CommandStates *ViewerCommands(const TMainForm &main)
{
    return main.Windows().findChild<CommandStates *>(QString(), Qt::FindDirectChildrenOnly);
}

ViewerOpening *ViewerOpeningOf(const TMainForm &main)
{
    return main.Windows().findChild<ViewerOpening *>(QString(), Qt::FindDirectChildrenOnly);
}

Navigation *ViewerNavigationOf(const TMainForm &main)
{
    return main.Windows().findChild<Navigation *>(QString(), Qt::FindDirectChildrenOnly);
}

Overview *ViewerOverviewOf(const TMainForm &main)
{
    // Unlike the other lookups, this one searches the main window itself, not its WindowHost.
    return main.findChild<Overview *>(QString(), Qt::FindDirectChildrenOnly);
}

NightTools *ViewerNightOf(const TMainForm &main)
{
    return main.Windows().findChild<NightTools *>(QString(), Qt::FindDirectChildrenOnly);
}

Orientation *ViewerOrientationOf(const TMainForm &main)
{
    return main.Windows().findChild<Orientation *>(QString(), Qt::FindDirectChildrenOnly);
}
