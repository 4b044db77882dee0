// Time of one pass of each effect layer, of a whole pass of the main loop and
// of a pass of the exit transition, at each colour depth, drawn with the real
// pack into a 640 × 480 buffer; and the memory blocks a pass allocates.
#include "headless.h"
#include "intro.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <map>

// Every allocation of the program, the library's included, passes through
// here: a pass that allocates shows up in the allocs_per_pass counter.
static long allocations = 0;

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

void *malloc(size_t size) {
    allocations++;
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) {
    allocations++;
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) {
    allocations++;
    return __libc_realloc(block, size);
}
}

// Library, pack and buffer at depth, set up once per depth.
static void use_depth(int depth) {
    static bool started = false;
    static std::map<int, DATAFILE *> packs;
    static std::map<int, BITMAP *> buffers;
    if (!started) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_headless_screen(window_w, window_h);
        started = true;
    }
    set_color_depth(depth);
    if (!packs[depth]) {
        packs[depth] = load_datafile(PACK_FILE);
        buffers[depth] = create_bitmap(window_w, window_h);
        clear_to_color(buffers[depth], makecol(0, 0, 0));
    }
    data = packs[depth];
    buffer = buffers[depth];
}

static void count_allocations(benchmark::State &state, long before) {
    state.counters["allocs_per_pass"] =
        benchmark::Counter(static_cast<double>(allocations - before), benchmark::Counter::kAvgIterations);
}

// Runs one layer per iteration, the clock advancing as in the main loop.
static void run_layer(benchmark::State &state, void (*layer)()) {
    use_depth(static_cast<int>(state.range(0)));
    if (!data) {
        state.SkipWithError("cannot load the pack");
        return;
    }
    reset_layers();
    long before = allocations;
    for (auto _ : state) {
        frame++;
        acquire_bitmap(buffer);
        layer();
        release_bitmap(buffer);
    }
    count_allocations(state, before);
}

static void whole_pass(benchmark::State &state) {
    use_depth(static_cast<int>(state.range(0)));
    if (!data) {
        state.SkipWithError("cannot load the pack");
        return;
    }
    long before = allocations;
    for (auto _ : state)
        draw_intro_pass();
    count_allocations(state, before);
}

// One pass of the exit transition, averaged over all its 61 passes: the
// copy shrinks as it goes, and the last 28 passes only darken.
static void outro(benchmark::State &state) {
    use_depth(static_cast<int>(state.range(0)));
    if (!data) {
        state.SkipWithError("cannot load the pack");
        return;
    }
    draw_intro_pass();
    BITMAP *snapshot = create_bitmap(window_w, window_h);
    outro_begin(snapshot);
    long before = allocations;
    for (auto _ : state) {
        bool more = outro_pass(snapshot);
        if (!more) {
            state.PauseTiming();
            blit(snapshot, buffer, 0, 0, 0, 0, window_w, window_h);
            outro_begin(snapshot);
            state.ResumeTiming();
        }
    }
    count_allocations(state, before);
    destroy_bitmap(snapshot);
}

static benchmark::internal::Benchmark *at_each_depth(benchmark::internal::Benchmark *bench) {
    return bench->Arg(15)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
}

// Each layer of the intro's table by its name, then the whole pass and the
// exit transition.
[[maybe_unused]] static const bool registered = [] {
    for (const layer &l : layers)
        at_each_depth(benchmark::RegisterBenchmark(l.name, run_layer, l.draw));
    at_each_depth(benchmark::RegisterBenchmark("whole_pass", whole_pass));
    at_each_depth(benchmark::RegisterBenchmark("outro", outro))->Iterations(outro_length * 20);
    return true;
}();
