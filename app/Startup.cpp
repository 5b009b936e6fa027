/*
 * Creates every form of the program as hidden top-level windows, records the order they were made
 * in, and runs the window program from its command line. RunApplication checks the arguments and
 * the memory limit, builds the QApplication and all forms, and warms up the benchmark. With
 * --viewer it also installs the viewer's extras, gives three of them an INI settings store, and
 * opens the given files before the event loop. DestroyAllForms deletes the forms in the reverse
 * order of creation and empties the recorded order.
 */
#include "app/Startup.h"

#include "app/Viewer.h"

#include "shell/About.h"
#include "bench/Benchmark.h"
#include "ops/Blur1.h"
#include "ops/Comacorrect1.h"
#include "ops/Edge1.h"
#include "ops/Gamma1.h"
#include "shell/Gmc1.h"
#include "ops/Gmcpanel1.h"
#include "bench/Panel1.h"
#include "ops/Sabachie1.h"
#include "shell/Title1.h"
#include "forms/forms.h"

#include "shell/Opening.h"
#include "shell/Orientation.h"
#include "shell/Overview.h"

#include "core/files.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>
#include <cstring>

namespace {

// The object names of the forms in the order CreateAllForms made them, main window first.
// DestroyAllForms empties it.
QStringList order;

// Creates a form with no parent into the global pointer it is given, keeps it hidden and appends
// its name to the order. It overwrites the global, so any earlier form must already have been
// destroyed.
template <class W>
W *make(W *&global)
{
    global = new W(nullptr);
    global->setVisible(false);
    order << global->objectName();
    return global;
}

// The commands of the other layers are bound to the main window here, once
// every window exists.
void BindCommands(TMainForm &main)
{
    bench::InstallBenchmark(main);
}

} // namespace

void CreateAllForms()
{
    // Deleting the previous set first lets CreateAllForms run again. The main window comes first,
    // and the commands are bound only once every form exists.
    DestroyAllForms();
    MainForm = new TMainForm(nullptr);
    order << MainForm->objectName();
    make(AboutBox);
    make(GMCPanel);
    make(GMM);
    make(EDG);
    make(BLUR);
    make(ComaCorrect);
    make(Title);
    make(Sabachie);
    make(panel);
    BindCommands(*MainForm);
}

QStringList CreationOrder()
{
    return order;
}

void DestroyAllForms()
{
    // Deletes in the reverse order of creation, the main window last, and nulls each global, so a
    // second call deletes nothing twice.
    order.clear();
    delete panel;
    panel = nullptr;
    delete Sabachie;
    Sabachie = nullptr;
    delete Title;
    Title = nullptr;
    delete ComaCorrect;
    ComaCorrect = nullptr;
    delete BLUR;
    BLUR = nullptr;
    delete EDG;
    EDG = nullptr;
    delete GMM;
    GMM = nullptr;
    delete GMCPanel;
    GMCPanel = nullptr;
    delete AboutBox;
    AboutBox = nullptr;
    delete MainForm;
    MainForm = nullptr;
}

namespace {

void usage(FILE *out)
{
    std::fputs("Usage: telvane [--viewer [FILE...]]\n"
               "  (no argument)      the benchmark program as shipped: 計測開始, the version, Exit\n"
               "  --viewer [FILE...] also the image viewer and toolkit: File > Open and Save, the\n"
               "                     image-edit and image-processing menus and every toolbar\n"
               "                     control; opens each FILE as the open button would, the\n"
               "                     reader chosen by its extension (.bmp; .fit, .fts, .fits\n"
               "                     and the compressed .fz, .fits.gz, .fit.gz, .fts.gz; .ppm;\n"
               "                     any case); a FOLDER opens each of its image files, by\n"
               "                     DATE-OBS when every one has it, else by name\n"
               "  --help             this text\n",
               out);
}

// Drops two known platform notices, matched by their opening text, and writes every other message
// to standard error in Qt's log format.
void quietNotes(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("This plugin does not support")) ||
        text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

} // namespace

void StartViewer(const QStringList &files)
{
    // MainForm must exist already. ViewerOpeningOf returns null until InstallViewer has run, which
    // is why the install comes first.
    InstallViewer(*MainForm);
    MainForm->show();
    ViewerOpeningOf(*MainForm)->Open(files);
}

void QuietPlatformNotes()
{
    qInstallMessageHandler(quietNotes);
}

int RunApplication(int argc, char **argv)
{
    bool viewer = false;
    QStringList files;
    // Every argument after --viewer is taken as a file, even one that looks like an option. Before
    // it, anything else ends the program with status 2. Example: 'telvane --viewer --help' opens a
    // file named --help.
    for (int i = 1; i < argc; ++i) {
        if (viewer) {
            files << forms::PathFromBytes(QByteArray(argv[i])); // the bytes of the name
        } else if (std::strcmp(argv[i], "--viewer") == 0) {
            viewer = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "telvane: unknown argument '%s'\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }
    std::string limitProblem;
    if (!memory_limit_valid(limitProblem)) {
        std::fprintf(stderr, "telvane: %s\n", limitProblem.c_str());
        return 2;
    }
    bench::CleanUpOnSignals(); // a run ended by a signal leaves no scratch folder
    // Only the program name reaches Qt, so Qt reads none of the user's arguments.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("TELVANE"));
    forms::SetApplicationTitle(QStringLiteral("TELVANE"));
    // An exception while building the forms or running the loop is shown to the user. The forms
    // are still destroyed and the status is 0.
    try {
        CreateAllForms();
        MainForm->show();
        // The seconds before a user can click: the first run's one-time
        // costs are taken here, so that it measures what every run does.
        bench::WarmUp(*MainForm);
        if (viewer) {
            InstallViewer(*MainForm);
            // The window program remembers the recent files, the last folder
            // and the window's place from one run to the next.
            ViewerOpeningOf(*MainForm)->Remember(std::make_unique<QSettings>(
                QSettings::IniFormat, QSettings::UserScope, QStringLiteral("TELVANE"), QStringLiteral("viewer")));
            ViewerOrientationOf(*MainForm)->Remember(std::make_unique<QSettings>(
                QSettings::IniFormat, QSettings::UserScope, QStringLiteral("TELVANE"), QStringLiteral("viewer")));
            // ... and whether the overview is shown.
            ViewerOverviewOf(*MainForm)->Remember(std::make_unique<QSettings>(
                QSettings::IniFormat, QSettings::UserScope, QStringLiteral("TELVANE"), QStringLiteral("viewer")));
            StartViewer(files);
        }
        app.exec();
    } catch (const std::exception &e) {
        forms::ShowException(e);
    }
    DestroyAllForms();
    return 0;
}
