// The viewer's extras, installed on the main window the way the benchmark
// is: the status bar's readouts, the star tools, the command states and
// opening (several files, folders, recent files).
#pragma once

class CommandStates;
class Navigation;
class NightTools;
class Orientation;
class Overview;
class TMainForm;
class ViewerOpening;

// Shows the viewer's layout (TMainForm::ShowViewer) and installs the extras
// once: the status bar's pixel and star readouts, the star tools (a field
// on the status bar, "星の検出" in the image-processing menu), and the
// command states, which from then on grey out the commands that would act
// on nothing for the active window; opening (ViewerOpening), which takes
// over File > 開く and the open button; "夜の評価" (NightTools) in the File
// menu; the display menu "表示" (DisplayMenu), with PNG, JPEG and TIFF in
// the save dialog, and its "北を上" (Orientation); and the window menu
// with blinking and the zoom about the mouse (Navigation).  Calling it again only sets the states anew.
void InstallViewer(TMainForm &main);

// The viewer's command states; null before InstallViewer.
CommandStates *ViewerCommands(const TMainForm &main);

// The viewer's opening; null before InstallViewer.
ViewerOpening *ViewerOpeningOf(const TMainForm &main);

// The viewer's window menu and moving around; null before InstallViewer.
Navigation *ViewerNavigationOf(const TMainForm &main);

// The viewer's overview ("全体図"); null before InstallViewer.
Overview *ViewerOverviewOf(const TMainForm &main);

// The viewer's "夜の評価"; null before InstallViewer.
NightTools *ViewerNightOf(const TMainForm &main);

// The viewer's "北を上"; null before InstallViewer.
Orientation *ViewerOrientationOf(const TMainForm &main);
