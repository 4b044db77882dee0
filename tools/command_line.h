// What the command lines of the tools that render the intro share: options
// written "--name value", "--name=value" or "-x value", "--" before operands
// that start with a dash, --help and --version, one-line refusals, and the
// drawing options (--depth, --space).
#pragma once

#include "headless_intro.h"

#include <string>

// The largest pass number the tools take.
const long most_passes = 100000000;

// Starts reading argv. usage is the --help text; options the list of the
// program's options, named when an unknown one is given.
void begin_arguments(const char *program, const char *usage, const char *options, int argc, char **argv);

// The next word of the command line into *word; false at the end. *is_option
// tells an option (its name only; a value after '=' is held for
// option_value) from an operand.
bool next_argument(std::string *word, bool *is_option);

// The value of the option just read: the part after '=' or the next word;
// null when there is none.
const char *option_value();

// Answers -h, --help and --version (and exits), takes --depth and --space
// into *drawing; false for any other option.
bool take_common_option(const std::string &option, drawing_options *drawing);

// Says why the command line is refused, in one line ending in "see --help",
// and exits with status 2.
[[noreturn]] void refuse(const std::string &why);

// Refuses the option just read as unknown, naming the program's options.
[[noreturn]] void refuse_unknown(const std::string &option);

// A pass number: a whole number from 1 to most_passes.
bool parse_pass(const char *text, long *pass);

// The value of the option just read as a pass number; anything else is
// refused, saying what is allowed.
long pass_value(const std::string &option);

// A length of video as a number of 60 Hz passes: "10s", "1m30s", "1h",
// "2.5" (seconds), rounded to the nearest pass; false unless it comes to
// 1 to most_passes passes.
bool parse_duration(const char *text, long *passes);

// Warns once for each --space range that reaches past the last pass drawn.
void warn_space_outside(const drawing_options &drawing, long last);

// "M:SS" (or "H:MM:SS" from an hour) for a number of seconds.
std::string clock_text(double seconds, bool always_hours);
