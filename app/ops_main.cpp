// telvane-ops: runs commands of the viewer and toolkit without a screen, in
// one process on Qt's offscreen platform, through the same handlers as the
// window program.  File dialogs are answered with the given paths, parameter
// dialogs with the given values (typed into their fields, then OK), and what
// the commands write to the toolbar is printed.
#include "ops/Blur1.h"
#include "shell/Child1.h"
#include "ops/Comacorrect1.h"
#include "shell/CommandStates.h"
#include "ops/Edge1.h"
#include "shell/FitsFrame.h"
#include "shell/FitsInfo.h"
#include "shell/Orientation.h"
#include "shell/WindowHost.h"
#include "fitsimage/FitsApart.h"
#include "fitsimage/ImageList.h"
#include "stars/StarText.h"
#include "shell/StarTools.h"
#include "core/files.h"
#include "ops/Gamma1.h"
#include "shell/Gmc1.h"
#include "ops/Gmcpanel1.h"
#include "ops/Sabachie1.h"
#include "app/Startup.h"
#include "app/ops_words.h"
#include "display/Display.h"
#include "shell/FrameDisplay.h"
#include "app/Viewer.h"
#include "forms/forms.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The usage text: the words' lines come from the table of words.
std::string usageText()
{
    // The first two literals join at compile time; adding opswords::UsageLines() makes the sum a
    // std::string, so each later literal is appended to it in turn.
    return "Usage: telvane-ops WORD [ARGS] [WORD [ARGS]...]\n"
           "Runs the words in order on the image windows of one offscreen session.\n" +
           opswords::UsageLines() +
           "Prints what each word writes to the toolbar (NAME=text) on standard output;\n"
           "everything else goes to standard error.  A word whose command does nothing\n"
           "for the active window (greyed out in the viewer) is noted on standard error\n"
           "and changes nothing.  scale, limits and colormap re-render a frame window\n"
           "(FITS or benchmark frame) from its values and print limits=LO HI; before\n"
           "the first of them a window shows its first view (info: scale=none).  Exit\n"
           "status: 0; 1 when an error box was shown (its text on standard error, later\n"
           "words not run), save found no window to save, or a word could not act on\n"
           "the active window; 2 when a dialog or command refused a value with a\n"
           "message box, or for a word it does not know, an unknown name or missing\n"
           "arguments.\n";
}

// Answers the modal requests of one word.
class OpsSeam : public forms::Seam {
public:
    // Set by open, load and save just before their command runs and cleared by the first file
    // dialog that takes it, so a second file dialog within the same word finds it empty and is
    // cancelled.
    QString nextFile;                       // the path a file dialog returns
    // Keyed by the dialog's form object and consumed by the first ShowModal of that form, so the
    // values are typed once per word; run clears the map before each word.
    std::map<QDialog *, QStringList> typed; // fields Edit1, Edit2, ... of a dialog
    // Holds only the first exception text of a word, and only while no refusal is recorded; run
    // prints it after the word and stops with status 1.
    QString error;                          // an error box's text
    // Holds the first message-box text of a word; it outranks error both in ShowModal and in run,
    // which prints it and stops with status 2.
    QString refusal;                        // a message box's text

    // Yes/No questions are answered Yes without recording anything; a box with any other buttons
    // counts as a refusal of the value and is answered OK.
    int MessageDlg(const QString &text, const QString &, forms::Buttons b) override
    {
        if (b == forms::Buttons::YesNo)
            return forms::mrYes;
        refuse(text);
        return forms::mrOk;
    }
    // A plain message box counts as a refusal too, so a command that rejects a value this way ends
    // the sequence with status 2.
    void ShowMessage(const QString &text) override { refuse(text); }
    // Fills a parameter dialog from the word's values and presses OK, or closes it when the word
    // brought no values; it throws when pressing OK produced a message box or an error, so the
    // command does not go on as if the dialog had been accepted.
    int ShowModal(QDialog *form) override
    {
        // Starting from mrNone means a form closed without any button reports no result to the
        // command that opened it.
        form->setResult(forms::mrNone);
        auto it = typed.find(form);
        if (it == typed.end()) {
            forms::CloseForm(form); // its close box
            return form->result();
        }
        // The values are copied out before erase, which destroys the map entry the iterator points
        // at.
        const QStringList values = it->second;
        typed.erase(it);
        // Value k goes into field Edit(k+1): values {"1.5", "3"} fill Edit1 with 1.5 and Edit2
        // with 3; a value with no matching field is skipped, and fields with no value keep their
        // current text.
        for (int k = 0; k < values.size(); ++k)
            if (auto *edit = form->findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(k + 1)))
                edit->setText(values[k]);
        // The dialog's OK button is the child named Button1; its click runs the dialog's own
        // check, which may report through MessageDlg, ShowMessage or ShowException before control
        // returns here.
        if (auto *ok = form->findChild<QPushButton *>(QStringLiteral("Button1")))
            ok->click();
        // A refused value leaves the dialog open; the user would have to
        // type again, so the command goes no further here.
        if (!refusal.isEmpty())
            throw forms::Exception(refusal);
        // An error reported while OK ran also ends the command here; run prints the stored text
        // after the word and stops.
        if (!error.isEmpty())
            throw forms::Exception(error);
        // Whatever result the OK handler set on the form is what the command sees, as when a user
        // presses OK.
        return form->result();
    }
    // Keeps the first text only; a later exception, or one after a refusal, does not overwrite
    // what run will print.
    void ShowException(const QString &, const QString &text) override
    {
        if (refusal.isEmpty() && error.isEmpty())
            error = text;
    }
    // Returning false tells the caller the dialog was cancelled, which happens whenever the word
    // supplied no path or the path was already used.
    bool ExecuteFileDialog(forms::FileDialogRequest &r) override
    {
        if (nextFile.isEmpty())
            return false;
        r.fileName = nextFile;
        if (r.kind == forms::FileDialogRequest::Open) {
            // For open dialogs the filter index is chosen from the path's name, so the command
            // reads the file with the matching reader; an index of 0 or less keeps the request's
            // own filter.
            const int index = TMainForm::FilterIndexFor(nextFile);
            r.filterIndex = index > 0 ? index : r.filterIndex;
        }
        nextFile.clear();
        return true;
    }

private:
    // The first refusal text of a word wins; later boxes within the same word are answered but not
    // recorded.
    void refuse(const QString &text)
    {
        if (refusal.isEmpty())
            refusal = text;
    }
};

// Where the NAME= lines go: standard output, which carries nothing else.
FILE *results = stdout;

// Writes one NAME=value line to the results stream, with the value in UTF-8.
void print(const char *name, const QString &value)
{
    std::fprintf(results, "%s=%s\n", name, value.toUtf8().constData());
}

// Keeps standard output for the NAME= lines: what the readers and the rest
// of the program print there goes to standard error from now on.
void separateResults()
{
    // Buffered stdout text is written out before descriptor 1 changes, so nothing printed earlier
    // ends up on the wrong stream.
    std::fflush(stdout);
    // The duplicate keeps the real standard output open for results; if it cannot be made, results
    // stays stdout and nothing is separated.
    const int fd = ::dup(STDOUT_FILENO);
    if (fd < 0)
        return;
    FILE *f = ::fdopen(fd, "w");
    // Descriptor 1 is pointed at standard error, so any later write to stdout from other code
    // lands on standard error; on failure the duplicate is closed through whichever still owns it
    // and results stays stdout.
    if (!f || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        if (f)
            std::fclose(f);
        else
            ::close(fd);
        return;
    }
    // From here on only print and the explicit writes to results reach the real standard output.
    results = f;
}

// Menu actions and widgets answer with their enabled state; any other object counts as enabled, so
// the word runs.
bool enabled(QObject *control)
{
    if (auto *a = qobject_cast<QAction *>(control))
        return a->isEnabled();
    if (auto *w = qobject_cast<QWidget *>(control))
        return w->isEnabled();
    return true;
}

// The toolbar texts a word may write, in a fixed order.
struct Toolbar {
    // values[k] belongs to names[k]; run compares snapshots element by element in this order.
    QString values[8];
    static constexpr const char *names[8] = {"Edit1",   "Edit2",  "Edit3",  "UpDown1",
                                             "UpDown2", "Label2", "Label3", "Label4"};
    // Takes a snapshot of the eight toolbar texts, with the up-down positions written as decimal
    // numbers.
    static Toolbar read(const TMainForm &m)
    {
        return {{m.Edit1->text(), m.Edit2->text(), m.Edit3->text(), QString::number(m.UpDown1->Position()),
                 QString::number(m.UpDown2->Position()), m.Label2->text(), m.Label3->text(), m.Label4->text()}};
    }
};

// The active window's scale, limits and colour table, 9 significant digits.
void printScale(TChild *c)
{
    // No shown scale means the window still shows its first view: scale and limits print as none
    // and the colour map prints the name held by a default display::Scale.
    const std::optional<ShownScale> shown = ShownScaleOf(c);
    if (!shown) {
        print("scale", QStringLiteral("none"));
        print("limits", QStringLiteral("none"));
        print("colormap", QString::fromStdString(display::NameOf(display::Scale{}.colormap)));
        return;
    }
    print("scale", QString::fromStdString(display::NameOf(shown->scale.stretch)));
    // %.9g keeps nine significant digits, so 1234.56789012 prints as 1234.56789 and 0.5 as 0.5.
    std::fprintf(results, "limits=%.9g %.9g\n", shown->limits.lo, shown->limits.hi);
    print("colormap", QString::fromStdString(display::NameOf(shown->scale.colormap)));
}

// With no active window only the eight toolbar fields and the window count are printed.
void printInfo(TMainForm &m)
{
    if (TChild *c = m.ActiveMDIChild()) {
        print("caption", c->Caption());
        // The window's fields print in this fixed order, each as its current text.
        const std::pair<const char *, QLineEdit *> fields[] = {
            {"FilterI", c->FilterI},   {"DemX", c->DemX},       {"DemY", c->DemY},
            {"ColN", c->ColN},         {"ZomN", c->ZomN},       {"UndoFlg", c->UndoFlg},
            {"Contrast", c->Contrast}, {"Average", c->Average}, {"Minimum", c->Minimum},
            {"MAX", c->MAX},           {"MIN", c->MIN}};
        for (const auto &[name, edit] : fields)
            print(name, edit->text());
        // Image gives the size of the stored picture, ImageZm the size of the picture held by the
        // zoom control.
        print("Image", QStringLiteral("%1x%2").arg(c->Image->Width()).arg(c->Image->Height()));
        const forms::TImage &zm = *c->ImageZm;
        print("ImageZm", QStringLiteral("%1x%2").arg(zm.Picture().Width()).arg(zm.Picture().Height()));
        // These lines appear only for a window that holds FITS data; orient prints off also when
        // the viewer has no orientation object.
        if (const FrameData *d = FitsDataOf(c)) {
            print("BITPIX", QString::number(d->info.bitpix));
            print("hdu", QString::number(d->info.hdu));
            print("planes", QString::number(d->info.planes));
            const Orientation *o = ViewerOrientationOf(m);
            print("orient", o && o->NorthUp() ? QStringLiteral("on") : QStringLiteral("off"));
        }
        // Scale lines appear for a window with Data or one whose FilterI text, trimmed, equals the
        // number kFrameWindow.
        if (c->Data || c->FilterI->text().trimmed() == QString::number(kFrameWindow))
            printScale(c);
    }
    const Toolbar t = Toolbar::read(m);
    for (int k = 0; k < 8; ++k)
        print(Toolbar::names[k], t.values[k]);
    print("windows", QString::number(m.MDIChildCount()));
}

// A real number, all of the text.
bool parseReal(const char *text, double *out)
{
    // The whole text must be read and the value finite: "1e3" passes, while "12abc", "" and text
    // that strtod reads as infinity or NaN fail; a null out only tests the text.
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v))
        return false;
    if (out)
        *out = v;
    return true;
}

// star X Y, stars [SIGMA], stars-csv PATH [SIGMA] on the active window.
// The exit status of the word.
int runStarWord(TMainForm &m, const std::string &word, const std::vector<QString> &args)
{
    // Each star word needs an active window; without one the word stops the sequence with status
    // 1.
    TChild *c = m.ActiveMDIChild();
    if (!c) {
        std::fprintf(stderr, "telvane-ops: %s: there is no image window\n", word.c_str());
        return 1;
    }
    auto printLines = [](const std::vector<std::string> &lines) {
        for (const std::string &line : lines)
            std::fprintf(results, "%s\n", line.c_str());
    };
    if (word == "star") {
        stars::Refusal why = stars::Refusal::NoSignal;
        // The two arguments are the pixel position; when no star is measured, why holds the
        // refusal, printed as reason=..., and the word still succeeds with status 0.
        const std::optional<stars::Star> star = MeasureStarIn(c, args[0].toDouble(), args[1].toDouble(), {}, &why);
        printLines(stars::StarLines(star));
        if (!star)
            std::fprintf(results, "reason=%s\n", stars::RefusalText(why));
        return 0;
    }
    stars::Options options;
    // The optional threshold is the first argument of stars but the second of stars-csv, after its
    // PATH; empty text keeps the default of stars::Options.
    const QString sigma =
        word == "stars" ? (args.empty() ? QString() : args[0]) : (args.size() > 1 ? args[1] : QString());
    if (!sigma.isEmpty())
        options.threshold = sigma.toDouble();
    // The test is written as !(threshold > 0) so a NaN fails it too; the accepted range is above 0
    // up to 1000000, so 0 gives status 2 and 1000000 passes.
    if (!(options.threshold > 0) || options.threshold > 1e6) {
        std::fprintf(stderr, "telvane-ops: %s: the threshold must lie above 0 and at most 1000000 sigma\n",
                     word.c_str());
        return 2;
    }
    const stars::Detection detection = DetectionIn(c, options);
    const std::vector<stars::Star> &found = detection.stars;
    // capped means detection ran at another threshold than the one asked for; capped= carries that
    // threshold, the measured peaks and the candidate peaks.
    if (detection.capped) {
        // A threshold in the noise: said on both streams.
        std::fprintf(stderr,
                     "telvane-ops: %s: note: %g sigma finds the noise; stars found at %g sigma, %zu of %zu peaks "
                     "measured\n",
                     word.c_str(), options.threshold, detection.threshold, detection.measured, detection.candidates);
        std::fprintf(results, "capped=%g %zu %zu\n", detection.threshold, detection.measured, detection.candidates);
    }
    if (word == "stars") {
        printLines(stars::StarListLines(found));
        return 0;
    }
    // The CSV text is built in full before anything touches the file.
    const std::string csv = stars::StarsCsv(found);
    std::string reason;
    // replace_file gets a writer that puts the text into the temporary path it names; the target
    // name is the argument's bytes, so a path that is not valid UTF-8 is kept as given.
    const bool written = replace_file(
        forms::PathBytes(args[0]).toStdString(),
        [&csv](const std::string &temp, std::string &why) { return write_new_file(temp, csv.data(), csv.size(), why); },
        reason);
    // On failure reason holds the text from replace_file or the writer, and the word stops the
    // sequence with status 1.
    if (!written) {
        std::fprintf(stderr, "telvane-ops: stars-csv: %s cannot be written: %s\n", args[0].toUtf8().constData(),
                     reason.c_str());
        return 1;
    }
    std::fprintf(results, "stars=%zu\n", found.size());
    return 0;
}

// The FITS value at file pixel (x, y) of the active window, and its sky
// position.  The exit status of the word.
int printPixel(TMainForm &m, int x, int y)
{
    // Fails with status 1 without an active window or FITS data, and with status 2 for a position
    // outside the image.
    TChild *c = m.ActiveMDIChild();
    if (!c) {
        std::fprintf(stderr, "telvane-ops: pixel: there is no image window\n");
        return 1;
    }
    const FrameData *d = FitsDataOf(c);
    if (!d) {
        std::fprintf(stderr, "telvane-ops: pixel: the active window holds no FITS data\n");
        return 1;
    }
    // Positions count from 0: in a 100 x 50 image x may run from 0 to 99, so x = 100 is refused.
    if (x < 0 || y < 0 || x >= d->values.width() || y >= d->values.height()) {
        std::fprintf(stderr, "telvane-ops: pixel: %d %d lies outside the %d x %d image\n", x, y, d->values.width(),
                     d->values.height());
        return 2;
    }
    print("value", QString::fromStdString(d->values.Text(x, y)));
    double ra = 0, dec = 0;
    // sky= appears only when the data carries a sky mapping and Position succeeds; otherwise a
    // stated reason goes to standard error, and the word returns 0 either way.
    if (d->sky && d->sky->Position(x, y, ra, dec))
        std::fprintf(results, "sky=%.10f %.10f\n", ra, dec);
    else if (!d->skyReason.empty())
        std::fprintf(stderr, "note: no sky position: %s\n", d->skyReason.c_str());
    return 0;
}

// The active window's FITS data for `word`, or null with the reason on
// standard error.
const FrameData *activeFits(TMainForm &m, const char *word, TChild *&c)
{
    // c receives the active window even when the function returns null because that window has no
    // FITS data.
    c = m.ActiveMDIChild();
    if (!c) {
        std::fprintf(stderr, "telvane-ops: %s: there is no image window\n", word);
        return nullptr;
    }
    const FrameData *d = FitsDataOf(c);
    if (!d)
        std::fprintf(stderr, "telvane-ops: %s: the active window holds no FITS data\n", word);
    return d;
}

// hdu N: the image of HDU N of the active window's file, in a window that
// takes the old one's place.  The exit status of the word.
int showHdu(TMainForm &m, int hdu)
{
    // Returns 1 without FITS data or when the file cannot be listed, 2 when HDU N is not an image,
    // and 0 otherwise, including when opening fails and run reports the error box.
    TChild *c = nullptr;
    const FrameData *d = activeFits(m, "hdu", c);
    if (!d)
        return 1;
    const QString path = d->path;
    std::vector<fitsimage::ImageHdu> list;
    std::string reason;
    // The HDU list is read from the file at the window's path, not from the data already loaded.
    if (!fitsimage::ListImagesApart(forms::PathBytes(path).toStdString(), list, reason)) {
        std::fprintf(stderr, "telvane-ops: hdu: %s cannot be read: %s\n", path.toUtf8().constData(), reason.c_str());
        return 1;
    }
    std::string images;
    bool found = false;
    // The list names every image HDU: HDU 1 without a name and HDU 3 named SCI give "1, 3 (SCI)".
    for (const fitsimage::ImageHdu &image : list) {
        images += (images.empty() ? "" : ", ") + std::to_string(image.hdu) +
                  (image.extname.empty() ? "" : " (" + image.extname + ")");
        found = found || image.hdu == hdu;
    }
    if (!found) {
        std::fprintf(stderr, "telvane-ops: hdu: HDU %d of %s holds no image; its images are in HDU %s\n", hdu,
                     path.toUtf8().constData(), images.c_str());
        return 2;
    }
    TChild *made = nullptr;
    // made is set only when OpenFitsFrame returns; the error box shown by Guarded is what run
    // prints after the word.
    forms::Guarded([&] { made = OpenFitsFrame(m.Windows(), path, hdu, 1); });
    if (!made)
        return 0; // the error box's text follows
    // The old window closes only after the new one exists, so a failed open leaves it in place.
    c->Close();
    m.Activate(made);
    const FrameData *shown = FitsDataOf(made);
    std::fprintf(results, "hdu=%d\nplanes=%lld\n", shown->info.hdu, shown->info.planes);
    print("caption", made->Caption());
    return 0;
}

// plane N of the active cube window.  The exit status of the word.
int showPlane(TMainForm &m, long long plane)
{
    TChild *c = nullptr;
    const FrameData *d = activeFits(m, "plane", c);
    if (!d)
        return 1;
    // Planes count from 1: a cube of 3 planes accepts 1 to 3 and refuses 0 and 4 with status 2.
    if (plane < 1 || plane > d->info.planes) {
        std::fprintf(stderr, "telvane-ops: plane: %lld is not a plane of the image: its planes are 1 to %lld\n", plane,
                     d->info.planes);
        return 2;
    }
    bool shown = false;
    // shown is set only when ShowFitsPlane returns; an error box raised inside Guarded leaves it
    // false and run reports the box.
    forms::Guarded([&] {
        ShowFitsPlane(m.Windows(), c, plane);
        shown = true;
    });
    if (!shown)
        return 0; // the error box's text follows
    // The plane is read back from the window's data after the change rather than echoed from the
    // argument.
    std::fprintf(results, "plane=%lld\n", FitsDataOf(c)->plane);
    print("caption", c->Caption());
    return 0;
}

// header: every card of the active window's HDU.
int printHeader(TMainForm &m)
{
    TChild *c = nullptr;
    const FrameData *d = activeFits(m, "header", c);
    if (!d)
        return 1;
    // Each card from HeaderCards becomes its own card= line, in the order returned.
    for (const std::string &card : HeaderCards(d->info.header))
        std::fprintf(results, "card=%s\n", card.c_str());
    return 0;
}

void flush()
{
    // Deferred deletions, such as windows closed by the word, run first; the pending events then
    // carry out posted work before the toolbar and the seam are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool parseInt(const char *text, int *out)
{
    // Decimal only and bounded to plus or minus one billion so the value fits an int: "-5" passes,
    // "12x" and "3000000000" fail.
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -1000000000L || v > 1000000000L)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Sends a mouse event to the picture control of the active window, as the
// window system would.
void mouse(TMainForm &m, QEvent::Type type, int x, int y, Qt::MouseButton button)
{
    // Without an active window no event is sent and the word prints the label as it stands.
    TChild *c = m.ActiveMDIChild();
    if (!c)
        return;
    // The control position of the picture as stored, shown where the view
    // shows it (turned with "北を上").
    const QPointF pos(c->Image->Shown(QPoint(x, y)));
    // A move carries no held buttons; a press or release carries the chosen button.
    const Qt::MouseButtons held = type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, pos, c->Image->mapToGlobal(pos), button, held, Qt::NoModifier);
    // sendEvent delivers at once, so the labels read after this call already show the handler's
    // result.
    QCoreApplication::sendEvent(c->Image, &e);
}

// What a word did.
struct Outcome {
    int status = 0;       // not 0: the sequence stops with this status
    bool printed = false; // it printed its own lines (no toolbar changes)
};

using Args = std::vector<QString>;

// How a word runs: its handler, and the menu item or control it uses when
// that is one whose state follows the active window.
struct Action {
    // Returns the word's outcome; arguments arrive already checked by parseSteps.
    std::function<Outcome(TMainForm &, OpsSeam &, const Args &)> run;
    // Empty for words that run whatever the active window is; otherwise run skips the word while
    // this control is disabled.
    std::function<QObject *(TMainForm &)> control;
};

Outcome failed(int status)
{
    return Outcome{status, false};
}

// scale, limits and colormap: the active frame window's scale with one
// part changed, rendered from its values.
Outcome changeScale(TMainForm &m, const char *word, const std::function<void(display::Scale &)> &change)
{
    // Fails with status 1 without an active window, or when the window is a picture without
    // values.
    TChild *c = m.ActiveMDIChild();
    if (!c) {
        std::fprintf(stderr, "telvane-ops: %s: there is no image window\n", word);
        return failed(1);
    }
    if (!FrameValuesOf(c)) {
        std::fprintf(stderr,
                     "telvane-ops: %s: the active window is a picture, not a frame: it holds no values to scale\n",
                     word);
        return failed(1);
    }
    // Starts from the window's current scale so only one part changes: scale log keeps the limits
    // and colour map already in use.
    display::Scale scale = CurrentScale(c);
    change(scale);
    // Any std::exception from ApplyScale becomes status 1 with its text on standard error; running
    // out of memory gets a fixed message of its own.
    try {
        ApplyScale(c, scale);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "telvane-ops: %s: メモリを確保できません\n", word);
        return failed(1);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "telvane-ops: %s: %s\n", word, e.what());
        return failed(1);
    }
    // The printed limits are read back from the window after ApplyScale, not taken from the rule
    // that was asked for.
    const display::Limits l = ShownScaleOf(c)->limits;
    std::fprintf(results, "limits=%.9g %.9g\n", l.lo, l.hi);
    // printed is true, so run does not add toolbar lines for this word.
    return Outcome{0, true};
}

Outcome exportPicture(TMainForm &m, const QString &path)
{
    TChild *c = m.ActiveMDIChild();
    if (!c) {
        std::fprintf(stderr, "telvane-ops: export: there is no image window\n");
        return failed(1);
    }
    // A name that asks for a format of its own is the save word's.
    const QString ext = QFileInfo(path).suffix().toLower();
    // The suffix check ignores case, so NAME.FITS is refused with status 2 as well; other suffixes
    // are left to SavePictureFile.
    for (const char *other : {"bmp", "fit", "fits", "fts", "ppm"})
        if (ext == QLatin1String(other)) {
            std::fprintf(stderr,
                         "telvane-ops: export: %s: export writes PNG (.png), JPEG (.jpg .jpeg) or TIFF (.tif .tiff);"
                         " save writes bitmaps and FITS\n",
                         path.toUtf8().constData());
            return failed(2);
        }
    QString why;
    // Writes the picture held by the window's Image control, as shown; the reason it gives goes to
    // standard error with status 1.
    if (!SavePictureFile(c->Image->Picture().image(), path, &why)) {
        std::fprintf(stderr, "telvane-ops: export: %s cannot be written: %s\n", path.toUtf8().constData(),
                     why.toUtf8().constData());
        return failed(1);
    }
    return Outcome{0, true};
}

// The handler of each word of the table (the compiler checks that every
// word has one).
Action actionFor(opswords::Op op)
{
    using opswords::Op;
    // Turns a pointer to a TMainForm member into a getter of that control, which run uses to test
    // whether the control is enabled.
    auto of = [](auto member) { return [member](TMainForm &m) -> QObject * { return m.*member; }; };
    auto done = [] { return Outcome{}; };
    // Menu words trigger the item and are gated by the same item, so a greyed item is skipped
    // instead of triggered.
    auto menu = [of, done](QAction *TMainForm::*item) {
        return Action{[item, done](TMainForm &m, OpsSeam &, const Args &) {
                          (m.*item)->trigger();
                          return done();
                      },
                      of(item)};
    };
    auto button = [of, done](QPushButton *TMainForm::*b) {
        return Action{[b, done](TMainForm &m, OpsSeam &, const Args &) {
                          (m.*b)->click();
                          return done();
                      },
                      of(b)};
    };
    // Steps an up-down control as one press of its next or previous arrow would.
    auto step = [of, done](forms::TUpDown *TMainForm::*u, forms::UDBtnType which) {
        return Action{[u, which, done](TMainForm &m, OpsSeam &, const Args &) {
                          (m.*u)->Step(which);
                          return done();
                      },
                      of(u)};
    };
    // A command with a parameter dialog: the values go into its fields.
    auto dialog = [of, done](QAction *TMainForm::*item, QDialog *(*form)()) {
        // form() is called when the word runs, so the dialog pointer is read then; the values wait
        // under that form for ShowModal to type them in.
        return Action{[item, form, done](TMainForm &m, OpsSeam &seam, const Args &a) {
                          seam.typed[form()] = QStringList(a.begin(), a.end());
                          (m.*item)->trigger();
                          return done();
                      },
                      of(item)};
    };
    // Star words have no control to gate them, and they print their own lines, so no toolbar lines
    // are added.
    auto stars = [](const char *word) {
        return Action{[word](TMainForm &m, OpsSeam &, const Args &a) {
                          const int status = runStarWord(m, word, a);
                          return Outcome{status, true};
                      },
                      {}};
    };
    switch (op) {
    case Op::Open:
        return {[](TMainForm &m, OpsSeam &s, const Args &a) {
                    // The path waits for the file dialog the button opens; load does the same
                    // through the Open1 menu item.
                    s.nextFile = a[0];
                    m.OpenButton->click();
                    return Outcome{};
                },
                {}};
    case Op::Load:
        return {[](TMainForm &m, OpsSeam &s, const Args &a) {
                    s.nextFile = a[0];
                    m.Open1->trigger();
                    return Outcome{};
                },
                {}};
    case Op::Save:
        // Save is gated by the Save1 item; when it is greyed, run reports that nothing was saved
        // and stops with status 1.
        return {[](TMainForm &m, OpsSeam &s, const Args &a) {
                    s.nextFile = a[0];
                    m.Save1->trigger();
                    return Outcome{};
                },
                of(&TMainForm::Save1)};
    case Op::Select:
        return {[](TMainForm &m, OpsSeam &, const Args &a) {
                    // Windows count from 1 in the order MDIChildren returns: with 3 windows open,
                    // 1 to 3 are accepted and 4 stops with status 1.
                    const int n = a[0].toInt();
                    const QList<TChild *> children = m.MDIChildren();
                    if (n < 1 || n > children.size()) {
                        std::fprintf(stderr, "telvane-ops: there is no image window %d (%d open)\n", n,
                                     static_cast<int>(children.size()));
                        return failed(1);
                    }
                    m.Activate(children[n - 1]);
                    return Outcome{};
                },
                {}};
    case Op::Info:
        return {[](TMainForm &m, OpsSeam &, const Args &) {
                    printInfo(m);
                    return Outcome{0, true};
                },
                {}};
    case Op::Star:
        return stars("star");
    case Op::Stars:
        return stars("stars");
    case Op::StarsCsv:
        return stars("stars-csv");
    case Op::Pixel:
        return {[](TMainForm &m, OpsSeam &, const Args &a) {
                    return Outcome{printPixel(m, a[0].toInt(), a[1].toInt()), true};
                },
                {}};
    case Op::Move:
        return {[](TMainForm &m, OpsSeam &, const Args &a) {
                    // Label2 is printed after the move whether or not it changed.
                    mouse(m, QEvent::MouseMove, a[0].toInt(), a[1].toInt(), Qt::NoButton);
                    print("Label2", m.Label2->text());
                    return Outcome{0, true};
                },
                {}};
    case Op::Click:
        return {[](TMainForm &m, OpsSeam &, const Args &a) {
                    // Without a third argument the click is a left click; parseSteps adds only
                    // left, right or middle.
                    const QString which = a.size() > 2 ? a[2] : QStringLiteral("left");
                    const Qt::MouseButton b = which == QLatin1String("right")    ? Qt::RightButton
                                              : which == QLatin1String("middle") ? Qt::MiddleButton
                                                                                 : Qt::LeftButton;
                    // A click is a press followed by a release at the same position; Label3 and
                    // Label4 are printed afterwards.
                    mouse(m, QEvent::MouseButtonPress, a[0].toInt(), a[1].toInt(), b);
                    mouse(m, QEvent::MouseButtonRelease, a[0].toInt(), a[1].toInt(), b);
                    print("Label3", m.Label3->text());
                    print("Label4", m.Label4->text());
                    return Outcome{0, true};
                },
                {}};
    case Op::ZoomIn:
        return button(&TMainForm::Button1);
    case Op::ZoomOut:
        return button(&TMainForm::Button2);
    case Op::LevelUp:
        return button(&TMainForm::Button3);
    case Op::LevelDown:
        return button(&TMainForm::Button4);
    case Op::MaxUp:
        return step(&TMainForm::UpDown1, forms::UDBtnType::btNext);
    case Op::MaxDown:
        return step(&TMainForm::UpDown1, forms::UDBtnType::btPrev);
    case Op::MinUp:
        return step(&TMainForm::UpDown2, forms::UDBtnType::btNext);
    case Op::MinDown:
        return step(&TMainForm::UpDown2, forms::UDBtnType::btPrev);
    case Op::Negative:
        return menu(&TMainForm::N1);
    case Op::Mirror:
        return menu(&TMainForm::M1);
    case Op::Flip:
        return menu(&TMainForm::R1);
    case Op::RgbSplit:
        return menu(&TMainForm::RGB2);
    case Op::Solarize:
        return menu(&TMainForm::N7);
    case Op::Gamma:
        // The captureless lambdas convert to the QDialog *(*)() that dialog expects; each reads
        // its form's global pointer when called.
        return dialog(&TMainForm::N6, [] { return static_cast<QDialog *>(GMM); });
    case Op::Sabattier:
        return dialog(&TMainForm::N8, [] { return static_cast<QDialog *>(Sabachie); });
    case Op::Edge:
        return dialog(&TMainForm::N2, [] { return static_cast<QDialog *>(EDG); });
    case Op::Blur:
        return dialog(&TMainForm::N4, [] { return static_cast<QDialog *>(BLUR); });
    case Op::Coma:
        return dialog(&TMainForm::N9, [] { return static_cast<QDialog *>(ComaCorrect); });
    // The canceller's fields in the word's order: direction Edit1, flow
    // Edit2, blur Edit3, threshold Edit4.
    case Op::GuideMiss:
        return dialog(&TMainForm::P1, [] { return static_cast<QDialog *>(GMCPanel); });
    case Op::Scale:
        return {[](TMainForm &m, OpsSeam &, const Args &a) {
                    // Linear stays in s only when ParseStretch does not accept the text.
                    display::Stretch s = display::Stretch::Linear;
                    display::ParseStretch(a[0].toStdString(), s);
                    return changeScale(m, "scale", [s](display::Scale &scale) { scale.stretch = s; });
                },
                {}};
    case Op::Limits:
        return {[](TMainForm &m, OpsSeam &, const Args &a) {
                    // Two arguments make a manual rule from LO and HI, so limits 10 200 asks for
                    // 10 to 200; a single argument is read as a named rule.
                    display::LimitsRule r;
                    if (a.size() > 1)
                        r = display::LimitsRule{display::Rule::Manual, 0, a[0].toDouble(), a[1].toDouble()};
                    else
                        display::ParseLimits(a[0].toStdString(), r);
                    return changeScale(m, "limits", [r](display::Scale &scale) { scale.limits = r; });
                },
                {}};
    case Op::Colormap:
        return {[](TMainForm &m, OpsSeam &, const Args &a) {
                    display::Colormap c = display::Colormap::Grey;
                    display::ParseColormap(a[0].toStdString(), c);
                    return changeScale(m, "colormap", [c](display::Scale &scale) { scale.colormap = c; });
                },
                {}};
    case Op::Export:
        return {[](TMainForm &m, OpsSeam &, const Args &a) { return exportPicture(m, a[0]); }, {}};
    case Op::Hdu:
        return {[](TMainForm &m, OpsSeam &, const Args &a) { return Outcome{showHdu(m, a[0].toInt()), true}; }, {}};
    case Op::Plane:
        return {[](TMainForm &m, OpsSeam &, const Args &a) { return Outcome{showPlane(m, a[0].toInt()), true}; }, {}};
    case Op::Header:
        return {[](TMainForm &m, OpsSeam &, const Args &) { return Outcome{printHeader(m), true}; }, {}};
    case Op::Orient:
        return {[](TMainForm &m, OpsSeam &, const Args &a) {
                    // Any text other than on turns north-up off; the word prints nothing of its
                    // own.
                    ViewerOrientationOf(m)->SetNorthUp(a[0] == QLatin1String("on"));
                    return Outcome{0, true};
                },
                {}};
    }
    return {};
}

int usageError(const char *why, const char *word)
{
    // The reason and the word come first, then the whole usage text, all on standard error; the
    // status is 2.
    std::fprintf(stderr, "telvane-ops: %s '%s'\n%s", why, word, usageText().c_str());
    return 2;
}

// A name the word does not know: the choices, status 2.
int unknownName(const std::string &word, const char *what, const QString &name, const std::vector<std::string> &choices)
{
    // Joins the choices with ", ", as in "on, off".
    std::string list;
    for (const std::string &c : choices)
        list += (list.empty() ? "" : ", ") + c;
    std::fprintf(stderr, "telvane-ops: %s: unknown %s '%s'; the choices are: %s\n", word.c_str(), what,
                 name.toUtf8().constData(), list.c_str());
    return 2;
}

struct Step {
    // Points to the entry opswords::Find returned for the word's name.
    const opswords::Word *word;
    Args args;
};

// Reads the words of a command line into steps; not 0: the status of a
// usage error (already reported).
int parseSteps(int argc, char **argv, std::vector<Step> &steps)
{
    using opswords::Arg;
    // i moves past each word and the arguments it takes, so the next unread text is read as a new
    // word.
    for (int i = 1; i < argc;) {
        const std::string name = argv[i++];
        const opswords::Word *w = opswords::Find(name);
        if (!w)
            return usageError("unknown word", name.c_str());
        Args args;
        for (int k = 0; k < w->required; ++k) {
            if (i >= argc)
                return usageError("missing arguments for", name.c_str());
            // Required arguments are built from their raw bytes, so paths that are not valid UTF-8
            // keep their bytes.
            args.push_back(forms::PathFromBytes(QByteArray(argv[i++]))); // paths as their bytes
        }
        // An optional argument is taken only when the next text fits it: stars 5 info gives stars
        // a threshold of 5, while in stars info, info is read as the next word.
        switch (opswords::Optional(*w)) {
        case Arg::Button:
            if (i < argc && (std::strcmp(argv[i], "left") == 0 || std::strcmp(argv[i], "right") == 0 ||
                             std::strcmp(argv[i], "middle") == 0))
                args.push_back(QString::fromLatin1(argv[i++]));
            break;
        case Arg::Sigma:
            // The detection threshold in sigma, when a number follows.
            if (i < argc && parseReal(argv[i], nullptr))
                args.push_back(QString::fromLatin1(argv[i++]));
            break;
        default:
            break;
        }
        // Only the form of each required argument is checked here; whether a window, plane or HDU
        // exists is checked when the word runs.
        for (int k = 0; k < w->required; ++k) {
            const QByteArray text = args[static_cast<std::size_t>(k)].toUtf8();
            int number = 0;
            display::Stretch stretch;
            display::Colormap colormap;
            display::LimitsRule rule;
            switch (w->args[static_cast<std::size_t>(k)]) {
            case Arg::Real:
                if (!parseReal(text.constData(), nullptr))
                    return usageError("not a number for", name.c_str());
                break;
            case Arg::Whole:
            case Arg::Window:
                if (!parseInt(text.constData(), &number))
                    return usageError("not a whole number for", name.c_str());
                break;
            case Arg::Stretch:
                if (!display::ParseStretch(text.toStdString(), stretch))
                    return unknownName(name, "stretch", args[0], display::StretchNames());
                break;
            case Arg::Colormap:
                if (!display::ParseColormap(text.toStdString(), colormap))
                    return unknownName(name, "colour map", args[0], display::ColormapNames());
                break;
            case Arg::Switch:
                if (text != "on" && text != "off")
                    return unknownName(name, "setting", args[0], {"on", "off"});
                break;
            case Arg::Limits:
                // LO HI in the values' units when two numbers follow (a
                // percentile's name is a number too).
                if (parseReal(text.constData(), nullptr) && i < argc && parseReal(argv[i], nullptr)) {
                    args.push_back(QString::fromLatin1(argv[i++]));
                } else if (!display::ParseLimits(text.toStdString(), rule)) {
                    if (parseReal(text.constData(), nullptr))
                        return usageError("missing arguments for", name.c_str());
                    std::vector<std::string> choices = display::LimitsNames();
                    choices.push_back("LO HI");
                    return unknownName(name, "limits", args[0], choices);
                }
                break;
            default:
                break;
            }
        }
        // A step is stored only after every one of its arguments has passed.
        steps.push_back({w, args});
    }
    return 0;
}

int run(int argc, char **argv)
{
    // Called with no word at all: usage on standard error and status 2.
    if (argc < 2)
        return usageError("no word", "");
    // Help is recognised only as the first argument and goes to standard output before the streams
    // are separated.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (std::string limitProblem; !memory_limit_valid(limitProblem)) {
        std::fprintf(stderr, "telvane-ops: %s\n", limitProblem.c_str());
        return 2;
    }
    // Check the whole sequence before anything runs.
    std::vector<Step> steps;
    // The whole command line is parsed before Qt starts, so a usage error in any word means no
    // word runs.
    if (const int wrong = parseSteps(argc, argv, steps))
        return wrong;

    separateResults();
    // A platform already named in the environment is kept; otherwise Qt runs offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QuietPlatformNotes();
    // Qt sees only the program name, so no word is taken for a Qt option.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("TELVANE"));
    forms::SetApplicationTitle(QStringLiteral("TELVANE"));
    CreateAllForms();
    TMainForm &m = *MainForm;
    InstallViewer(m);
    m.show();
    OpsSeam seam;
    // From here every dialog and message box opened by a command is answered by the seam.
    forms::setSeam(&seam);
    int status = 0;
    for (const Step &s : steps) {
        // The seam starts each word empty, so texts and typed values do not carry over from the
        // word before.
        seam.error.clear();
        seam.refusal.clear();
        seam.typed.clear();
        // The toolbar before the word, compared afterwards to print only what changed.
        const Toolbar before = Toolbar::read(m);
        const Action action = actionFor(s.word->op);
        // A greyed save stops the sequence with status 1; any other greyed word is only noted and
        // the next word runs.
        if (action.control && !enabled(action.control(m))) {
            // Greyed out for the active window: the word acts on nothing.
            const QByteArray why = ViewerCommands(m)->CurrentText().toUtf8();
            if (s.word->op == opswords::Op::Save) {
                std::fprintf(stderr, "telvane-ops: save: nothing saved: %s\n", why.constData());
                status = 1;
                break;
            }
            std::fprintf(stderr, "telvane-ops: note: '%s' changed nothing: %s\n", std::string(s.word->name).c_str(),
                         why.constData());
            continue;
        }
        // A word's own nonzero status stops the sequence at once, before events are flushed or the
        // seam's texts are checked.
        const Outcome outcome = action.run(m, seam, s.args);
        if (outcome.status != 0) {
            status = outcome.status;
            break;
        }
        flush();
        std::fflush(stdout); // the readers' lines before the box's text
        // A refusal is checked before an error, so a word that produced both ends with status 2.
        if (!seam.refusal.isEmpty()) {
            std::fprintf(stderr, "%s\n", seam.refusal.toUtf8().constData());
            status = 2;
            break;
        }
        if (!seam.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", seam.error.toUtf8().constData());
            status = 1;
            break;
        }
        // Only toolbar fields that changed are printed: if only Label2 changed, only Label2=...
        // appears.
        if (!outcome.printed) {
            const Toolbar after = Toolbar::read(m);
            for (int k = 0; k < 8; ++k)
                if (after.values[k] != before.values[k])
                    print(Toolbar::names[k], after.values[k]);
        }
        // Both streams are flushed after every word so each word's lines appear before the next
        // word's.
        std::fflush(stdout);
        std::fflush(results);
    }
    // The seam is removed before the forms are destroyed, so it answers nothing during teardown.
    forms::setSeam(nullptr);
    std::fflush(stdout);
    std::fflush(results);
    DestroyAllForms();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    return run(argc, argv);
}
