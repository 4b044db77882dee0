// Draws the eight frames of the hurdler animation: one athlete clearing a
// hurdle, side view, facing right. The camera follows the runner, so the
// hurdle slides left 8 pixels per frame; hurdles stand 64 pixels apart, one
// frame width, so frame 8 hands over seamlessly to frame 1.
//
// The figure is a keyed 2D skeleton whose bones are drawn as shaded, tapered
// capsules lit from the upper left, rendered with 4x4 supersampling into a
// depth buffer. Coverage is decided per pixel (binary) and every colour comes
// from a small hand-picked ramp (outlines from a darker shade of it), so
// nothing ever blends toward the mask colour.
//
// Usage: make_hurdlers OUTDIR   (writes OUTDIR/hurdler1.bmp ... hurdler8.bmp)
#include "bmp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

static const int img_w = 64;
static const int img_h = 77;
static const int ss = 4; // subsamples per pixel along each axis
static const double ground_y = 72.0;
static const double pi = 3.14159265358979323846;

struct vec2 {
    double x, y;
};

static vec2 operator+(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
static vec2 operator-(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
static vec2 operator*(vec2 a, double s) { return {a.x * s, a.y * s}; }
static double dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
static double length(vec2 a) { return std::sqrt(dot(a, a)); }

// Angles in degrees: 0 points straight down, +90 forward (right), -90 back.
static vec2 dir(double deg) {
    const double r = deg * pi / 180.0;
    return {std::sin(r), std::cos(r)};
}

enum material { skin, singlet, shorts, shoe, sole, hair, eye, metal, bar_white, bar_red, base_black, material_count };

// Dark-to-light ramps, hue-shifted: shadows cooler, highlights warmer.
static const rgb8 ramps[material_count][5] = {
    {{96, 46, 40}, {156, 88, 62}, {204, 132, 90}, {234, 172, 124}, {252, 212, 166}},       // skin
    {{16, 28, 92}, {28, 62, 168}, {46, 108, 228}, {98, 160, 250}, {168, 210, 255}},        // singlet
    {{124, 58, 22}, {196, 112, 20}, {240, 172, 30}, {255, 214, 80}, {255, 240, 160}},      // shorts
    {{72, 72, 104}, {146, 146, 176}, {208, 208, 224}, {242, 242, 250}, {255, 255, 255}},   // shoe
    {{40, 14, 20}, {96, 26, 34}, {150, 40, 44}, {190, 60, 56}, {220, 90, 80}},             // sole
    {{28, 16, 14}, {58, 34, 24}, {92, 56, 34}, {128, 82, 50}, {160, 110, 70}},             // hair
    {{20, 14, 24}, {20, 14, 24}, {20, 14, 24}, {20, 14, 24}, {20, 14, 24}},                // eye
    {{60, 66, 84}, {110, 118, 138}, {162, 170, 186}, {206, 212, 222}, {240, 244, 248}},    // metal
    {{110, 112, 134}, {176, 178, 196}, {222, 224, 234}, {246, 246, 250}, {255, 255, 255}}, // bar_white
    {{92, 10, 24}, {152, 20, 30}, {210, 36, 36}, {240, 80, 60}, {255, 136, 110}},          // bar_red
    {{22, 20, 30}, {40, 38, 52}, {62, 60, 78}, {88, 86, 104}, {116, 114, 132}},            // base_black
};

// Selective outline: each part is ringed in a darker shade of its own
// darkest tone, not one near-black everywhere, so the edge stays clean when
// the ring turns and scales the figure.
static rgb8 outline_for(material m) {
    const rgb8 &c = ramps[m][0];
    auto darker = [](uint8_t v) { return static_cast<uint8_t>(v * 11 / 20); };
    return {darker(c.r), darker(c.g), darker(c.b)};
}

// How a part picks its material along its length (t = 0 at a, 1 at b).
enum paint { paint_skin, paint_thigh, paint_torso, paint_shoe, paint_head, paint_bar, paint_metal, paint_base };

struct part {
    vec2 a, b;
    double ra, rb;   // radius at a and at b
    double za, zb;   // depth toward the viewer at a and at b
    int group;       // parts of one group meet without an inner line
    int shade_shift; // far-side parts sit one tone darker
    paint how;
    vec2 up; // head only: the head's own "up"
};

static std::vector<part> parts;
static vec2 eye_at; // where the current frame's eye pixel goes

static void add_part(vec2 a, vec2 b, double ra, double rb, double z, int group, int shade_shift, paint how) {
    parts.push_back({a, b, ra, rb, z, z, group, shade_shift, how, {0, -1}});
}

// One limb's key: absolute bone angles, or a planted foot found by IK.
struct leg_key {
    double thigh, shin, ankle; // ankle: extra foot turn, + lifts the toes
    bool planted;
    double toe_x, foot; // planted: ball of the foot on the ground, foot angle
    double thigh_scale; // < 1 when the thigh swings out sideways
};

struct arm_key {
    double upper, elbow; // forearm angle = upper + elbow
};

struct pose {
    double hip_x, hip_y, lean;
    leg_key near_leg, far_leg;
    arm_key near_arm, far_arm;
};

static const double thigh_len = 13.5, shin_len = 13.5;
static const double torso_len = 16.5, upper_arm_len = 9.5, forearm_len = 8.5;

// The near (left) leg leads over the hurdle; the far leg takes off and trails.
static const pose poses[8] = {
    // 1: running; the take-off foot lands
    {24, 45, 24, {0, -115, -30, false, 0, 0, 1}, {0, 0, 0, true, 30, 80, 1}, {-10, 90}, {50, 90}},
    // 2: take-off; lead knee drives, lead arm reaches
    {28, 41, 32, {70, -15, -10, false, 0, 0, 1}, {0, 0, 0, true, 22, 45, 1}, {-40, 70}, {85, 20}},
    // 3: lead leg extends over the bar
    {29, 38, 38, {85, 65, 15, false, 0, 0, 1}, {-40, -70, -30, false, 0, 0, 1}, {-50, 90}, {100, 10}},
    // 4: clearance: lead leg level, trail knee swinging round
    {28, 36, 44, {92, 90, 20, false, 0, 0, 1}, {-55, -130, 40, false, 0, 0, 0.7}, {-60, 100}, {95, 5}},
    // 5: lead leg drops, trail knee comes through high, its ankle lifted
    // clear of the bar
    {27, 36, 38, {55, 25, 0, false, 0, 0, 1}, {60, -95, 80, false, 0, 0, 0.75}, {-25, 95}, {50, 40}},
    // 6: landing on the lead leg
    {26, 42, 30, {0, 0, 0, true, 30, 85, 1}, {85, -30, -10, false, 0, 0, 1}, {40, 80}, {-20, 70}},
    // 7: running away; trail knee drives
    {25, 43, 24, {0, 0, 0, true, 22, 60, 1}, {65, -15, 0, false, 0, 0, 1}, {45, 80}, {-40, 70}},
    // 8: stride in the air, take-off leg reaching for the ground
    {24.5, 42, 22, {-25, -70, -20, false, 0, 0, 1}, {40, 10, 0, false, 0, 0, 1}, {30, 80}, {-30, 70}},
};

// Two-bone IK with the knee in front of the hip-ankle line.
static vec2 knee_for(vec2 hip, vec2 ankle) {
    vec2 d = ankle - hip;
    double dist = length(d);
    const double reach = thigh_len + shin_len - 0.01;
    if (dist > reach)
        dist = reach;
    const vec2 u = d * (1.0 / length(d));
    const double along = dist / 2.0;
    const double side = std::sqrt(std::max(0.0, thigh_len * thigh_len - along * along));
    const vec2 fwd = {-u.y, u.x}; // hip->ankle turned so the knee bends forward
    vec2 k = hip + u * along + fwd * side;
    if (fwd.x < 0)
        k = hip + u * along - fwd * side;
    return k;
}

static void add_leg(vec2 hip, const leg_key &k, double z, int group, int shade) {
    vec2 knee, ankle, foot_u;
    if (k.planted) {
        foot_u = dir(k.foot);
        const vec2 n = {-foot_u.y, foot_u.x};
        ankle = vec2{k.toe_x, ground_y} - foot_u * 4.0 - n * 2.9;
        knee = knee_for(hip, ankle);
    } else {
        knee = hip + dir(k.thigh) * (thigh_len * k.thigh_scale);
        ankle = knee + dir(k.shin) * shin_len;
        foot_u = dir(k.shin + 90 + k.ankle);
    }
    const vec2 n = {-foot_u.y, foot_u.x};
    add_part(hip, knee, 3.3, 2.4, z, group, shade, paint_thigh);
    add_part(knee, ankle, 2.3, 1.5, z, group, shade, paint_skin);
    add_part(ankle - foot_u * 1.5 + n * 1.2, ankle + foot_u * 5.0 + n * 1.2, 1.6, 1.4, z, group, shade, paint_shoe);
}

static void add_arm(vec2 shoulder, const arm_key &k, double z, int group, int shade) {
    const vec2 elbow = shoulder + dir(k.upper) * upper_arm_len;
    const vec2 fore = dir(k.upper + k.elbow);
    const vec2 wrist = elbow + fore * forearm_len;
    add_part(shoulder, elbow, 2.0, 1.6, z, group, shade, paint_skin);
    add_part(elbow, wrist, 1.6, 1.3, z, group, shade, paint_skin);
    add_part(wrist + fore * 0.8, wrist + fore * 0.8, 1.6, 1.6, z, group, shade, paint_skin);
}

enum group_id { g_body, g_near_leg, g_far_leg, g_near_arm, g_far_arm, g_hurdle };

static void add_athlete(const pose &p) {
    const vec2 hip = {p.hip_x, p.hip_y};
    const vec2 up = {std::sin(p.lean * pi / 180.0), -std::cos(p.lean * pi / 180.0)};
    const vec2 shoulder = hip + up * (torso_len - 1.8);
    const vec2 neck = hip + up * torso_len;
    const double tilt = p.lean * 0.45; // the head stays more upright than the trunk
    const vec2 head_up = {std::sin(tilt * pi / 180.0), -std::cos(tilt * pi / 180.0)};
    const vec2 head_c = neck + head_up * 4.4 + vec2{1.0, 0.0};

    add_arm(shoulder, p.far_arm, -5.0, g_far_arm, -1);
    add_leg(hip, p.far_leg, -2.5, g_far_leg, -1);
    add_part(hip, neck - up * 1.0, 4.0, 4.3, 0.0, g_body, 0, paint_torso);
    add_part(neck - up * 1.5, neck + up * 1.5, 1.9, 1.9, 0.2, g_body, 0, paint_skin);
    parts.push_back({head_c, head_c, 4.4, 4.4, 0.4, 0.4, g_body, 0, paint_head, head_up});
    const vec2 face = {-head_up.y, head_up.x};
    add_part(head_c + face * 3.6 + head_up * 0.2, head_c + face * 4.6 - head_up * 0.6, 0.8, 0.7, 0.5, g_body, 0,
             paint_skin);
    eye_at = head_c + face * 2.4 + head_up * 0.6;
    add_leg(hip, p.near_leg, 2.5, g_near_leg, 0);
    add_arm(shoulder, p.near_arm, 5.0, g_near_arm, 0);
}

// Hurdle drawn in a light oblique view: depth runs up and to the right.
static void add_hurdle(double x) {
    const double depth = 10.0, kx = 0.6, ky = 0.3, height = 23.0;
    // Posts and feet on pixel centres, so each is one pixel thick inside its
    // outline.
    const vec2 near_base = {x - kx * depth + 0.5, ground_y + ky * depth + 0.5};
    const vec2 far_base = {x + kx * depth + 0.5, ground_y - ky * depth + 0.5};
    const vec2 rise = {0, -height};
    const vec2 rails[4][2] = {{far_base, far_base + rise},
                              {far_base, far_base - vec2{3, 0}},
                              {near_base, near_base + rise},
                              {near_base, near_base - vec2{3, 0}}};
    for (int i = 0; i < 4; ++i) {
        const double z = i < 2 ? -depth : depth;
        parts.push_back({rails[i][0],
                         rails[i][1],
                         0.8,
                         0.8,
                         z,
                         z,
                         g_hurdle,
                         i < 2 ? -1 : 0,
                         i % 2 == 0 ? paint_metal : paint_base,
                         {0, -1}});
    }
    // The runner passes above the bar, so it sits behind everything but the far arm.
    parts.push_back({near_base + rise, far_base + rise, 1.5, 1.5, -4.0, -4.0, g_hurdle, 0, paint_bar, {0, -1}});
}

struct sample {
    bool hit;
    double z;
    int part;
    material m;
    int tone;
};

// Light from the upper left, a little in front.
static const double light_x = -0.55, light_y = -0.65, light_z = 0.52;

static int tone_for(double intensity) {
    if (intensity < -0.05)
        return 0;
    if (intensity < 0.3)
        return 1;
    if (intensity < 0.62)
        return 2;
    if (intensity < 0.86)
        return 3;
    return 4;
}

static material material_at(const part &pt, double t, vec2 d) {
    switch (pt.how) {
    case paint_thigh:
        return t < 0.4 ? shorts : skin;
    case paint_torso:
        return t < 0.22 ? shorts : singlet;
    case paint_shoe: {
        const vec2 u = (pt.b - pt.a) * (1.0 / length(pt.b - pt.a));
        const vec2 n = {-u.y, u.x};
        return dot(d, n) > 0.7 ? sole : shoe;
    }
    case paint_head: {
        const vec2 fwd = {-pt.up.y, pt.up.x};
        const double u = dot(d, pt.up), f = dot(d, fwd);
        return u - 0.6 * f > 0.2 ? hair : skin;
    }
    case paint_bar:
        return static_cast<int>(t * 5.0) % 2 == 0 ? bar_white : bar_red;
    case paint_metal:
        return metal;
    case paint_base:
        return base_black;
    case paint_skin:
        break;
    }
    return skin;
}

static sample shade_point(vec2 p) {
    sample best = {false, -1e9, -1, skin, 0};
    for (size_t i = 0; i < parts.size(); ++i) {
        const part &pt = parts[i];
        const vec2 ab = pt.b - pt.a;
        const double len2 = dot(ab, ab);
        double t = len2 > 0 ? dot(p - pt.a, ab) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const vec2 d = p - (pt.a + ab * t);
        const double r = pt.ra + (pt.rb - pt.ra) * t;
        const double dist = length(d);
        if (dist > r)
            continue;
        const double z = pt.za + (pt.zb - pt.za) * t;
        if (best.hit && z <= best.z)
            continue;
        // Round cross-section: the normal tilts toward the edge of the bone.
        const double nx = d.x / r, ny = d.y / r;
        const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
        const double intensity = nx * light_x + ny * light_y + nz * light_z;
        const material m = material_at(pt, t, d);
        const int tone = std::clamp(tone_for(intensity) + pt.shade_shift, 0, 4);
        best = {true, z, static_cast<int>(i), m, tone};
    }
    return best;
}

// Subsamples of one pixel that agree on part, material and tone.
struct tally {
    int part;
    material m;
    int tone;
    int count;
    double zsum;
};

static std::vector<rgb8> render(int frame) {
    parts.clear();
    const double hurdle_x = 64.0 - 8.0 * (frame + 1);
    for (int copy = -1; copy <= 1; ++copy)
        add_hurdle(hurdle_x + 64.0 * copy);
    add_athlete(poses[frame]);

    // Each pixel takes the colour most of its subsamples agree on, so every
    // colour comes straight from a ramp and the edges stay crisp.
    const size_t n = static_cast<size_t>(img_w) * img_h;
    const int full = ss * ss;
    std::vector<int> owner(n, -1), tone(n, 0);
    std::vector<material> mat(n, skin);
    std::vector<double> depth(n, 0);
    for (int y = 0; y < img_h; ++y) {
        for (int x = 0; x < img_w; ++x) {
            std::vector<tally> tallies;
            int covered = 0;
            for (int sy = 0; sy < ss; ++sy) {
                for (int sx = 0; sx < ss; ++sx) {
                    const sample s = shade_point({x + (sx + 0.5) / ss, y + (sy + 0.5) / ss});
                    if (!s.hit)
                        continue;
                    ++covered;
                    auto it = std::find_if(tallies.begin(), tallies.end(), [&](const tally &t) {
                        return t.part == s.part && t.m == s.m && t.tone == s.tone;
                    });
                    if (it == tallies.end())
                        tallies.push_back({s.part, s.m, s.tone, 1, s.z});
                    else {
                        ++it->count;
                        it->zsum += s.z;
                    }
                }
            }
            if (2 * covered < full)
                continue; // binary coverage: less than half covered stays mask
            const tally &best = *std::max_element(tallies.begin(), tallies.end(),
                                                  [](const tally &a, const tally &b) { return a.count < b.count; });
            const size_t i = static_cast<size_t>(y) * img_w + x;
            owner[i] = best.part;
            mat[i] = best.m;
            tone[i] = best.tone;
            depth[i] = best.zsum / best.count;
        }
    }

    auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < img_w && y < img_h && owner[static_cast<size_t>(y) * img_w + x] >= 0;
    };
    const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    std::vector<rgb8> out(n, rgb8{255, 0, 255});
    for (int y = 0; y < img_h; ++y) {
        for (int x = 0; x < img_w; ++x) {
            const size_t i = static_cast<size_t>(y) * img_w + x;
            if (!inside(x, y)) {
                // Outline: any empty pixel touching a part, in the shade of
                // the frontmost part it touches.
                double front = -1e9;
                for (const auto &o : nb) {
                    if (!inside(x + o[0], y + o[1]))
                        continue;
                    const size_t j = static_cast<size_t>(y + o[1]) * img_w + x + o[0];
                    if (depth[j] > front) {
                        front = depth[j];
                        out[i] = outline_for(mat[j]);
                    }
                }
                continue;
            }
            // A part passing in front of another casts a dark line on it.
            int t = tone[i];
            const part &me = parts[static_cast<size_t>(owner[i])];
            for (const auto &o : nb) {
                if (!inside(x + o[0], y + o[1]))
                    continue;
                const size_t j = static_cast<size_t>(y + o[1]) * img_w + x + o[0];
                if (parts[static_cast<size_t>(owner[j])].group != me.group && depth[j] > depth[i] + 0.5) {
                    t = std::max(0, t - 2);
                    break;
                }
            }
            out[i] = ramps[mat[i]][t];
        }
    }
    // The eye is one deliberate dark pixel, placed rather than sampled.
    const int ex = static_cast<int>(std::floor(eye_at.x)), ey = static_cast<int>(std::floor(eye_at.y));
    if (inside(ex, ey))
        out[static_cast<size_t>(ey) * img_w + ex] = ramps[eye][0];
    return out;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    for (int f = 0; f < 8; ++f) {
        const std::string path = std::string(argv[1]) + "/hurdler" + std::to_string(f + 1) + ".bmp";
        const std::vector<rgb8> img = render(f);
        if (!write_bmp24(path, img_w, img_h, img)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        int mask = 0;
        for (const rgb8 &p : img)
            mask += p.r == 255 && p.g == 0 && p.b == 255;
        std::printf("%s: %d mask pixels (%.1f %%)\n", path.c_str(), mask, 100.0 * mask / (img_w * img_h));
    }
    return 0;
}
