// intro-frames' command line: its table of options and what it asks of
// the operands and of the options together.
#include "intro.h"
#include "tool_options.h"

// Fills a frames_options from argv, or returns a reading that ends the run. The table stores the
// folder, the quit pass and the drawing options straight into opt, while the words left over are
// collected apart and parsed here as pass numbers. The checks on the options together come last,
// once the list of passes is complete. In an accepted result the folder is named, there is
// something to render, and no pass lies after quit_at.
reading read_frames_options(int argc, char **argv, frames_options *opt) {
    tool_command tool = {"intro-frames",
                         "usage: intro-frames [OPTIONS] -o DIR N...\n"
                         "Runs passes 1, 2, ... of the intro without a display, exactly as it draws them, and after\n"
                         "pass N writes DIR/frame-N.bmp (" +
                             std::to_string(window_w) + "x" + std::to_string(window_h) + ", 24 bits).\n\n",
                         "Options take their value as the next word or after '=' (--out=DIR).\n"
                         "\n"
                         "example: intro-frames -o frames 1 300 --quit-at 600\n",
                         {
                             out_option("DIR", "the folder to write to, made if missing", "the folder to write to",
                                        read_text, &opt->out),
                             {nullptr, "--quit-at", "Q",
                              "after pass Q run the exit transition, writing DIR/outro-K.bmp for each\nof its " +
                                  std::to_string(outro_length) + " passes",
                              read_pass, &opt->quit_at},
                             depth_option(&opt->drawing),
                             space_option(&opt->drawing),
                             help_option(),
                             version_option(),
                         }};
    std::vector<std::string> operands;
    const reading read = read_command_line(tool, argc, argv, &operands);
    if (read.outcome != reading_go_on)
        return read;
    for (const std::string &word : operands) {
        long pass = 0;
        // The first bad word ends the reading, so a later one goes unmentioned.
        if (!parse_pass(word.c_str(), &pass))
            return refusal(tool, "'" + word + "' is not a pass number: passes are whole numbers from 1 to " +
                                     std::to_string(most_passes));
        // Order and duplicates are kept; the renderer copes with both.
        opt->frames.push_back(pass);
    }
    if (opt->out.empty())
        return refusal(tool, "give the folder to write to: -o DIR");
    // Passes count from 1, which leaves 0 in quit_at free to mean that the option was not given.
    if (opt->frames.empty() && !opt->quit_at)
        return refusal(tool, "nothing to render: give pass numbers, --quit-at Q or both");
    for (long pass : opt->frames) {
        // Pass Q itself is still drawn by the main loop: with --quit-at 600, pass 600 is accepted
        // and 601 refused.
        if (opt->quit_at && pass > opt->quit_at)
            return refusal(tool, "pass " + std::to_string(pass) + " comes after --quit-at " +
                                     std::to_string(opt->quit_at) + ", when the intro has ended");
    }
    return read;
}
