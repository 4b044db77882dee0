// The command lines of intro-frames and intro-capture read in-process: the
// parsers of pass numbers, lengths of video and --space ranges, the clock
// shown in progress lines, and each tool's table of options read from argv
// to what it gives or the one line it refuses with.
#include "tool_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a parser made of a text: the value, or "refused".
struct parse_case {
    const char *text;
    // The parsed value written back as decimal text, so that one string comparison covers both a
    // wrong value and a wrong decision to accept or refuse.
    const char *made;
};

// The -1 is a marker: a parser that accepted the text without storing a result would give "-1",
// which no case expects.
std::string made_of_pass(const char *text) {
    long pass = -1;
    return parse_pass(text, &pass) ? std::to_string(pass) : "refused";
}

// The whole text has to be digits, with no sign, space, base prefix or exponent. The limit is
// tried on both sides, 100000000 and 100000001, and then with numbers too large for a 32-bit int
// and a 64-bit long, where a careless conversion could wrap round into the accepted range.
TEST(CommandLineParsers, PassNumbersAreDigitsFromOneToMostPasses) {
    const parse_case cases[] = {
        {"1", "1"},
        {"600", "600"},
        {"100000000", "100000000"}, // most_passes
        {"010", "10"},              // decimal, whatever the leading zero
        {"0", "refused"},
        {"100000001", "refused"},
        {"2147483648", "refused"},
        {"99999999999999999999", "refused"}, // beyond a long
        {"-5", "refused"},
        {"+5", "refused"},
        {" 5", "refused"},
        {"5 ", "refused"},
        {"0x10", "refused"},
        {"1e3", "refused"},
        {"5.", "refused"},
        {"x", "refused"},
        {"", "refused"},
    };
    for (const parse_case &c : cases)
        EXPECT_EQ(made_of_pass(c.text), c.made) << "'" << c.text << "'";
}

// Gives the length in passes, not seconds, so the cases check the rounding together with the
// reading of the text.
std::string made_of_duration(const char *text) {
    long passes = -1;
    return parse_duration(text, &passes) ? std::to_string(passes) : "refused";
}

// Units go from h to m to s, each at most once, and nothing may follow the seconds. The limits
// apply to the rounded count of passes: 0.008 s is 0.48 of a pass, rounds to 0 and is refused,
// while 1666666.66 s is 99999999.6 passes, rounds up to 100000000 and is still accepted. 1h1m1s is
// 3661 s, or 219660 passes.
TEST(CommandLineParsers, DurationsInEveryFormRoundToTheNearestPass) {
    // 60 passes a second; a unitless last number is seconds.
    const parse_case cases[] = {
        {"10s", "600"},
        {"1m30s", "5400"},
        {"1m30", "5400"},
        {"1h", "216000"},
        {"1h1m1s", "219660"},
        {"1h30", "217800"}, // 1 h 30 s, not 1 h 30 min
        {"1h2m", "223200"},
        {"2.5", "150"},
        {".5s", "30"},
        {"1.", "60"},
        {"1m0.5", "3630"},
        {"0.0125", "1"}, // 0.75 of a pass
        {"0.01", "1"},   // 0.6
        {"0.02", "1"},   // 1.2
        {"0.025", "2"},  // 1.5: half a pass rounds up
        {"0.03", "2"},   // 1.8
        {"462h", "99792000"},
        {"1666666.66", "100000000"},  // 99999999.6 passes: most_passes
        {"27777m46.66", "100000000"}, // the same length in minutes and seconds
        {"0", "refused"},
        {"0s", "refused"},
        {"0.008", "refused"}, // 0.48 of a pass rounds to none
        {"0.001", "refused"},
        {"1666666.7", "refused"}, // 100000002 passes
        {"500h", "refused"},
        {"99999999999999999999999h", "refused"},
        {"", "refused"},
        {"-5", "refused"},
        {"+5", "refused"},
        {"1s1m", "refused"},
        {"1m1m", "refused"},
        {"10s5", "refused"},
        {"1m30s20", "refused"},
        {"10x", "refused"},
        {"1H", "refused"},
        {"1.2.3", "refused"},
        {"1..5", "refused"},
        {".", "refused"},
        {"s", "refused"},
        {"1 s", "refused"},
        {" 1s", "refused"},
        {"1s ", "refused"},
        {"1e3", "refused"},
        {"0x10", "refused"},
        {"inf", "refused"},
        {"nan", "refused"},
    };
    for (const parse_case &c : cases)
        EXPECT_EQ(made_of_duration(c.text), c.made) << "'" << c.text << "'";
}

std::string made_of_range(const char *text) {
    // Both ends start at -1, so an end that the parser accepted but did not store shows up in the
    // text.
    space_range range = {-1, -1};
    return parse_space_range(text, &range) ? std::to_string(range.first) + " to " + std::to_string(range.last)
                                           : "refused";
}

// Each end keeps to the limits of a pass number, 1 to 100000000, and the first may equal the last,
// which makes a range of one pass. A sign or space at either end refuses the whole range.
TEST(CommandLineParsers, SpaceRangesRunFromAToBInclusive) {
    const parse_case cases[] = {
        {"1-2", "1 to 2"},     {"5-5", "5 to 5"},
        {"10-20", "10 to 20"}, {"1-100000000", "1 to 100000000"},
        {"6-5", "refused"}, // reversed
        {"5-", "refused"},  // open
        {"-5", "refused"},     {"-", "refused"},
        {"3", "refused"},      {"1-2-3", "refused"},
        {"0-5", "refused"},    {"1-100000001", "refused"},
        {"a-b", "refused"},    {"1-b", "refused"},
        {" 1-2", "refused"},   {"1 -2", "refused"},
        {"1- 2", "refused"},   {"+1-2", "refused"},
        {"1-+2", "refused"},   {"", "refused"},
    };
    for (const parse_case &c : cases)
        EXPECT_EQ(made_of_range(c.text), c.made) << "'" << c.text << "'";
}

// Fractions of a second are cut off, not rounded: 3599.9 stays at 59:59 instead of turning into
// 1:00:00. A negative time shows as zero, and hours run on past a day, so 360000 s is 100:00:00.
// Minutes are padded to two digits when hours stand before them.
TEST(CommandLineParsers, ClockTextShowsHoursFromAnHourOrWhenAsked) {
    const struct {
        double seconds;
        bool always_hours;
        const char *shown;
    } cases[] = {
        {0, false, "0:00"},       {59.9, false, "0:59"},    {61, false, "1:01"},          {3599.9, false, "59:59"},
        {3600, false, "1:00:00"}, {3661, false, "1:01:01"}, {360000, false, "100:00:00"}, {-5, false, "0:00"},
        {0, true, "0:00:00"},     {61, true, "0:01:01"},    {86399, true, "23:59:59"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clock_text(c.seconds, c.always_hours), c.shown) << c.seconds << (c.always_hours ? " always" : "");
}

// A command line and what reading it comes to: the options read, as the
// describe functions below write them, or the reason of the one line it is
// refused with.
struct command_case {
    // The words after the program's name, which argv_of puts in front.
    std::vector<const char *> args;
    bool refused;
    // For a refusal this is the bare reason; expect_readings adds the program's name before it and
    // the pointer to --help after it.
    std::string expect;
};

// Builds an argv like the one main receives, closing null pointer included. The entries point at
// the caller's characters and nothing is copied, so those must outlive the reading and must not be
// written to: the const_cast only satisfies the type, and the words are string literals. The null
// counts in size(), hence the size() - 1 passed as argc: for -o d 1 the vector holds 5 entries and
// argc is 4.
std::vector<char *> argv_of(const char *program, const std::vector<const char *> &args) {
    std::vector<char *> argv = {const_cast<char *>(program)};
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    return argv;
}

// The quotes keep an empty word visible in a failure message: -o with an empty value prints as
// '-o' '' '1'.
std::string args_text(const std::vector<const char *> &args) {
    std::string text;
    for (const char *a : args)
        text += std::string(text.empty() ? "" : " ") + "'" + a + "'";
    return text;
}

// Starts with a space because both describe functions append it to their own text. Ranges keep the
// order they were given in, joined by commas, as in space=2-3,10-20; with none, nothing follows
// the equals sign.
std::string describe_drawing(const drawing_options &d) {
    std::string text = " depth=" + std::to_string(d.depth) + " space=";
    for (size_t i = 0; i < d.space.size(); i++)
        text += (i ? "," : "") + std::to_string(d.space[i].first) + "-" + std::to_string(d.space[i].last);
    return text;
}

// The pass numbers are listed as stored, so a tool that sorted 3 1 2 would fail its case. quit=0
// stands for no --quit-at, which cannot be mistaken for a given one since 0 is refused as a pass
// number.
std::string describe(const frames_options &opt) {
    std::string text = "out=" + opt.out + " quit=" + std::to_string(opt.quit_at) + " frames=";
    for (size_t i = 0; i < opt.frames.size(); i++)
        text += (i ? "," : "") + std::to_string(opt.frames[i]);
    return text + describe_drawing(opt.drawing);
}

// The flags print as 0 or 1. --start-anyway adds a word only when set, so the other cases need not
// mention it.
std::string describe(const capture_options &opt) {
    return "out=" + opt.out + " mp4=" + std::to_string(opt.mp4) + " y=" + std::to_string(opt.overwrite) +
           " passes=" + std::to_string(opt.passes) + " quit=" + std::to_string(opt.quit_at) +
           describe_drawing(opt.drawing) + (opt.start_anyway ? " anyway" : "");
}

// Reads each case's command line as the tool does and checks what it came to.
template <typename options, typename reader>
void expect_readings(const char *program, reader read, const std::vector<command_case> &cases) {
    for (const command_case &c : cases) {
        SCOPED_TRACE(args_text(c.args));
        std::vector<char *> argv = argv_of(program, c.args);
        // A new object for each case, so no option carries over from the one before and the
        // expected text also checks the defaults, such as depth=32 where --depth is not given.
        options opt;
        const reading r = read(static_cast<int>(argv.size() - 1), argv.data(), &opt);
        if (c.refused) {
            EXPECT_EQ(r.outcome, reading_refused);
            // The whole line is compared, newline included. A missing value for -o must read
            // "intro-frames: -o takes the folder to write to; see intro-frames --help".
            EXPECT_EQ(r.text, std::string(program) + ": " + c.expect + "; see " + program + " --help\n");
        } else {
            // Printing the text shows the reason when a command line that should pass is refused.
            EXPECT_EQ(r.outcome, reading_go_on) << r.text;
            // The type of opt picks the describe overload, so another tool checked through this
            // template needs an overload of its own.
            EXPECT_EQ(describe(opt), c.expect);
        }
    }
}

// Ends the refusal of an unknown option. The names stand in the order of the help, with --help and
// --version last, and have to change together with the tool's options.
const char frames_options_list[] = "(the options are -o/--out, --quit-at, --depth, --space, -h/--help, --version)";

// An option that takes a value takes the next word whatever it looks like, so -o -x writes to a
// folder named -x, and a repeated -o replaces the earlier one. A value cannot be glued to a short
// option: -od is unknown. After -- a word such as -3 is judged as a pass number, before it as an
// option. An empty value is refused like a missing one. --quit-at alone is enough to render, and a
// pass equal to it is allowed but not a later one.
TEST(FramesCommandLine, ReadsEveryFormOrRefusesInOneLine) {
    // The message names the option without its value, so --bogus and --bogus=1 share this text.
    const std::string unknown = std::string("unknown option --bogus ") + frames_options_list;
    const std::vector<command_case> cases = {
        {{"-o", "d", "1"}, false, "out=d quit=0 frames=1 depth=32 space="},
        {{"--out", "d", "3", "1", "2"}, false, "out=d quit=0 frames=3,1,2 depth=32 space="},
        {{"--out=d", "1"}, false, "out=d quit=0 frames=1 depth=32 space="},
        {{"1", "--out", "d"}, false, "out=d quit=0 frames=1 depth=32 space="},
        {{"-o", "a", "-o", "b", "1"}, false, "out=b quit=0 frames=1 depth=32 space="},
        {{"-o", "-x", "1"}, false, "out=-x quit=0 frames=1 depth=32 space="},
        {{"-o", "--help", "1"}, false, "out=--help quit=0 frames=1 depth=32 space="},
        {{"-o", "d", "--quit-at", "600", "1", "300"}, false, "out=d quit=600 frames=1,300 depth=32 space="},
        {{"-o", "d", "--quit-at=5"}, false, "out=d quit=5 frames= depth=32 space="},
        {{"-o", "d", "--quit-at", "5", "5"}, false, "out=d quit=5 frames=5 depth=32 space="},
        {{"-o", "d", "--depth", "16", "--space", "2-3", "--space=10-20", "1"},
         false,
         "out=d quit=0 frames=1 depth=16 space=2-3,10-20"},
        {{"-o", "d", "1", "--depth=15"}, false, "out=d quit=0 frames=1 depth=15 space="},
        {{"-o", "d", "--", "1", "2"}, false, "out=d quit=0 frames=1,2 depth=32 space="},
        {{"-o", "d", "100000000"}, false, "out=d quit=0 frames=100000000 depth=32 space="},

        {{}, true, "give the folder to write to: -o DIR"},
        {{"1"}, true, "give the folder to write to: -o DIR"},
        {{"--out", "d"}, true, "nothing to render: give pass numbers, --quit-at Q or both"},
        {{"--out", "d", "0"}, true, "'0' is not a pass number: passes are whole numbers from 1 to 100000000"},
        {{"-o", "d", "x"}, true, "'x' is not a pass number: passes are whole numbers from 1 to 100000000"},
        {{"-o", "d", "--", "-3"}, true, "'-3' is not a pass number: passes are whole numbers from 1 to 100000000"},
        {{"-o", "d", "--", "1", "--"}, true, "'--' is not a pass number: passes are whole numbers from 1 to 100000000"},
        {{"-o", "d", "-3"}, true, std::string("unknown option -3 ") + frames_options_list},
        {{"--out=d", "--depth", "8", "1"}, true, "--depth takes 15, 16, 24 or 32, not '8'"},
        {{"--out", "d", "--depth", "032", "1"}, true, "--depth takes 15, 16, 24 or 32, not '032'"},
        {{"--out", "d", "1", "--depth"}, true, "--depth takes 15, 16, 24 or 32"},
        {{"--out", "d", "--depth=", "1"}, true, "--depth takes 15, 16, 24 or 32"},
        {{"--out", "d", "--space", "5", "1"}, true, "--space takes a range of passes A-B with 1 <= A <= B, not '5'"},
        {{"--out", "d", "--space=6-5", "1"}, true, "--space takes a range of passes A-B with 1 <= A <= B, not '6-5'"},
        {{"--out", "d", "--quit-at", "5", "6"}, true, "pass 6 comes after --quit-at 5, when the intro has ended"},
        {{"--out", "d", "--quit-at=0"}, true, "--quit-at takes a whole number from 1 to 100000000, not '0'"},
        {{"--out", "d", "--bogus", "1"}, true, unknown},
        {{"--out", "d", "--bogus=1", "1"}, true, unknown},
        {{"--bogus", "--help"}, true, unknown},
        {{"-od", "1"}, true, std::string("unknown option -od ") + frames_options_list},
        {{"1", "-o"}, true, "-o takes the folder to write to"},
        {{"-o", "", "1"}, true, "-o takes the folder to write to"},
        {{"--out=", "1"}, true, "--out takes the folder to write to"},
    };
    // The options type is named because it appears only inside the template's body and cannot be
    // deduced from the arguments.
    expect_readings<frames_options>("intro-frames", read_frames_options, cases);
}

// Apart from intro-frames' list because this tool has options of its own; it too must match the
// table word for word.
const char capture_options_list[] =
    "(the options are -o/--out, --duration, --passes, --quit-at, --depth, --space, -y, --start-anyway, -h/--help, "
    "--version)";

// Exactly one length may be given, and even the same option twice is refused. The output may come
// from -o or as a plain word, but two outputs are refused, unlike in intro-frames, where the last
// -o wins. The ending is read from the last part of the path and in either case: o.MP4 is an mp4,
// d.x/o has no ending, and .mkv alone is a name without one. An empty plain word counts as no
// output.
TEST(CaptureCommandLine, ReadsEveryFormOrRefusesInOneLine) {
    // A long option is named without its value, whereas -y=1 is reported whole, as the last case
    // shows.
    const std::string unknown = std::string("unknown option --bogus ") + capture_options_list;
    // Stands alone when the value is missing; a bad value is quoted after it, as in ", not '60s'".
    const char *passes_takes = "--passes takes a whole number from 1 to 100000000";
    // 462h is the last whole hour within the limit on passes: at 216000 passes an hour it makes
    // 99792000, and 463h would make 100008000. The limit itself is on passes, so the parser takes
    // lengths slightly above 462h as well.
    const std::string duration_takes =
        "--duration takes a length of video from 1/60 s up to 462h, such as 10s, 1m30s or 2.5 (seconds)";
    const std::vector<command_case> cases = {
        {{"--duration", "10s", "o.mkv"}, false, "out=o.mkv mp4=0 y=0 passes=600 quit=0 depth=32 space="},
        {{"--duration=1m30s", "o.mkv"}, false, "out=o.mkv mp4=0 y=0 passes=5400 quit=0 depth=32 space="},
        {{"--duration", "2.5", "o.mkv"}, false, "out=o.mkv mp4=0 y=0 passes=150 quit=0 depth=32 space="},
        {{"--duration", "1h", "o.mkv"}, false, "out=o.mkv mp4=0 y=0 passes=216000 quit=0 depth=32 space="},
        {{"--duration", ".5s", "o.mkv"}, false, "out=o.mkv mp4=0 y=0 passes=30 quit=0 depth=32 space="},
        {{"--duration", "1h1m1s", "o.mkv"}, false, "out=o.mkv mp4=0 y=0 passes=219660 quit=0 depth=32 space="},
        {{"--duration", "0.01", "o.mkv"}, false, "out=o.mkv mp4=0 y=0 passes=1 quit=0 depth=32 space="},
        {{"--duration", "1m0.5", "o.mkv"}, false, "out=o.mkv mp4=0 y=0 passes=3630 quit=0 depth=32 space="},
        {{"--duration", "462h", "o.mkv"}, false, "out=o.mkv mp4=0 y=0 passes=99792000 quit=0 depth=32 space="},
        {{"--passes=42", "-o", "o.MP4"}, false, "out=o.MP4 mp4=1 y=0 passes=42 quit=0 depth=32 space="},
        {{"--quit-at", "7", "o.mkv"}, false, "out=o.mkv mp4=0 y=0 passes=0 quit=7 depth=32 space="},
        {{"-y", "--passes", "3", "--out=o.mkv"}, false, "out=o.mkv mp4=0 y=1 passes=3 quit=0 depth=32 space="},
        {{"--start-anyway", "--passes", "3", "o.mkv"},
         false,
         "out=o.mkv mp4=0 y=0 passes=3 quit=0 depth=32 space= anyway"},
        {{"--passes", "3", "--depth", "24", "--space", "1-2", "--space", "3-9", "v.mp4"},
         false,
         "out=v.mp4 mp4=1 y=0 passes=3 quit=0 depth=24 space=1-2,3-9"},
        {{"--passes", "3", "--", "-o.mkv"}, false, "out=-o.mkv mp4=0 y=0 passes=3 quit=0 depth=32 space="},
        {{"--passes", "3", "", "o.mkv"}, false, "out=o.mkv mp4=0 y=0 passes=3 quit=0 depth=32 space="},
        {{"--passes", "3", "dir.mkv/o.Mkv"}, false, "out=dir.mkv/o.Mkv mp4=0 y=0 passes=3 quit=0 depth=32 space="},

        {{}, true, "give the length: --duration TIME, --passes N or --quit-at Q"},
        {{"o.mkv"}, true, "give the length: --duration TIME, --passes N or --quit-at Q"},
        {{"--passes", "10"}, true, "give the output file, OUT.mkv or OUT.mp4"},
        {{"--passes", "3", ""}, true, "give the output file, OUT.mkv or OUT.mp4"},
        {{"--passes", "10", "--quit-at", "5", "o.mkv"},
         true,
         "give only one of --duration TIME, --passes N or --quit-at Q"},
        {{"--duration", "10s", "--passes", "5", "o.mkv"},
         true,
         "give only one of --duration TIME, --passes N or --quit-at Q"},
        {{"--passes", "5", "--passes", "6", "o.mkv"},
         true,
         "give only one of --duration TIME, --passes N or --quit-at Q"},
        {{"--passes", "0", "o.mkv"}, true, std::string(passes_takes) + ", not '0'"},
        {{"--passes", "60s", "o.mkv"}, true, std::string(passes_takes) + ", not '60s'"},
        {{"--passes=-5", "o.mkv"}, true, std::string(passes_takes) + ", not '-5'"},
        {{"--passes", "2147483648", "o.mkv"}, true, std::string(passes_takes) + ", not '2147483648'"},
        {{"o.mkv", "--passes"}, true, passes_takes},
        {{"--quit-at", "x", "o.mkv"}, true, "--quit-at takes a whole number from 1 to 100000000, not 'x'"},
        {{"--duration", "0", "o.mkv"}, true, duration_takes + ", not '0'"},
        {{"--duration=-5", "o.mkv"}, true, duration_takes + ", not '-5'"},
        {{"--duration", "1s1m", "o.mkv"}, true, duration_takes + ", not '1s1m'"},
        {{"--duration", "10s5", "o.mkv"}, true, duration_takes + ", not '10s5'"},
        {{"--duration", "1m30s20", "o.mkv"}, true, duration_takes + ", not '1m30s20'"},
        {{"--duration", "10x", "o.mkv"}, true, duration_takes + ", not '10x'"},
        {{"--duration", "1.2.3", "o.mkv"}, true, duration_takes + ", not '1.2.3'"},
        {{"--duration", "0.001", "o.mkv"}, true, duration_takes + ", not '0.001'"},
        {{"--duration", "500h", "o.mkv"}, true, duration_takes + ", not '500h'"},
        {{"--duration=", "o.mkv"}, true, duration_takes},
        {{"--passes", "5", "d/o.avi"},
         true,
         "d/o.avi: the output must end in .mkv (lossless master) or .mp4 (upload copy); for AVI, capture d/o.mkv and "
         "convert it: ffmpeg -i d/o.mkv d/o.avi"},
        {{"--passes", "5", "d/o.webm"},
         true,
         "d/o.webm: the output must end in .mkv (lossless master) or .mp4 (upload copy); for WEBM, capture d/o.mkv "
         "and convert it: ffmpeg -i d/o.mkv d/o.webm"},
        {{"--passes", "5", "d/o"}, true, "d/o: the output must end in .mkv (lossless master) or .mp4 (upload copy)"},
        {{"--passes", "5", "d.x/o"},
         true,
         "d.x/o: the output must end in .mkv (lossless master) or .mp4 (upload copy)"},
        {{"--passes", "5", ".mkv"}, true, ".mkv: the output must end in .mkv (lossless master) or .mp4 (upload copy)"},
        {{"--passes", "5", "d/o.mkv", "d/o.mp4"}, true, "one output file only: got d/o.mkv and d/o.mp4"},
        {{"--passes", "5", "-o", "d/o.mkv", "d/o.mp4"}, true, "one output file only: got d/o.mkv and d/o.mp4"},
        {{"-o", "a.mkv", "--passes", "5", "-o", "b.mkv"}, true, "one output file only: got a.mkv and b.mkv"},
        {{"--passes", "5", "-o"}, true, "-o takes the output file, OUT.mkv or OUT.mp4"},
        {{"--passes", "5", "--out="}, true, "--out takes the output file, OUT.mkv or OUT.mp4"},
        {{"--passes", "5", "--depth", "8", "o.mkv"}, true, "--depth takes 15, 16, 24 or 32, not '8'"},
        {{"--passes", "5", "--space", "3", "o.mkv"},
         true,
         "--space takes a range of passes A-B with 1 <= A <= B, not '3'"},
        {{"--passes", "5", "--space=6-5", "o.mkv"},
         true,
         "--space takes a range of passes A-B with 1 <= A <= B, not '6-5'"},
        {{"--passes", "5", "--bogus", "o.mkv"}, true, unknown},
        {{"--passes", "5", "--bogus=1", "o.mkv"}, true, unknown},
        {{"--passes", "5", "-y=1", "o.mkv"}, true, std::string("unknown option -y=1 ") + capture_options_list},
    };
    expect_readings<capture_options>("intro-capture", read_capture_options, cases);
}

// The answer to a command line that asks for help or the version.
struct answer_case {
    std::vector<const char *> args;
    // The complete answer including its last newline, compared character by character.
    std::string text;
};

// Differs from expect_readings in what counts as success: the outcome must be reading_answered,
// and the text is the answer itself with no program name put in front.
template <typename options, typename reader>
void expect_answers(const char *program, reader read, const std::vector<answer_case> &cases) {
    for (const answer_case &c : cases) {
        SCOPED_TRACE(args_text(c.args));
        std::vector<char *> argv = argv_of(program, c.args);
        // Needed for the call, but not checked afterwards: a command line that is answered leaves
        // nothing to run.
        options opt;
        const reading r = read(static_cast<int>(argv.size() - 1), argv.data(), &opt);
        EXPECT_EQ(r.outcome, reading_answered);
        EXPECT_EQ(r.text, c.text);
    }
}

// The numbers in the help come from what the intro does: the exit
// transition's 61 passes, 60 passes a second, the 640x480 window and the
// upload copy's 4x4 blocks.
const char frames_help[] =
    "usage: intro-frames [OPTIONS] -o DIR N...\n"
    "Runs passes 1, 2, ... of the intro without a display, exactly as it draws them, and after\n"
    "pass N writes DIR/frame-N.bmp (640x480, 24 bits).\n"
    "\n"
    "  -o, --out DIR     the folder to write to, made if missing\n"
    "  --quit-at Q       after pass Q run the exit transition, writing DIR/outro-K.bmp for each\n"
    "                    of its 61 passes\n"
    "  --depth D         colour depth to draw at: 15, 16, 24 or 32 (default 32)\n"
    "  --space A-B       Space held during passes A to B inclusive (may repeat)\n"
    "  -h, --help        this text\n"
    "  --version         the intro's version\n"
    "Options take their value as the next word or after '=' (--out=DIR).\n"
    "\n"
    "example: intro-frames -o frames 1 300 --quit-at 600\n";

// Written out in full instead of being built from the tool's table, so a changed option, column or
// number fails here and has to be changed in both places on purpose. The 2560x1920 of the upload
// copy is 640x480 times 4.
const char capture_help[] =
    "usage: intro-capture [OPTIONS] (--duration TIME | --passes N | --quit-at Q) OUT.mkv|OUT.mp4\n"
    "Renders the intro with its music into a video file at 60 frames a second, without a\n"
    "display and faster than real time. Needs ffmpeg.\n"
    "\n"
    "  OUT.mkv           lossless master: 640x480 Ut Video and FLAC in Matroska\n"
    "  OUT.mp4           upload copy: 2560x1920 (4x, sharp pixels) H.264 and AAC\n"
    "  -o, --out OUT     the output file, instead of the last word\n"
    "  --duration TIME   this much video: 10s, 1m30s, 1h, or 2.5 (seconds)\n"
    "  --passes N        passes 1 to N (60 a second)\n"
    "  --quit-at Q       passes 1 to Q, then the 61 passes of the exit transition\n"
    "  --depth D         colour depth to draw at: 15, 16, 24 or 32 (default 32)\n"
    "  --space A-B       Space held during passes A to B inclusive (may repeat)\n"
    "  -y                overwrite OUT if it exists\n"
    "  --start-anyway    start even if OUT is estimated not to fit in its file system's free space\n"
    "                    (it still stops before the file system is full)\n"
    "  -h, --help        this text\n"
    "  --version         the intro's version\n"
    "Options take their value as the next word or after '=' (--duration=10s).\n"
    "\n"
    "Ctrl+C (or SIGTERM) ends the capture where it is and finishes a playable file; a second\n"
    "one abandons it. For other formats convert the master, e.g. ffmpeg -i OUT.mkv OUT.webm\n"
    "\n"
    "example: intro-capture --duration 20s intro.mp4\n";

// Words are read from left to right and the first request settles the answer: --version before -h
// gives the version, and --help before --bogus is answered although --bogus before --help is
// refused. The missing folder and pass numbers do not matter once help is asked for. --help=x is
// answered too, while other long flags refuse a value.
TEST(FramesCommandLine, AnswersHelpAndVersionWhereverAsked) {
    // Built from PROJECT_VERSION so that a new version number needs no edit here.
    const std::string version = std::string("intro-frames ") + PROJECT_VERSION + "\n";
    expect_answers<frames_options>("intro-frames", read_frames_options,
                                   {
                                       {{"--help"}, frames_help},
                                       {{"-h"}, frames_help},
                                       {{"1", "--help"}, frames_help},
                                       {{"--help=x"}, frames_help},
                                       {{"--depth", "16", "--help"}, frames_help},
                                       {{"--help", "--bogus"}, frames_help},
                                       {{"--version"}, version},
                                       {{"-o", "d", "--version", "-h"}, version},
                                   });
}

// A wrong ending or a second output file is not refused where it stands, so a request that comes
// after it is still answered: x.avi --help prints the help, and a.mkv b.mkv --version the version.
TEST(CaptureCommandLine, AnswersHelpAndVersionWhereverAsked) {
    const std::string version = std::string("intro-capture ") + PROJECT_VERSION + "\n";
    expect_answers<capture_options>("intro-capture", read_capture_options,
                                    {
                                        {{"--help"}, capture_help},
                                        {{"-h"}, capture_help},
                                        {{"x.avi", "--help"}, capture_help},
                                        {{"--version"}, version},
                                        {{"--passes", "1", "a.mkv", "b.mkv", "--version"}, version},
                                    });
}

// A table of a tool's own, with the readers neither tool's table has in
// the form shown here.
TEST(CommandLineTable, LongFlagsTakeNoValueAndEveryGivingIsCounted) {
    // The table below holds the addresses of loud and words, and the readers store through them,
    // so both must live as long as the table is used.
    bool loud = false;
    std::vector<std::string> words;
    // Each row gives the short name, the long name, the name of the value, the help, the reader
    // and where it stores. A null short name makes an option long only, and a null value name goes
    // with a flag. A newline in the help starts a second line under the first.
    tool_command tool = {"t",
                         "usage: t\n",
                         "",
                         {
                             {nullptr, "--loud", nullptr, "louder", read_flag, &loud},
                             {"-w", "--word", "W", "a word\nmay repeat", read_texts, &words},
                         }};
    std::vector<std::string> operands;
    // Clears what the table points at and the operands, so each result comes from its own words
    // alone. The counts of options given are left as they are on purpose, because the last reading
    // checks that read_command_line starts them again itself.
    const auto read = [&](std::vector<const char *> args) {
        loud = false;
        words.clear();
        operands.clear();
        std::vector<char *> argv = argv_of("t", args);
        return read_command_line(tool, static_cast<int>(argv.size() - 1), argv.data(), &operands);
    };
    reading r = read({"--loud=1"});
    EXPECT_EQ(r.outcome, reading_refused);
    EXPECT_EQ(r.text, "t: --loud takes no value; see t --help\n");

    // The first -- ends the options and is dropped; the second is then an ordinary word and stays
    // among the operands. Of the two words only -w x was read as an option, so y does not reach
    // words.
    r = read({"a", "-w", "x", "--", "--loud", "--word=y", "--"});
    EXPECT_EQ(r.outcome, reading_go_on);
    EXPECT_FALSE(loud) << "after --, words are operands";
    EXPECT_EQ(words, std::vector<std::string>({"x"}));
    EXPECT_EQ(operands, std::vector<std::string>({"a", "--loud", "--word=y", "--"}));

    // Gives --word once by its short name with the value as the next word and once by its long
    // name with an equals sign; both add to the same list in order.
    r = read({"--loud", "-w", "x", "--loud", "--word=y", "-"});
    EXPECT_EQ(r.outcome, reading_go_on);
    EXPECT_TRUE(loud);
    EXPECT_EQ(words, std::vector<std::string>({"x", "y"}));
    EXPECT_EQ(operands, std::vector<std::string>({"-"})) << "a lone dash is an operand";
    EXPECT_EQ(times_given(tool, "--loud"), 2);
    // Either name finds the same row, so one -w and one --word= count as 2 under both.
    EXPECT_EQ(times_given(tool, "-w"), 2);
    EXPECT_EQ(times_given(tool, "--word"), 2);

    r = read({"-w", "x"});
    EXPECT_EQ(times_given(tool, "--loud"), 0) << "counts start again with each reading";
    // Descriptions start at column 20, counted from 0, and a continued line is indented to the
    // same column: "  -w, --word W" is 14 characters and gets 6 spaces.
    EXPECT_EQ(help_text(tool), "usage: t\n"
                               "  --loud            louder\n"
                               "  -w, --word W      a word\n"
                               "                    may repeat\n");
}

} // namespace
