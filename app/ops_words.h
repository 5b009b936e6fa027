// The words of telvane-ops, one row each: the name, what runs it, its
// arguments and its help.  telvane-ops checks a command line, runs the
// words and writes its usage text from this table; the command-sequence
// test draws its words from it.  Plain data, no Qt.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace opswords {

// What runs a word (telvane-ops has one handler for each).
enum class Op {
    Open,
    Load,
    Save,
    Select,
    Info,
    Star,
    Stars,
    StarsCsv,
    Pixel,
    Move,
    Click,
    ZoomIn,
    ZoomOut,
    LevelUp,
    LevelDown,
    MaxUp,
    MaxDown,
    MinUp,
    MinDown,
    Negative,
    Mirror,
    Flip,
    RgbSplit,
    Solarize,
    Gamma,
    Sabattier,
    Edge,
    Blur,
    GuideMiss,
    Coma,
    Scale,
    Limits,
    Colormap,
    Export,
    Hdu,
    Plane,
    Header,
    Orient,
};

// What an argument is.
enum class Arg {
    None,
    Picture,  // a file to open
    Bitmap,   // a file File > Open loads
    Target,   // a file to write
    Window,   // a window's number, 1-based
    Whole,    // a whole number (a pixel position)
    Real,     // a real number (a pixel position)
    Button,   // optional: left, right or middle
    Sigma,    // optional: a detection threshold, taken when it is a number
    Field,    // the text typed into a dialog's field
    Stretch,  // a stretch's name
    Limits,   // a limit rule's name, or LO HI (two reals)
    Colormap, // a colour table's name
    Switch,   // on or off
};

struct Word {
    std::string_view name;
    Op op;
    int required;              // arguments always taken
    std::array<Arg, 4> args;   // their kinds, then an optional one's
    std::string_view synopsis; // the arguments as the usage shows them
    std::string_view help;     // lines of help ('\n' between them)
};

inline constexpr Word kWords[] = {
    {"open",
     Op::Open,
     1,
     {Arg::Picture},
     "PATH",
     "the open button (reader by extension: .bmp; .fit .fts .fits,\n"
     ".fz .fits.gz .fit.gz .fts.gz; .ppm); a folder: each of its\n"
     "images, by DATE-OBS when every one has it, else by name"},
    {"load", Op::Load, 1, {Arg::Bitmap}, "PATH", "File > Open (a plain picture loader)"},
    {"save",
     Op::Save,
     1,
     {Arg::Target},
     "PATH",
     "File > Save of the active window: a frame as FITS for a name\n"
     "ending in .fit .fits .fts, else the picture as a Windows bitmap"},
    {"select", Op::Select, 1, {Arg::Window}, "N", "activate the N-th image window (1-based, creation order)"},
    {"info",
     Op::Info,
     0,
     {},
     "",
     "the active window's fields and the toolbar, one per line\n"
     "(FITS windows also BITPIX=, hdu= (0 the primary) and planes=;\n"
     "frame windows scale=, limits=LO HI and colormap=)"},
    {"star",
     Op::Star,
     2,
     {Arg::Real, Arg::Real},
     "X Y",
     "measure the star near file pixel X, Y (0-based, reals allowed):\n"
     "centroid=, fwhm=, fwhm_axes=, model=, beta=, hfr=, peak=,\n"
     "background=, flux=, snr=, roundness=, angle=, saturated=,\n"
     "blank_core=; star=none where there is none, then reason= (as\n"
     "for the list, a star of SNR below 5 only by a peak more than 5\n"
     "sigma above the noise over 3 pixels or more)"},
    {"stars",
     Op::Stars,
     0,
     {Arg::Sigma},
     "[SIGMA]",
     "every star of the active window above SIGMA (default 5) times\n"
     "the noise, each of SNR SIGMA or more or kept by its peak (the CSV's\n"
     "kept=peak): stars=N, then star=X Y FWHM HFR PEAK FLUX SNR each,\n"
     "brightest (largest flux) first; a SIGMA in the noise is raised or\n"
     "its peaks cut to the highest 100000, said by capped=SIGMA_USED\n"
     "MEASURED PEAKS first"},
    {"stars-csv",
     Op::StarsCsv,
     1,
     {Arg::Target, Arg::Sigma},
     "PATH [SIGMA]",
     "the same stars as CSV with a header row; prints stars=N"},
    {"pixel",
     Op::Pixel,
     2,
     {Arg::Whole, Arg::Whole},
     "X Y",
     "the FITS value at column X, row Y of the file (0-based, row 0\n"
     "the first stored row): value= (nan for a blank pixel), and\n"
     "sky=RA DEC in degrees where the header has a celestial WCS"},
    {"hdu",
     Op::Hdu,
     1,
     {Arg::Whole},
     "N",
     "show HDU N of the active FITS window's file in its place (0 the\n"
     "primary, as info's hdu= counts): hdu=, planes=, caption="},
    {"plane",
     Op::Plane,
     1,
     {Arg::Whole},
     "N",
     "show plane N (1-based) of the active FITS window's cube:\n"
     "plane=, caption="},
    {"header", Op::Header, 0, {}, "", "every card of the active FITS window's HDU as stored: card= each"},
    {"move",
     Op::Move,
     2,
     {Arg::Whole, Arg::Whole},
     "X Y",
     "mouse move over the picture at control position X, Y (of the\n"
     "picture as stored, wherever orient shows it)"},
    {"click",
     Op::Click,
     2,
     {Arg::Whole, Arg::Whole, Arg::Button},
     "X Y [left|right|middle]",
     "mouse press there (star measurement)"},
    {"zoom-in", Op::ZoomIn, 0, {}, "", "the \"+\" button"},
    {"zoom-out", Op::ZoomOut, 0, {}, "", "the \"-\" button"},
    {"level-up", Op::LevelUp, 0, {}, "", "the \"H\" button"},
    {"level-down", Op::LevelDown, 0, {}, "", "the \"L\" button"},
    {"max-up", Op::MaxUp, 0, {}, "", "the up arrow beside \"Max.=\""},
    {"max-down", Op::MaxDown, 0, {}, "", "the down arrow beside \"Max.=\""},
    {"min-up", Op::MinUp, 0, {}, "", "the up arrow beside \"Min.=\""},
    {"min-down", Op::MinDown, 0, {}, "", "the down arrow beside \"Min.=\""},
    {"negative", Op::Negative, 0, {}, "", "negative"},
    {"mirror", Op::Mirror, 0, {}, "", "mirror (left to right)"},
    {"flip", Op::Flip, 0, {}, "", "vertical flip"},
    {"rgb-split", Op::RgbSplit, 0, {}, "", "RGB separation into three windows"},
    {"solarize", Op::Solarize, 0, {}, "", "solarization"},
    {"gamma", Op::Gamma, 1, {Arg::Field}, "G", "gamma (the value typed into the dialog, then OK)"},
    {"sabattier", Op::Sabattier, 1, {Arg::Field}, "S", "the Sabattier effect's step (typed, then OK)"},
    {"edge", Op::Edge, 1, {Arg::Field}, "S", "edge enhancement's strength (typed, then OK)"},
    {"blur", Op::Blur, 1, {Arg::Field}, "S", "blur amount (typed, then OK)"},
    {"guide-miss",
     Op::GuideMiss,
     4,
     {Arg::Field, Arg::Field, Arg::Field, Arg::Field},
     "DIR FLOW BLUR THRESH",
     "the guide-miss canceller (its dialog's four fields, then OK)"},
    {"coma", Op::Coma, 3, {Arg::Field, Arg::Field, Arg::Field}, "X Y AMOUNT", "coma correction (typed, then OK)"},
    {"scale",
     Op::Scale,
     1,
     {Arg::Stretch},
     "linear|log|power|sqrt|squared|asinh|sinh|histeq",
     "show the active frame window's values through this stretch"},
    {"limits",
     Op::Limits,
     1,
     {Arg::Limits},
     "minmax|zscale|99.5|99|98|97.5|95|90|LO HI",
     "the values shown from black to white: the smallest to the largest,\n"
     "IRAF's zscale, a percentage of the values kept, or LO to HI"},
    {"colormap",
     Op::Colormap,
     1,
     {Arg::Colormap},
     "grey|inverted-grey|heat|cool|viridis|magma",
     "the colour table of the active frame window"},
    {"orient",
     Op::Orient,
     1,
     {Arg::Switch},
     "on|off",
     "\"北を上\" for the windows of the run: FITS windows shown with row 1\n"
     "at the bottom, and east to the left where the WCS says so (off:\n"
     "rows as stored); every word's coordinates stay the file's"},
    {"export",
     Op::Export,
     1,
     {Arg::Target},
     "PATH",
     "write the displayed picture as PNG, or JPEG (.jpg .jpeg) or TIFF\n"
     "(.tif .tiff) by the name's extension"},
};

inline const Word *Find(std::string_view name)
{
    for (const Word &w : kWords)
        if (w.name == name)
            return &w;
    return nullptr;
}

// The kind of the optional argument after the required ones (Arg::None
// when there is none).
inline Arg Optional(const Word &w)
{
    return w.required < static_cast<int>(w.args.size()) ? w.args[static_cast<std::size_t>(w.required)] : Arg::None;
}

// The usage text's lines of the words: the name and synopsis, the help
// beside them from column 23 (below them when they are longer).
inline std::string UsageLines()
{
    std::string out;
    for (const Word &w : kWords) {
        std::string head = "  " + std::string(w.name);
        if (!w.synopsis.empty())
            head += " " + std::string(w.synopsis);
        std::string_view help = w.help;
        bool first = true;
        while (!help.empty() || first) {
            const std::size_t end = help.find('\n');
            const std::string_view line = help.substr(0, end);
            if (first) {
                out += head;
                if (head.size() >= 23)
                    out += "\n" + std::string(23, ' ');
                else
                    out += std::string(23 - head.size(), ' ');
            } else {
                out += std::string(23, ' ');
            }
            out += std::string(line) + "\n";
            first = false;
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
        }
    }
    return out;
}

} // namespace opswords
