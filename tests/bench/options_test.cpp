// The command line of telvane-bench: what each option sets, and the clear
// refusal of what is not a number, out of range or out of place.
#include "app/bench_options.h"
#include "tests/support/QtPrinting.h"

#include <gtest/gtest.h>

namespace {

using benchcli::Mode;
using benchcli::Options;
using benchcli::ParseOptions;

// Splits on single spaces and drops empty pieces, so "" becomes an empty list (the program run
// with no arguments), and doubled spaces add no empty argument.
QStringList split(const char *line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// One refused command line and a piece of the message expected for it; only containment is
// checked, so the real message may carry more text around it.
struct ErrorCase {
    const char *args;
    const char *message; // a part of the message
};

TEST(BenchOptions, RefusedWithAClearMessage)
{
    // The bounds these lines probe: --runs from 1 to 10000 or auto, with no sign, fraction or
    // trailing letter; --warmup from 0; --max-seconds above 0, finite, refused at 100000, and only
    // after --runs auto; --copies from 1 to 256 or all; each side of --frame from 32 to 30000 with
    // exactly one x; one frame size from --frame or --sensor, not both; and --compare, --table and
    // --window each alone, none taking an option of a run.
    const ErrorCase cases[] = {
        {"--runs", "--runs needs"},
        {"--runs 0", "--runs takes a whole number from 1 to 10000 or auto, not '0'"},
        {"--runs 10001", "not '10001'"},
        {"--runs ten", "not 'ten'"},
        {"--runs 5x", "not '5x'"},
        {"--runs 2.5", "not '2.5'"},
        {"--runs +3", "not '+3'"},
        {"--warmup -1", "--warmup takes a whole number from 0 to 10000, not '-1'"},
        {"--runs auto --max-seconds 0", "--max-seconds takes a number of seconds above 0"},
        {"--runs auto --max-seconds nan", "not 'nan'"},
        {"--runs auto --max-seconds inf", "not 'inf'"},
        {"--runs auto --max-seconds 100000", "not '100000'"},
        {"--runs auto --max-seconds soon", "not 'soon'"},
        {"--max-seconds 5", "--max-seconds goes with --runs auto"},
        {"--runs 5 --max-seconds 5", "--max-seconds goes with --runs auto"},
        {"--copies 0", "--copies takes a whole number from 1 to 256 or all, not '0'"},
        {"--copies many", "not 'many'"},
        {"--copies 257", "not '257'"},
        {"--frame 1000", "--frame takes WIDTHxHEIGHT, each a whole number from 32 to 30000, not '1000'"},
        {"--frame 1000x", "not '1000x'"},
        {"--frame 10x1000", "not '10x1000'"},
        {"--frame 40000x100", "not '40000x100'"},
        {"--frame 100x100x100", "not '100x100x100'"},
        {"--frame -100x100", "not '-100x100'"},
        {"--sensor 30mp", "--sensor takes 26mp or 61mp, not '30mp'"},
        {"--frame 640x480 --sensor 26mp", "give the frame size once"},
        {"--plot p.png", "--plot goes with --compare"},
        {"--compare a.json", "--compare needs two result files"},
        {"--table", "--table needs at least one result file"},
        {"--table --json", "--table needs at least one result file"},
        {"--compare a.json b.json --table c.json", "give one of --window, --compare and --table"},
        {"--compare a.json b.json --runs 3", "take no option of a run"},
        {"--table a.json --verify", "take no option of a run"},
        {"--window --runs 3", "--window runs the window program's one click"},
        {"--window --json", "--window runs the window program's one click"},
        {"--fast", "unknown argument '--fast'"},
        {"10", "unknown argument '10'"},
    };
    // Each line is parsed on its own, always with 2 as the second argument; help must stay off and
    // the error text must hold the expected piece.
    for (const ErrorCase &c : cases) {
        const benchcli::Parsed p = ParseOptions(split(c.args), 2);
        EXPECT_FALSE(p.help) << c.args;
        EXPECT_TRUE(p.error.contains(QString::fromUtf8(c.message))) << c.args << ": '" << p.error.toStdString() << "'";
    }
}

// Expected result of a successful parse; warmupRuns is compared with the Options' warmupRuns()
// method, so it may be derived from other settings rather than stored.
struct ValidCase {
    const char *args;
    Mode mode;
    int runs;
    bool autoRuns;
    double maxSeconds;
    int warmupRuns;
    int copies;
    int width, height;
};

TEST(BenchOptions, WhatEachOptionSets)
{
    // The empty line shows the defaults: one run, 60 seconds, copies 0, no warm-up and a 1000x1000
    // frame. --runs auto, --copies 2 and --copies all bring one warm-up run unless --warmup says
    // otherwise, as --warmup 0 with auto shows. With 2 as ParseOptions' second argument, all gives
    // 2 copies. The sensor name and the x of --frame are read in either letter case, and 32 and
    // 30000 are accepted as the bounds themselves.
    const ValidCase cases[] = {
        {"", Mode::Run, 1, false, 60, 0, 0, 1000, 1000},
        {"--runs 10 --warmup 2", Mode::Run, 10, false, 60, 2, 0, 1000, 1000},
        {"--runs auto", Mode::Run, 1, true, 60, 1, 0, 1000, 1000},
        {"--runs auto --max-seconds 2.5 --warmup 0", Mode::Run, 1, true, 2.5, 0, 0, 1000, 1000},
        {"--copies 2", Mode::Run, 1, false, 60, 1, 2, 1000, 1000},
        {"--copies all --runs 4", Mode::Run, 4, false, 60, 1, 2, 1000, 1000},
        {"--sensor 26mp", Mode::Run, 1, false, 60, 0, 0, 6248, 4176},
        {"--sensor 61MP", Mode::Run, 1, false, 60, 0, 0, 9576, 6388},
        {"--frame 640x480", Mode::Run, 1, false, 60, 0, 0, 640, 480},
        {"--frame 32X30000", Mode::Run, 1, false, 60, 0, 0, 32, 30000},
        {"--window", Mode::Window, 1, false, 60, 0, 0, 1000, 1000},
    };
    for (const ValidCase &c : cases) {
        const benchcli::Parsed p = ParseOptions(split(c.args), 2);
        // An ASSERT inside the loop returns from the whole test, so a failing case hides the cases
        // after it.
        ASSERT_TRUE(p.error.isEmpty()) << c.args << ": " << p.error.toStdString();
        const Options &o = p.options;
        EXPECT_EQ(o.mode, c.mode) << c.args;
        EXPECT_EQ(o.runs, c.runs) << c.args;
        EXPECT_EQ(o.autoRuns, c.autoRuns) << c.args;
        // Compared exactly as doubles; 60 and 2.5 are exact in binary, so the parsed value must
        // match to the bit.
        EXPECT_EQ(o.maxSeconds, c.maxSeconds) << c.args;
        EXPECT_EQ(o.warmupRuns(), c.warmupRuns) << c.args;
        EXPECT_EQ(o.copies, c.copies) << c.args;
        EXPECT_EQ(o.frame.width, c.width) << c.args;
        EXPECT_EQ(o.frame.height, c.height) << c.args;
    }
}

TEST(BenchOptions, StoredResultsAndHelp)
{
    // One parse keeps both files in the order given, and --json and --plot both belong to the
    // comparison.
    benchcli::Parsed p = ParseOptions(split("--compare a.json b.json --json --plot r.png"), 2);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.options.mode, Mode::Compare);
    EXPECT_EQ(p.options.files, QStringList({"a.json", "b.json"}));
    EXPECT_TRUE(p.options.json);
    EXPECT_EQ(p.options.plot, "r.png");

    p = ParseOptions(split("--table a.json b.json c.json --json"), 2);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.options.mode, Mode::Table);
    EXPECT_EQ(p.options.files, QStringList({"a.json", "b.json", "c.json"}));
    EXPECT_TRUE(p.options.json);

    // --help is honoured even beside an option that would be refused on its own, as --runs 0 is in
    // the cases above.
    p = ParseOptions(split("--help --runs 0"), 2);
    EXPECT_TRUE(p.help);
}

// --help names every option the parser knows.
TEST(BenchOptions, HelpDocumentsEveryOption)
{
    // Only substrings are checked, so "--runs N" and "--runs auto" must each appear literally in
    // the text Usage returns.
    const QString usage = benchcli::Usage();
    for (const char *option : {"--warmup", "--runs N", "--runs auto", "--max-seconds", "--copies", "--frame",
                               "--sensor", "26mp", "61mp", "--json", "--verify", "--compare", "--plot", "--table",
                               "--window", "--copy-worker", "--processes", "order", "bootstrap"})
        EXPECT_TRUE(usage.contains(QLatin1String(option))) << option;
}

} // namespace
