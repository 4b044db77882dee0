// The tools' shared command-line reading: options, help, version, refusals.
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static const char *program_name = "";
static const char *usage_text = "";
static const char *option_list = "";
static std::vector<std::string> words;
static size_t next_word = 0;
static bool operands_only = false;
static std::string attached;
static bool has_attached = false;
static bool value_given = false;

void begin_arguments(const char *program, const char *usage, const char *options, int argc, char **argv) {
    program_name = program;
    usage_text = usage;
    option_list = options;
    words.assign(argv + 1, argv + argc);
    next_word = 0;
    operands_only = false;
}

bool next_argument(std::string *word, bool *is_option) {
    if (has_attached && !value_given)
        refuse(words[next_word - 1].substr(0, words[next_word - 1].find('=')) + " takes no value");
    has_attached = value_given = false;
    if (next_word >= words.size())
        return false;
    *word = words[next_word++];
    if (!operands_only && *word == "--") {
        operands_only = true;
        return next_argument(word, is_option);
    }
    *is_option = !operands_only && word->size() > 1 && (*word)[0] == '-';
    const size_t equals = word->find('=');
    if (*is_option && word->compare(0, 2, "--") == 0 && equals != std::string::npos) {
        attached = word->substr(equals + 1);
        has_attached = true;
        word->resize(equals);
    }
    return true;
}

const char *option_value() {
    value_given = true;
    if (has_attached)
        return attached.c_str();
    if (next_word >= words.size())
        return nullptr;
    return words[next_word++].c_str();
}

[[noreturn]] void refuse(const std::string &why) {
    std::fprintf(stderr, "%s: %s; see %s --help\n", program_name, why.c_str(), program_name);
    std::exit(2);
}

[[noreturn]] void refuse_unknown(const std::string &option) {
    refuse("unknown option " + option + " (the options are " + option_list + ")");
}

// Refuses the value of an option, saying what it takes.
[[noreturn]] static void refuse_value(const std::string &option, const char *value, const std::string &takes) {
    refuse(option + " takes " + takes + (value ? std::string(", not '") + value + "'" : std::string()));
}

bool parse_pass(const char *text, long *pass) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Digits only: no sign, spaces or base prefixes.
    if (errno || end == text || *end || text[0] < '0' || text[0] > '9' || value < 1 || value > most_passes)
        return false;
    *pass = value;
    return true;
}

long pass_value(const std::string &option) {
    const char *value = option_value();
    long pass = 0;
    if (!value || !parse_pass(value, &pass))
        refuse_value(option, value, "a whole number from 1 to " + std::to_string(most_passes));
    return pass;
}

bool parse_duration(const char *text, long *passes) {
    // Numbers each followed by h, m or s in that order; the last may go
    // without a unit, as seconds.
    const char *units = "hms";
    size_t unit_at = 0;
    double seconds = 0;
    const char *p = text;
    if (!*p)
        return false;
    while (*p) {
        const char *start = p;
        while (*p >= '0' && *p <= '9')
            p++;
        if (*p == '.') {
            p++;
            while (*p >= '0' && *p <= '9')
                p++;
        }
        if (p == start || (p == start + 1 && *start == '.'))
            return false;
        const double number = std::strtod(std::string(start, p).c_str(), nullptr);
        const char *unit = *p ? std::strchr(units + unit_at, *p) : units + 2;
        if (!unit || (!*p && unit_at > 2))
            return false;
        unit_at = static_cast<size_t>(unit - units) + 1;
        seconds += number * (*unit == 'h' ? 3600 : *unit == 'm' ? 60 : 1);
        if (*p)
            p++;
    }
    const double rounded = std::round(seconds * 60);
    if (rounded < 1 || rounded > most_passes)
        return false;
    *passes = static_cast<long>(rounded);
    return true;
}

static bool parse_range(const char *text, space_range *range) {
    const char *dash = std::strchr(text, '-');
    if (!dash)
        return false;
    const std::string first(text, dash);
    return parse_pass(first.c_str(), &range->first) && parse_pass(dash + 1, &range->last) &&
           range->first <= range->last;
}

bool take_common_option(const std::string &option, drawing_options *drawing) {
    if (option == "-h" || option == "--help") {
        std::fputs(usage_text, stdout);
        std::exit(0);
    }
    if (option == "--version") {
        std::printf("%s %s\n", program_name, INTRO_VERSION);
        std::exit(0);
    }
    if (option == "--depth") {
        const char *value = option_value();
        const std::string d = value ? value : "";
        if (d != "15" && d != "16" && d != "24" && d != "32")
            refuse_value(option, value, "15, 16, 24 or 32");
        drawing->depth = std::atoi(d.c_str());
        return true;
    }
    if (option == "--space") {
        const char *value = option_value();
        space_range range;
        if (!value || !parse_range(value, &range))
            refuse_value(option, value, "a range of passes A-B with 1 <= A <= B");
        drawing->space.push_back(range);
        return true;
    }
    return false;
}

void warn_space_outside(const drawing_options &drawing, long last) {
    for (const space_range &range : drawing.space) {
        if (range.last > last)
            std::fprintf(stderr, "%s: warning: --space %ld-%ld reaches past pass %ld, the last one drawn\n",
                         program_name, range.first, range.last, last);
    }
}

std::string clock_text(double seconds, bool always_hours) {
    const long whole = static_cast<long>(std::max(0.0, seconds));
    char text[32];
    if (always_hours || whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}
