// What the command lines of the tools that render the intro share: each
// tool's options as one table, from which the reading, the option list of
// --help and the list named for an unknown option all come; options written
// "--name value", "--name=value" or "-x value", "--" before operands that
// start with a dash, one-line refusals, and the options both tools take.
#pragma once

#include "headless_intro.h"

#include <string>
#include <vector>

// The largest pass number the tools take.
const long most_passes = 100000000;

// How an option's value is read and what its target is.
enum option_reader {
    read_flag,     // no value; target: bool, set
    read_help,     // no value; reading stops and --help's text is the answer
    read_version,  // no value; reading stops and the version is the answer
    read_pass,     // target: long, a pass number
    read_duration, // target: long, a length of video as a number of passes
    read_depth,    // target: int, a colour depth the intro draws at
    read_space,    // target: std::vector<space_range>, one range more
    read_text,     // target: std::string, not empty; the last one given counts
    read_texts,    // target: std::vector<std::string>, one text (not empty) more
};

// One option of a tool. help is its text in --help's list; a '\n' in it
// starts a line under the first. takes says what a text value must be
// when one is refused; the other readers say it themselves. given counts
// the times the command line gave the option.
struct option_spec {
    const char *short_name; // "-o", or null
    const char *long_name;  // "--out", or null
    const char *value_name; // "DIR" as --help shows it; null for no value
    std::string help;
    option_reader reader;
    void *target;
    const char *takes = nullptr;
    int given = 0;
};

// A tool's command line: its name, the text --help shows before the
// option list and after it, and its options.
struct tool_command {
    const char *program;
    std::string usage;
    std::string notes;
    std::vector<option_spec> options;
};

// The options both tools take, defined once.
option_spec depth_option(drawing_options *drawing);
option_spec space_option(drawing_options *drawing);
option_spec help_option();
option_spec version_option();
// -o/--out, whose value is what the tool writes to: value_name and help
// as --help shows them, takes as a refusal says it.
option_spec out_option(const char *value_name, const char *help, const char *takes, option_reader reader, void *target);

// What reading a command line came to: go on with the options read; or
// answer (--help, --version) with text on the standard output and status
// 0; or refuse with text, one line ending in "see PROGRAM --help", on the
// standard error and status 2.
enum reading_outcome { reading_go_on, reading_answered, reading_refused };
struct reading {
    reading_outcome outcome;
    std::string text;
};

// Reads argv into the targets of the tool's options and the operands, in
// order, into *operands.
reading read_command_line(tool_command &tool, int argc, char **argv, std::vector<std::string> *operands);

// How many times the command line read last gave the option of that name.
int times_given(const tool_command &tool, const char *name);

// The refusal of the tool's command line for why.
reading refusal(const tool_command &tool, const std::string &why);

// --help's text: the usage, the option list, the notes.
std::string help_text(const tool_command &tool);

// Prints the answer or the refusal; the status the program ends with.
int say_reading(const reading &r);

// A pass number: a whole number from 1 to most_passes.
bool parse_pass(const char *text, long *pass);

// A length of time in seconds, written as a length of video is: "10s",
// "1m30s", "1h", "2.5" (seconds); false unless it has that form.
bool parse_seconds(const char *text, double *seconds);

// A length of video as a number of passes: "10s", "1m30s", "1h", "2.5"
// (seconds), rounded to the nearest pass; false unless it comes to 1 to
// most_passes passes.
bool parse_duration(const char *text, long *passes);

// A range of passes "A-B" with 1 <= A <= B <= most_passes.
bool parse_space_range(const char *text, space_range *range);

// Warns once for each --space range that reaches past the last pass drawn.
void warn_space_outside(const char *program, const drawing_options &drawing, long last);

// "M:SS" (or "H:MM:SS" from an hour) for a number of seconds.
std::string clock_text(double seconds, bool always_hours);
