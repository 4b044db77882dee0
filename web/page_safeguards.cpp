// What the intro's main loop asks of the process's safeguards, for the page
// and the run that trains its profile: neither has stop signals or a library
// input thread that sound work could hold up.
#include "safeguards.h"

volatile std::sig_atomic_t stop_signal = 0;

void handle_input_if_stalled() {}
