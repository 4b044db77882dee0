// Generates the window's icon: a gold slanted V on a dark disc inside a
// rainbow ring, as an XPM image the program compiles in.
// Usage: make_icon OUTDIR   (writes OUTDIR/icon.xpm)
// Pure arithmetic, no randomness: every run writes the same bytes.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

static const int size = 48;
static const int samples = 4; // per axis, per pixel

struct colour {
    double r, g, b;
};

static colour hue(double h) {
    auto channel = [&](double offset) {
        const double t = std::fmod(h + offset, 1.0) * 6.0;
        const double v = t < 1 ? t : t < 3 ? 1 : t < 4 ? 4 - t : 0;
        return 255.0 * (0.35 + 0.65 * v);
    };
    return {channel(2.0 / 6.0), channel(0.0), channel(4.0 / 6.0)};
}

// Even-odd test of (x, y) against a closed polygon of n points.
static bool in_polygon(const double (*p)[2], int n, double x, double y) {
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++)
        if ((p[i][1] > y) != (p[j][1] > y) && x < (p[j][0] - p[i][0]) * (y - p[i][1]) / (p[j][1] - p[i][1]) + p[i][0])
            inside = !inside;
    return inside;
}

// The V: two strokes meeting at the bottom, slanted like the logo's letters.
static bool in_v(double x, double y) {
    static const double v[][2] = {{11, 11}, {19, 11}, {24, 26}, {29, 11}, {37, 11}, {28, 37}, {20, 37}};
    return in_polygon(v, 7, x - 0.18 * (24.0 - y), y);
}

// The colour at a point of the icon, or false where it is transparent.
static bool paint(double x, double y, colour *c) {
    const double dx = x - size / 2.0, dy = y - size / 2.0;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r > 23.5)
        return false;
    if (r > 19.0) {
        const double angle = std::atan2(dy, dx) / (2.0 * M_PI) + 0.5;
        *c = hue(angle);
        return true;
    }
    if (r > 17.5) {
        *c = {20, 10, 4};
        return true;
    }
    if (in_v(x, y)) {
        const double shine = 1.0 - (y - 11.0) / 26.0;
        *c = {230.0 + 25.0 * shine, 150.0 + 70.0 * shine, 20.0 + 40.0 * shine};
        return true;
    }
    const double glow = 1.0 - r / 17.5;
    *c = {20.0 + 30.0 * glow, 10.0 + 20.0 * glow, 50.0 + 50.0 * glow};
    return true;
}

// Sixteen levels a channel (4 bits), fine enough that the V's shine and the
// disc's glow stay smooth; two characters a pixel name up to 3844 colours.
static const int levels = 16;
static const int step = 255 / (levels - 1);

static int level(double v) {
    const int l = static_cast<int>(std::lround(v / step));
    return l < 0 ? 0 : l > levels - 1 ? levels - 1 : l;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTDIR\n");
        return 2;
    }
    // -1 is transparent; otherwise (r * levels + g) * levels + b.
    std::vector<int> pixels(size * size, -1);
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0;
            int covered = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    colour c;
                    if (!paint(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples, &c))
                        continue;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    covered++;
                }
            if (covered * 2 >= samples * samples)
                pixels[py * size + px] =
                    (level(r / covered) * levels + level(g / covered)) * levels + level(b / covered);
        }

    static const char codes[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::map<int, std::string> names;
    names[-1] = "  ";
    for (int p : pixels)
        if (!names.count(p)) {
            const size_t n = names.size() - 1;
            names[p] = std::string{codes[n / 62], codes[n % 62]};
        }

    const std::string path = std::string(argv[1]) + "/icon.xpm";
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        return 1;
    }
    std::fprintf(f, "/* XPM */\n/* The intro's window icon, written by assets/make_icon. */\n");
    std::fprintf(f, "static const char *const vornholt_icon[] = {\n\"%d %d %zu 2\",\n", size, size, names.size());
    for (const auto &[p, name] : names) {
        if (p < 0)
            std::fprintf(f, "\"%s c None\",\n", name.c_str());
        else
            std::fprintf(f, "\"%s c #%02X%02X%02X\",\n", name.c_str(), p / (levels * levels) * step,
                         p / levels % levels * step, p % levels * step);
    }
    for (int y = 0; y < size; ++y) {
        std::string row;
        for (int x = 0; x < size; ++x)
            row += names[pixels[y * size + x]];
        std::fprintf(f, "\"%s\"%s\n", row.c_str(), y + 1 < size ? "," : "");
    }
    std::fprintf(f, "};\n");
    return std::fclose(f) == 0 ? 0 : 1;
}
