// The tools' shared command-line reading: options read by each tool's
// table, help, version, refusals.
#include "command_line.h"

#include "intro.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The colour depths the intro draws at.
static const int depths[] = {15, 16, 24, 32};

// Where an option's help starts on its line of --help's list.
static const size_t help_column = 20;

// "15, 16, 24 or 32"
static std::string depth_list() {
    std::string list;
    const size_t n = sizeof depths / sizeof depths[0];
    for (size_t i = 0; i < n; i++)
        list += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::to_string(depths[i]);
    return list;
}

// The values follow option_spec's field order; takes and given keep their defaults. The target
// points into *drawing, which must outlive the reading, while the default in the help comes from a
// fresh drawing_options.
option_spec depth_option(drawing_options *drawing) {
    return {nullptr,
            "--depth",
            "D",
            "colour depth to draw at: " + depth_list() + " (default " + std::to_string(drawing_options().depth) + ")",
            read_depth,
            &drawing->depth};
}

option_spec space_option(drawing_options *drawing) {
    const char *help = "Space held during passes A to B inclusive (may repeat)";
    return {nullptr, "--space", "A-B", help, read_space, &drawing->space};
}

// No target is needed: read_command_line answers this option itself and never hands it to
// take_value.
option_spec help_option() { return {"-h", "--help", nullptr, "this text", read_help, nullptr}; }

option_spec version_option() { return {nullptr, "--version", nullptr, "the intro's version", read_version, nullptr}; }

option_spec out_option(const char *value_name, const char *help, const char *takes, option_reader reader,
                       void *target) {
    return {"-o", "--out", value_name, help, reader, target, takes};
}

// What the option's value must be, as a refusal says it.
static std::string what_it_takes(const option_spec &option) {
    switch (option.reader) {
    case read_pass:
        return "a whole number from 1 to " + std::to_string(most_passes);
    case read_duration:
        // Whole-number division rounds down, so the hours named here never exceed what
        // parse_duration takes.
        return "a length of video from 1/" + std::to_string(pass_rate) + " s up to " +
               std::to_string(most_passes / (pass_rate * 3600L)) + "h, such as 10s, 1m30s or 2.5 (seconds)";
    case read_depth:
        return depth_list();
    case read_space:
        return "a range of passes A-B with 1 <= A <= B";
    default:
        return option.takes ? option.takes : "a value";
    }
}

// Puts value into the option's target; false when the option does not
// take it.
static bool take_value(const option_spec &option, const char *value) {
    // Nothing checks these casts: each target must have the type that option_reader gives for its
    // reader.
    switch (option.reader) {
    case read_pass:
        return parse_pass(value, static_cast<long *>(option.target));
    case read_duration:
        return parse_duration(value, static_cast<long *>(option.target));
    case read_depth:
        // Compared as text, so only the exact spelling passes: "16" is taken, "016" and "+16" are
        // not.
        for (int depth : depths) {
            if (std::to_string(depth) == value) {
                *static_cast<int *>(option.target) = depth;
                return true;
            }
        }
        return false;
    case read_space: {
        // Read into a local first, so a refused range adds nothing to the list.
        space_range range;
        if (!parse_space_range(value, &range))
            return false;
        static_cast<std::vector<space_range> *>(option.target)->push_back(range);
        return true;
    }
    case read_text:
        if (!*value)
            return false;
        *static_cast<std::string *>(option.target) = value;
        return true;
    case read_texts:
        if (!*value)
            return false;
        static_cast<std::vector<std::string> *>(option.target)->push_back(value);
        return true;
    default:
        return false;
    }
}

// An option's names as the list for an unknown option gives them: "-o/--out".
static std::string names_of(const option_spec &option) {
    if (option.short_name && option.long_name)
        return std::string(option.short_name) + "/" + option.long_name;
    return option.short_name ? option.short_name : option.long_name;
}

// Either name may be null, and a std::string must not be compared with a null pointer.
static bool named(const option_spec &option, const std::string &name) {
    return (option.short_name && name == option.short_name) || (option.long_name && name == option.long_name);
}

// The pointer goes into tool.options, so it holds only while that vector is not resized.
static option_spec *find_option(tool_command &tool, const std::string &name) {
    for (option_spec &option : tool.options) {
        if (named(option, name))
            return &option;
    }
    return nullptr;
}

// Either name finds the same count, so "-o" and "--out" are interchangeable here. A name not in
// the table gives 0.
int times_given(const tool_command &tool, const char *name) {
    for (const option_spec &option : tool.options) {
        if (named(option, name))
            return option.given;
    }
    return 0;
}

reading refusal(const tool_command &tool, const std::string &why) {
    return {reading_refused, std::string(tool.program) + ": " + why + "; see " + tool.program + " --help\n"};
}

static reading refuse_unknown(const tool_command &tool, const std::string &name) {
    std::string list;
    for (const option_spec &option : tool.options)
        list += (list.empty() ? "" : ", ") + names_of(option);
    return refusal(tool, "unknown option " + name + " (the options are " + list + ")");
}

reading read_command_line(tool_command &tool, int argc, char **argv, std::vector<std::string> *operands) {
    // Only the counts start afresh. Targets keep what they hold, so an option that is not given
    // leaves its default, and the list targets grow from their present contents.
    for (option_spec &option : tool.options)
        option.given = 0;
    bool operands_only = false;
    for (int at = 1; at < argc; at++) {
        std::string word = argv[at];
        // A lone "-" and an empty word are operands, not options. This test comes before the one
        // for "--", so a second "--" is an operand too.
        if (operands_only || word.size() < 2 || word[0] != '-') {
            operands->push_back(word);
            continue;
        }
        if (word == "--") {
            operands_only = true;
            continue;
        }
        const char *attached = nullptr;
        const size_t equals = word.find('=');
        // Only long names split, at the first '=': "--out=a=b" gives the value "a=b", while "-o=x"
        // is looked up whole and refused. attached points into argv, so shortening word does not
        // touch it.
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            attached = argv[at] + equals + 1;
            word.resize(equals);
        }
        option_spec *option = find_option(tool, word);
        if (!option)
            return refuse_unknown(tool, word);
        option->given++;
        // Help and version answer at once: later words are not read, but an error earlier on the
        // line has already been refused.
        if (option->reader == read_help)
            return {reading_answered, help_text(tool)};
        if (option->reader == read_version)
            return {reading_answered, std::string(tool.program) + " " + INTRO_VERSION + "\n"};
        if (option->reader == read_flag) {
            if (attached)
                return refusal(tool, word + " takes no value");
            *static_cast<bool *>(option->target) = true;
            continue;
        }
        // The next word is taken even when it starts with a dash, so "-o --help" gives the value
        // "--help". An attached empty value, as in "--out=", is not null and does not fall through
        // to the next word.
        const char *value = attached ? attached : at + 1 < argc ? argv[++at] : nullptr;
        // For "--depth 12" the reason reads "--depth takes 15, 16, 24 or 32, not '12'". An absent
        // or empty value leaves out the "not" part.
        if (!value || !take_value(*option, value))
            return refusal(tool, word + " takes " + what_it_takes(*option) +
                                     (value && *value ? std::string(", not '") + value + "'" : ""));
    }
    return {reading_go_on, ""};
}

std::string help_text(const tool_command &tool) {
    std::string text = tool.usage;
    for (const option_spec &option : tool.options) {
        std::string line = "  ";
        if (option.short_name)
            line += option.short_name + std::string(option.long_name ? ", " : "");
        if (option.long_name)
            line += option.long_name;
        if (option.value_name)
            line += std::string(" ") + option.value_name;
        // "  -h, --help" is 12 characters and is padded to 20. Names too long for the column still
        // get one space before their help.
        line.resize(std::max(line.size() + 1, help_column), ' ');
        for (char c : option.help)
            line += c == '\n' ? "\n" + std::string(help_column, ' ') : std::string(1, c);
        text += line + "\n";
    }
    return text + tool.notes;
}

// Any outcome but an answer counts as a refusal here, so callers handle reading_go_on before
// calling.
int say_reading(const reading &r) {
    const bool answered = r.outcome == reading_answered;
    std::fputs(r.text.c_str(), answered ? stdout : stderr);
    return answered ? 0 : 2;
}

bool parse_pass(const char *text, long *pass) {
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Digits only: no sign, spaces or base prefixes.
    if (errno || end == text || *end || text[0] < '0' || text[0] > '9' || value < 1 || value > most_passes)
        return false;
    *pass = value;
    return true;
}

bool parse_seconds(const char *text, double *length) {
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
        // At least one digit is needed: "5." and ".5" pass, "." and "-5" do not.
        if (p == start || (p == start + 1 && *start == '.'))
            return false;
        const double number = std::strtod(std::string(start, p).c_str(), nullptr);
        // The search starts after the last unit used, so units can neither repeat nor go
        // backwards. In "1m30s", m gives 60 and moves the search on to s, which adds 30: 90
        // seconds.
        const char *unit = *p ? std::strchr(units + unit_at, *p) : units + 2;
        // A bare last number counts as seconds only if s is still unused: "1h5" is 3605, "10s5" is
        // refused.
        if (!unit || (!*p && unit_at > 2))
            return false;
        unit_at = static_cast<size_t>(unit - units) + 1;
        seconds += number * (*unit == 'h' ? 3600 : *unit == 'm' ? 60 : 1);
        // At the end of the text there is no unit to step over, and a step would pass the
        // terminator.
        if (*p)
            p++;
    }
    *length = seconds;
    return true;
}

bool parse_duration(const char *text, long *passes) {
    double seconds = 0;
    if (!parse_seconds(text, &seconds))
        return false;
    // The limits are checked while the value is still a double, since converting one too large for
    // a long is undefined.
    const double rounded = std::round(seconds * pass_rate);
    if (rounded < 1 || rounded > most_passes)
        return false;
    *passes = static_cast<long>(rounded);
    return true;
}

bool parse_space_range(const char *text, space_range *range) {
    const char *dash = std::strchr(text, '-');
    if (!dash)
        return false;
    // parse_pass reads to the end of its text, so the part before the dash needs a copy of its
    // own. It takes no dashes, so "1-2-3" fails on "2-3"; "5-5" is a range of one pass.
    const std::string first(text, dash);
    space_range read;
    if (!parse_pass(first.c_str(), &read.first) || !parse_pass(dash + 1, &read.last) || read.first > read.last)
        return false;
    *range = read;
    return true;
}

void warn_space_outside(const char *program, const drawing_options &drawing, long last) {
    // Only a warning: with 600 as the last pass, 50-900 still holds Space from 50 to 600.
    for (const space_range &range : drawing.space) {
        if (range.last > last)
            std::fprintf(stderr, "%s: warning: --space %ld-%ld reaches past pass %ld, the last one drawn\n", program,
                         range.first, range.last, last);
    }
}

std::string clock_text(double seconds, bool always_hours) {
    // Fractions are dropped and negative times count as 0: 3725.9 becomes 3725, shown as
    // "1:02:05".
    const long whole = static_cast<long>(std::max(0.0, seconds));
    char text[32];
    if (always_hours || whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}
