// Generates the intro's still pictures: the backdrop photograph (a small ray
// traced scene), the gradient strip, the six spring letters and the group logo.
// Usage: make_pictures OUTDIR
// Everything is computed from fixed seeds, so every run writes the same bytes.
#include "bmp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Paints nine pictures in memory as row-major arrays of rgb8, and main passes each one through
// save to write_bmp24. Three independent paths produce them: a plain formula for the gradient, a
// recursive ray tracer for the backdrop, and supersampled shape grids for the letters and the
// logo. The tracer reads the shared boxes and columns lists, so build_scene has to run before the
// first ray. The letters and the logo fill a grid with inside tests, derive bevel shading from
// distances to the shape's edge, and average the samples down to pixels. Pixels outside a letter
// or the logo get the magenta below as a whole, unblended, so a mask pixel matches it exactly.
static const rgb8 mask_colour = {255, 0, 255};

// ---------------------------------------------------------------------------
// Small deterministic helpers

static uint64_t splitmix64(uint64_t &state) {
    // The state moves on by an odd constant, so it runs through all 2^64 values before repeating,
    // whatever the seed. The shifts and multiplications then scramble a copy and leave the state
    // itself a plain counter.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform double in [0, 1) from the top 53 bits.
static double rand01(uint64_t &state) {
    // Dropping 11 bits leaves 53, as many as a double holds exactly, and the factor is 2^-53. The
    // largest result is therefore (2^53 - 1) / 2^53, just below 1.
    return static_cast<double>(splitmix64(state) >> 11) * (1.0 / 9007199254740992.0);
}

// Maps a lattice point to 32 well-mixed bits without any table or state. The casts to unsigned
// make negative coordinates and overflowing products wrap in a defined way, so the same point
// gives the same value on every call.
static uint32_t hash3(int32_t x, int32_t y, int32_t z) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
                 static_cast<uint32_t>(z) * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Keeps the top 24 bits of the hash and divides by 2^24, which gives a value in [0, 1).
static double lattice(int32_t x, int32_t y, int32_t z) { return (hash3(x, y, z) >> 8) * (1.0 / 16777216.0); }

// Cubic ease 3t² - 2t³: it maps 0 to 0 and 1 to 1 with zero slope at both ends, so neighbouring
// noise cells join without a visible crease. It expects t in [0, 1].
static double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

static double lerp(double a, double b, double t) { return a + (b - a) * t; }

static double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Eases from 0 at e0 to 1 at e1 and stays flat outside. The two edges must differ, because their
// difference is the divisor.
static double smoothstep(double e0, double e1, double x) { return smooth(clamp01((x - e0) / (e1 - e0))); }

// Value noise in [0, 1].
static double noise3(double x, double y, double z) {
    // Floor, not a cast alone, picks the cell, since a cast rounds towards zero and would fold the
    // cells on either side of 0 together. For x = -0.25 the cell is -1 and the fraction 0.75,
    // which smooth turns into about 0.84.
    const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy), iz = static_cast<int32_t>(fz);
    const double tx = smooth(x - fx), ty = smooth(y - fy), tz = smooth(z - fz);
    // The eight corners of the cell are blended along x first, leaving four values indexed by the
    // y step j and the z step k. The return line then blends along y and finally along z.
    double c[2][2];
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k)
            c[j][k] = lerp(lattice(ix, iy + j, iz + k), lattice(ix + 1, iy + j, iz + k), tx);
    return lerp(lerp(c[0][0], c[1][0], ty), lerp(c[0][1], c[1][1], ty), tz);
}

// Sums octaves of noise3, each with half the amplitude and twice the frequency of the one before.
// Dividing by the summed amplitudes (0.9375 for four octaves) keeps the result in [0, 1] for any
// octave count. At least one octave is needed, or the division is 0 / 0.
static double fbm3(double x, double y, double z, int octaves) {
    double sum = 0.0, amp = 0.5, norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * noise3(x, y, z);
        norm += amp;
        amp *= 0.5;
        // Rotate-ish skew between octaves hides the lattice grid.
        const double nx = x * 1.6 + y * 1.2 + 0.31, ny = -x * 1.2 + y * 1.6 + 0.17;
        // The matrix behind nx and ny has rows of length 2, as 1.6² + 1.2² = 4, so it doubles the
        // frequency and turns the plane by about 37 degrees. Both values are computed before x is
        // overwritten, because ny needs the old x.
        x = nx;
        y = ny;
        z = z * 2.0 + 0.53;
    }
    return sum / norm;
}

// ---------------------------------------------------------------------------
// Backdrop: a ray traced hall of columns with polished marble floor, chrome
// and lacquered spheres, hazy mountains and a cloudy sky.

struct vec3 {
    // Right-handed use with y pointing up: the floor is the plane y = 0 and the camera looks
    // roughly along +z.
    double x, y, z;
};

static vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static vec3 operator*(vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
static double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Needs a vector of non-zero length; a zero vector would come out as NaN and spread through the
// shading.
static vec3 normalize(vec3 a) { return a * (1.0 / std::sqrt(dot(a, a))); }
// Mirrors d about the plane with normal n. It relies on n having unit length, and then the result
// is as long as d, so a unit ray stays a unit ray.
static vec3 reflect(vec3 d, vec3 n) { return d - n * (2.0 * dot(d, n)); }

// Selects the albedo, reflection and highlight settings in radiance. ambient_visibility also tests
// for mat_floor, so a second ground-like material would need handling there too.
enum material { mat_floor, mat_chrome, mat_stripes, mat_lacquer, mat_stone };

struct sphere {
    vec3 c;
    double r;
    material mat;
};

struct box {
    vec3 lo, hi;
};

// Vertical column: a cylinder standing on the floor.
struct column {
    double x, z, r, h;
};

// Nearest intersection found so far. t is the distance along a unit ray and doubles as the limit
// that later tests must beat. index is the sphere's number, or -1 for a box, -2 for a column, -3
// for the floor and -100 for nothing; in that last case p, n and mat are not set.
struct hit {
    double t;
    vec3 p, n;
    material mat;
    int index;
};

static const sphere spheres[] = {
    {{0.0, 2.45, 3.2}, 1.55, mat_chrome},    {{-3.6, 1.05, 1.6}, 1.05, mat_stripes},
    {{3.1, 0.8, -0.1}, 0.8, mat_lacquer},    {{-1.75, 0.42, -1.4}, 0.42, mat_chrome},
    {{1.25, 0.3, -2.4}, 0.3, mat_chrome},    {{4.6, 0.5, 5.0}, 0.5, mat_chrome},
    {{-2.2, 0.28, -3.3}, 0.28, mat_lacquer}, {{-5.0, 0.6, 7.5}, 0.6, mat_chrome},
};

// Filled by build_scene and only read afterwards. A second call would append everything again,
// which doubles the work of each ray.
static std::vector<box> boxes;
static std::vector<column> columns;

static const double hall_half_width = 6.6;
static const double column_top = 5.2;

// Builds two rows of nine columns at x = -6.6 and x = 6.6, with z running from 1.0 to 37.0 in
// steps of 4.5. The heights stack up: the shaft ends at 5.2, the capital fills 5.2 to 5.55, and
// the architrave lies on it up to 6.2.
static void build_scene() {
    // Two-step pedestal for the big chrome ball.
    boxes.push_back({{-1.9, 0.0, 1.3}, {1.9, 0.45, 5.1}});
    boxes.push_back({{-1.45, 0.45, 1.75}, {1.45, 0.9, 4.65}});
    for (int side = -1; side <= 1; side += 2) {
        const double x = side * hall_half_width;
        for (int i = 0; i < 9; ++i) {
            const double z = 1.0 + 4.5 * i;
            columns.push_back({x, z, 0.42, column_top});
            // Square base and capital make the columns read as stone work.
            boxes.push_back({{x - 0.6, 0.0, z - 0.6}, {x + 0.6, 0.35, z + 0.6}});
            boxes.push_back({{x - 0.62, column_top, z - 0.62}, {x + 0.62, column_top + 0.35, z + 0.62}});
        }
        // Architrave along the top of each colonnade.
        boxes.push_back({{x - 0.55, column_top + 0.35, -4.0}, {x + 0.55, column_top + 1.0, 37.5}});
    }
}

// Solves the quadratic for a unit direction d, which makes its leading coefficient 1 and lets b be
// half the usual linear term. With the centre 5 ahead and radius 1, b = -5 and c = 24, so disc = 1
// and the near hit is at t = 4. A ray that only grazes the ball (disc = 0) counts as a miss.
static void try_sphere(const vec3 &o, const vec3 &d, int i, hit &h) {
    const sphere &s = spheres[i];
    const vec3 oc = o - s.c;
    const double b = dot(oc, d);
    const double c = dot(oc, oc) - s.r * s.r;
    const double disc = b * b - c;
    if (disc <= 0.0)
        return;
    const double sq = std::sqrt(disc);
    double t = -b - sq;
    // A near root at or behind the origin means the ray starts inside the ball or on its surface,
    // so the far root is tried. The small threshold keeps a ray from hitting the very point it
    // left.
    if (t < 1e-6)
        t = -b + sq;
    if (t < 1e-6 || t >= h.t)
        return;
    h.t = t;
    h.p = o + d * t;
    h.n = (h.p - s.c) * (1.0 / s.r);
    h.mat = s.mat;
    h.index = i;
}

// Slab test: the ray is inside the box between the latest entry t0 and the earliest exit t1 over
// the three axes. The axis that set t0 is the face that was hit, and it gives the normal.
static void try_box(const vec3 &o, const vec3 &d, const box &b, hit &h) {
    double t0 = -1e30, t1 = 1e30;
    int axis = 0;
    double sign = 1.0;
    const double oo[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
    const double lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to this pair of faces can't be divided by its direction. It either lies
        // outside the slab and misses, or the axis places no limit on t.
        if (std::fabs(dd[a]) < 1e-12) {
            if (oo[a] < lo[a] || oo[a] > hi[a])
                return;
            continue;
        }
        double ta = (lo[a] - oo[a]) / dd[a], tb = (hi[a] - oo[a]) / dd[a];
        // Moving in the positive direction, the ray enters through the low face, whose normal is
        // negative. When the two distances come out swapped the ray moves the other way and enters
        // through the high face, so the sign flips as well.
        double s = -1.0;
        if (ta > tb) {
            std::swap(ta, tb);
            s = 1.0;
        }
        if (ta > t0) {
            t0 = ta;
            axis = a;
            sign = s;
        }
        t1 = std::min(t1, tb);
    }
    // A box that is behind the origin, or that contains it, has t0 below the threshold and is
    // skipped, so only outer faces are ever hit.
    if (t0 > t1 || t0 < 1e-6 || t0 >= h.t)
        return;
    h.t = t0;
    h.p = o + d * t0;
    h.n = {axis == 0 ? sign : 0.0, axis == 1 ? sign : 0.0, axis == 2 ? sign : 0.0};
    h.mat = mat_stone;
    h.index = -1;
}

// Intersects the infinite cylinder in the xz plane first and checks the height afterwards. There
// are no end caps: the base and capital boxes from build_scene cover both ends, and a vertical ray
// is skipped because it can't cross the side.
static void try_column(const vec3 &o, const vec3 &d, const column &c, hit &h) {
    const double ox = o.x - c.x, oz = o.z - c.z;
    const double a = d.x * d.x + d.z * d.z;
    if (a < 1e-12)
        return;
    const double b = ox * d.x + oz * d.z;
    const double cc = ox * ox + oz * oz - c.r * c.r;
    const double disc = b * b - a * cc;
    if (disc <= 0.0)
        return;
    // Only the near root is used, so a ray that starts inside the shaft doesn't hit it. Because a
    // and b come from the unnormalised horizontal part of d, t is still a distance along the full
    // ray and compares directly with h.t.
    const double t = (-b - std::sqrt(disc)) / a;
    if (t < 1e-6 || t >= h.t)
        return;
    const double y = o.y + d.y * t;
    if (y < 0.0 || y > c.h)
        return;
    h.t = t;
    h.p = o + d * t;
    // Fluting: the normal wobbles around the shaft, twenty flutes a turn.
    const double ang = std::atan2(h.p.z - c.z, h.p.x - c.x);
    // Only the normal changes and the surface stays a smooth cylinder, so the flutes show in the
    // shading but not in the outline.
    const double flute = 0.35 * std::sin(ang * 20.0);
    const vec3 radial = {std::cos(ang), 0.0, std::sin(ang)};
    const vec3 tangent = {-std::sin(ang), 0.0, std::cos(ang)};
    h.n = normalize(radial + tangent * flute);
    h.mat = mat_stone;
    h.index = -2;
}

// Finds the nearest hit closer than tmax. Each test replaces h only when it is closer, so the
// order of the tests doesn't affect which surface wins unless two lie at the same distance. d must
// have unit length.
static bool trace(const vec3 &o, const vec3 &d, double tmax, hit &h) {
    h.t = tmax;
    h.index = -100;
    if (d.y < -1e-9) {
        const double t = -o.y / d.y;
        if (t > 1e-6 && t < h.t) {
            h.t = t;
            h.p = o + d * t;
            // Rounding in o + d * t could leave the point slightly off the plane, so the height is
            // set to exactly 0.
            h.p.y = 0.0;
            h.n = {0.0, 1.0, 0.0};
            h.mat = mat_floor;
            h.index = -3;
        }
    }
    for (int i = 0; i < static_cast<int>(sizeof spheres / sizeof spheres[0]); ++i)
        try_sphere(o, d, i, h);
    for (const box &b : boxes)
        try_box(o, d, b, h);
    for (const column &c : columns)
        try_column(o, d, c, h);
    return h.index != -100;
}

static const vec3 sun_dir = normalize(vec3{-0.55, 0.68, -0.3});
// Cosine of the visible disc's angular radius, about 2 degrees.
static const double sun_cos = 0.9994;

// Height of the distant mountain range above the horizon, as a slope of the
// view direction, for a given azimuth.
static double mountain_height(double azimuth) {
    // Ridged noise: 1 - |2n - 1| peaks in a sharp crest where n passes 0.5. The six amplitudes add
    // up to about 0.098, and after the final subtraction the height stays below 0.09. That is what
    // the 0.1 cut-off in sky depends on. The result can be slightly negative, which leaves bare
    // horizon there.
    double h = 0.0, amp = 0.05, f = 2.0;
    for (int i = 0; i < 6; ++i) {
        const double n = noise3(azimuth * f, 3.7, 1.3 * i);
        h += amp * (1.0 - std::fabs(2.0 * n - 1.0));
        amp *= 0.5;
        f *= 2.1;
    }
    return h - 0.012;
}

// The sun's disc shows only directly or in a first reflection: deeper paths
// to it are too rare to sample and would speckle the picture. The haze at the
// horizon is dim, a step darker than the gold lettering drawn over it.
static double sky(const vec3 &d, int depth) {
    const double up = std::max(d.y, 0.0);
    const double s = dot(d, sun_dir);
    double v = lerp(0.5, 0.13, std::pow(up, 0.6));
    v += 0.35 * std::pow(std::max(s, 0.0), 6.0) + 0.6 * std::pow(std::max(s, 0.0), 60.0);
    if (s > sun_cos && depth <= 1)
        v += 30.0;
    // The range never rises above 0.1, which spares the noise higher up.
    const double az = std::atan2(d.x, d.z);
    const double mh = d.y < 0.1 ? mountain_height(az) : 0.0;
    if (d.y > 0.0 && d.y < mh) {
        // Hazy far range: lit faces toward the sun, texture on the slopes,
        // fading into the haze near the foot.
        const double slope = mountain_height(az + 0.002) - mountain_height(az - 0.002);
        const double lit = clamp01(0.5 + slope * (sun_dir.x < 0 ? -60.0 : 60.0));
        const double tex = fbm3(az * 60.0, d.y * 400.0, 7.0, 4);
        const double rock = 0.32 + 0.3 * lit + 0.16 * (tex - 0.5);
        const double haze = clamp01(0.35 + 0.65 * (1.0 - d.y / std::max(mh, 1e-4)) * 0.7);
        return lerp(rock, 0.5, haze * 0.6);
    }
    if (d.y > 0.004) {
        // Cloud deck on a plane high above the ground.
        const double t = 40.0 / d.y;
        const double cx = d.x * t * 0.012, cz = d.z * t * 0.012;
        const double dens = fbm3(cx, cz, 0.5, 6);
        const double cover = smoothstep(0.45, 0.72, dens);
        if (cover > 0.0) {
            const double toward = fbm3(cx - sun_dir.x * 0.08, cz - sun_dir.z * 0.08, 0.5, 5);
            const double light = clamp01(0.62 + (dens - toward) * 5.0);
            const double cloud = lerp(0.3, 1.25, light);
            const double fade = smoothstep(0.004, 0.12, d.y);
            v = lerp(v, cloud, cover * fade);
        }
    }
    return v;
}

// Schlick's approximation: f0 when looking straight at the surface, rising to 1 at a grazing
// angle. With f0 = 0.07 and a cosine of 0.5 it gives 0.07 + 0.93 / 32, about 0.1. The absolute
// value lets callers pass the cosine with either sign.
static double fresnel(double cosi, double f0) {
    const double m = 1.0 - std::fabs(cosi);
    return f0 + (1.0 - f0) * m * m * m * m * m;
}

static const vec3 eye = {0.0, 2.7, -7.8};

// The tiles near the camera lie under the scroller: their contrast falls
// toward one mid-dark grey there, so the text never sits on a hard
// checkerboard.
static double calm_near_camera(const vec3 &p, double a) {
    const double d = std::hypot(p.x - eye.x, p.z - eye.z);
    const double k = lerp(1.0, 0.15, smoothstep(17.0, 10.0, d));
    return lerp(0.3, a, k);
}

static double floor_albedo(const vec3 &p) {
    const double fx = std::floor(p.x), fz = std::floor(p.z);
    const int32_t ix = static_cast<int32_t>(fx), iz = static_cast<int32_t>(fz);
    const bool light = ((ix + iz) & 1) == 0;
    const double tile_var = (lattice(ix, iz, 99) - 0.5) * 0.08;
    const double veins = std::sin((p.x * 1.7 + p.z * 0.9) * 2.5 + 7.0 * fbm3(p.x * 0.9, p.z * 0.9, ix * 3.1, 4));
    const double vein = std::pow(1.0 - std::fabs(veins), 6.0);
    const double mottle = fbm3(p.x * 6.0, p.z * 6.0, 11.0, 3) - 0.5;
    double a = light ? 0.72 - 0.35 * vein + 0.1 * mottle : 0.12 + 0.18 * vein + 0.05 * mottle;
    a += tile_var;
    const double ex = std::min(p.x - fx, 1.0 - (p.x - fx)), ez = std::min(p.z - fz, 1.0 - (p.z - fz));
    if (std::min(ex, ez) < 0.018)
        a = 0.06;
    return calm_near_camera(p, a);
}

static double stone_albedo(const vec3 &p) {
    // Broad mottling plus fine grain around a mean of 0.5; the result stays between 0.32 and 0.68.
    const double n = fbm3(p.x * 3.0, p.y * 3.0, p.z * 3.0, 5);
    const double grain = noise3(p.x * 40.0, p.y * 40.0, p.z * 40.0);
    return 0.5 + 0.3 * (n - 0.5) + 0.06 * (grain - 0.5);
}

static double stripes_albedo(const vec3 &n) {
    // Beach-ball segments, tilted so the pattern shows curvature.
    const vec3 axis = normalize(vec3{0.3, 0.9, -0.3});
    // ref, ref2 and axis form a perpendicular frame, so the angle of the normal around the tilted
    // axis can be measured. The sine of four times that angle changes sign every 45 degrees, which
    // gives eight segments.
    const vec3 ref = normalize(cross(axis, vec3{0.0, 0.0, 1.0}));
    const vec3 ref2 = cross(axis, ref);
    const double ang = std::atan2(dot(n, ref2), dot(n, ref));
    const double seg = std::sin(ang * 4.0);
    const double pole = std::fabs(dot(n, axis));
    // Within about 21 degrees of either end of the axis the segments would shrink to a point, and
    // a plain light cap covers them.
    if (pole > 0.93)
        return 0.85;
    return seg > 0.0 ? 0.8 : 0.1;
}

// Share of the sky dome left open by nearby objects, from one stratified ray.
static double ambient_visibility(const vec3 &p, const vec3 &n, double u, double v) {
    // The tangent comes from a cross product with the y axis, which vanishes when n points nearly
    // straight up or down. In that case the x axis serves instead.
    const vec3 t = std::fabs(n.y) < 0.9 ? normalize(cross(n, vec3{0.0, 1.0, 0.0})) : vec3{1.0, 0.0, 0.0};
    const vec3 b = cross(n, t);
    // Cosine-weighted direction: a uniform point on the unit disc is lifted onto the hemisphere
    // around n. Directions near the normal are thus picked more often, and the result needs no
    // further weighting.
    const double r = std::sqrt(u), phi = 6.283185307179586 * v;
    const vec3 d = normalize(t * (r * std::cos(phi)) + b * (r * std::sin(phi)) + n * std::sqrt(1.0 - u));
    hit h;
    // The sunlit floor bounces light back, so only nearby solid objects
    // shade the ambient term, fading out over three units.
    if (!trace(p + n * 1e-4, d, 3.0, h) || h.mat == mat_floor)
        return 1.0;
    // An obstacle right at the surface leaves 0.2 of the light, one at 1.5 units leaves 0.6, and
    // at 3 units the effect has gone, so there is no step at the trace limit.
    return 1.0 - 0.8 * (1.0 - h.t / 3.0);
}

// All four numbers are in [0, 1). One set is drawn per camera sample and reused at every bounce of
// its path.
struct sample_ctx {
    double u, v;   // stratified numbers for the ambient ray
    double su, sv; // jitter of the sun disc for soft shadows
};

static double radiance(vec3 o, vec3 d, const sample_ctx &sc, int depth) {
    hit h;
    if (!trace(o, d, 1e9, h))
        return sky(d, depth);
    vec3 n = h.n;
    if (dot(n, d) > 0.0)
        n = n * -1.0;
    const vec3 p = h.p + n * 1e-5;

    // Soft sun shadow: aim at a jittered point on the sun's disc.
    const vec3 st = normalize(cross(sun_dir, vec3{0.0, 1.0, 0.0}));
    const vec3 sb = cross(sun_dir, st);
    const double rr = 0.014 * std::sqrt(sc.su), ph = 6.283185307179586 * sc.sv;
    const vec3 ld = normalize(sun_dir + st * (rr * std::cos(ph)) + sb * (rr * std::sin(ph)));
    double sun = std::max(0.0, dot(n, ld));
    if (sun > 0.0) {
        hit sh;
        if (trace(p, ld, 1e9, sh))
            sun = 0.0;
    }
    const double sun_power = 2.1;
    const double amb = 0.26 * ambient_visibility(p, n, sc.u, sc.v) * (0.75 + 0.25 * n.y);

    double albedo = 0.5, refl = 0.0, spec = 0.0;
    switch (h.mat) {
    case mat_floor:
        albedo = floor_albedo(h.p);
        refl = std::min(0.5, fresnel(dot(n, d), 0.07));
        spec = 0.0;
        break;
    case mat_chrome:
        albedo = 0.05;
        refl = 0.82;
        break;
    case mat_stripes:
        albedo = stripes_albedo(h.n);
        refl = fresnel(dot(n, d), 0.05);
        spec = 1.0;
        break;
    case mat_lacquer:
        albedo = 0.05;
        refl = fresnel(dot(n, d), 0.18);
        spec = 1.0;
        break;
    case mat_stone:
        albedo = stone_albedo(h.p);
        refl = 0.0;
        spec = 0.15;
        break;
    }
    double c = albedo * (sun * sun_power + amb);
    if (spec > 0.0 && sun > 0.0)
        c += spec * 3.0 * std::pow(std::max(0.0, dot(reflect(d, n), ld)), 80.0);
    // Distance haze so the floor melts into the horizon.
    const double fog = 1.0 - std::exp(-h.t * 0.011);
    if (refl > 0.0 && depth < 4)
        c = c * (1.0 - refl) + refl * radiance(p, reflect(d, n), sc, depth + 1);
    return lerp(c, 0.52, fog);
}

static std::vector<rgb8> render_backdrop(int w, int h) {
    build_scene();
    const vec3 target = {0.0, 1.55, 4.0};
    const vec3 fwd = normalize(target - eye);
    const vec3 right = normalize(cross(vec3{0.0, 1.0, 0.0}, fwd));
    const vec3 up = cross(fwd, right);
    const double half_h = std::tan(27.0 * 3.141592653589793 / 180.0);
    const double half_w = half_h * w / h;
    const int grid = 4; // 4 x 4 stratified samples per pixel
    std::vector<rgb8> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint64_t rng = 0x5EED0000ull + static_cast<uint64_t>(y) * 7919u + static_cast<uint64_t>(x) * 104729u;
            double sum = 0.0;
            // The ambient and sun-disc strata are shuffled against the pixel
            // strata, so their patterns do not line up with each other.
            const int shift = static_cast<int>(splitmix64(rng) % 16);
            for (int k = 0; k < grid * grid; ++k) {
                const double px = (x + ((k % grid) + rand01(rng)) / grid) / w;
                const double py = (y + ((k / grid) + rand01(rng)) / grid) / h;
                const vec3 d = normalize(fwd + right * ((2.0 * px - 1.0) * half_w) + up * ((1.0 - 2.0 * py) * half_h));
                const int ka = (k + shift) % 16, ks = (k * 5 + shift) % 16;
                sample_ctx sc;
                sc.u = ((ka % 4) + rand01(rng)) / 4.0;
                sc.v = ((ka / 4) + rand01(rng)) / 4.0;
                sc.su = ((ks % 4) + rand01(rng)) / 4.0;
                sc.sv = ((ks / 4) + rand01(rng)) / 4.0;
                // Clamp each sample so the sun's disc in a reflection stays a
                // bright spot instead of a blown-out square.
                sum += std::min(radiance(eye, d, sc, 0), 2.5);
            }
            double v = sum / (grid * grid);
            // Lens vignette darkens the corners and pulls the eye inward.
            const double cx = (x + 0.5) / w - 0.5, cy = (y + 0.5) / h - 0.5;
            v *= 1.0 - 0.5 * (cx * cx + cy * cy);
            // Film-like response: soft shoulder, then display gamma.
            v = 1.0 - std::exp(-1.35 * v);
            v = std::pow(v, 1.0 / 1.5);
            // Slightly crushed blacks give the print-like depth of a photo;
            // the mid-tones darker than the display gamma leaves them, so the
            // bright art drawn over the picture stands out.
            v = (v - 0.06) / 0.94;
            v = std::pow(clamp01(v), 1.35);
            // A little film grain keeps every scanline alive under the tint.
            v += (rand01(rng) - 0.5) * 0.02;
            const int level = static_cast<int>(std::lround(clamp01(v) * 245.0));
            const uint8_t g = static_cast<uint8_t>(level);
            out[static_cast<size_t>(y) * w + x] = {g, g, g};
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Gradient strip: one uniform grey per row; the ramp skips a level between
// rows 64 and 65 so that it ends exactly at black.

static std::vector<rgb8> make_gradient(int w, int h) {
    std::vector<rgb8> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // Row 64 gives 127 and row 65 gives 124, and row 127 ends at 0. Heights above 128 would go
        // negative here and wrap around in the cast.
        const uint8_t g = static_cast<uint8_t>(y <= 64 ? 255 - 2 * y : 254 - 2 * y);
        for (int x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * w + x] = {g, g, g};
    }
    return out;
}

// ---------------------------------------------------------------------------
// Shapes shared by the letters and the logo: each picture is painted on a
// supersampled grid of flags, then reduced to pixels.

static const int ss = 4; // samples per pixel along each axis

// Row-major flags, 1 for samples inside the shape. Width and height are ss times the pixel size,
// while the shapes themselves are described in pixels.
struct shape_grid {
    int w, h; // in samples
    std::vector<uint8_t> in;
};

static shape_grid new_grid(int pw, int ph) {
    return {pw * ss, ph * ss, std::vector<uint8_t>(static_cast<size_t>(pw * ss * ph * ss), 0)};
}

// Sets (or clears) every sample whose centre, in pixel units, lies inside.
static void fill(shape_grid &g, const std::function<bool(double, double)> &inside, bool value = true) {
    // Every fill overwrites earlier ones, so the order of calls matters: solid parts first, then
    // holes with value set to false. Samples outside the shape are left as they were.
    for (int sy = 0; sy < g.h; ++sy)
        for (int sx = 0; sx < g.w; ++sx) {
            const double x = (sx + 0.5) / ss, y = (sy + 0.5) / ss;
            if (inside(x, y))
                g.in[static_cast<size_t>(sy) * g.w + sx] = value;
        }
}

static std::function<bool(double, double)> rect(double x0, double y0, double x1, double y1) {
    // Half-open on both axes, so two rectangles that share an edge neither overlap nor leave a
    // gap. The bounds are captured by value, because the function outlives this call.
    return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

// Rectangle with each corner rounded by its own radius (tl, tr, br, bl).
static std::function<bool(double, double)> round_rect(double x0, double y0, double x1, double y1, double tl, double tr,
                                                      double br, double bl) {
    return [=](double x, double y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1)
            return false;
        // The circle test applies only to points in the square between a corner and its arc's
        // centre, and everything else in the rectangle passes. A radius of 0 leaves the corner
        // square.
        auto corner = [&](double cx, double cy, double r, bool active) {
            if (!active || r <= 0.0)
                return true;
            const double dx = x - cx, dy = y - cy;
            return dx * dx + dy * dy <= r * r;
        };
        if (!corner(x0 + tl, y0 + tl, tl, x < x0 + tl && y < y0 + tl))
            return false;
        if (!corner(x1 - tr, y0 + tr, tr, x > x1 - tr && y < y0 + tr))
            return false;
        if (!corner(x1 - br, y1 - br, br, x > x1 - br && y > y1 - br))
            return false;
        if (!corner(x0 + bl, y1 - bl, bl, x < x0 + bl && y > y1 - bl))
            return false;
        return true;
    };
}

// Convex polygon, points in clockwise order on screen (y down).
static std::function<bool(double, double)> polygon(std::vector<double> pts) {
    return [pts](double x, double y) {
        const size_t n = pts.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const double ax = pts[2 * i], ay = pts[2 * i + 1];
            const double bx = pts[2 * ((i + 1) % n)], by = pts[2 * ((i + 1) % n) + 1];
            // The cross product is negative when the point lies on the outer side of an edge. For
            // the edge (0,0) to (10,0), the point (5,3) gives 30 and passes, while (5,-1) gives
            // -10 and fails. Points listed in the opposite order would reject the interior.
            if ((bx - ax) * (y - ay) - (by - ay) * (x - ax) < 0.0)
                return false;
        }
        return true;
    };
}

// Samples beyond the grid count as outside, so callers can step over the border freely and a shape
// touching it still gets a bevel.
static bool at(const shape_grid &g, int sx, int sy) {
    return sx >= 0 && sy >= 0 && sx < g.w && sy < g.h && g.in[static_cast<size_t>(sy) * g.w + sx];
}

// How far (in samples, capped) one can walk from a sample in a direction
// before leaving the shape: the basis of the chiselled bevels.
static int run_length(const shape_grid &g, int sx, int sy, int dx, int dy, int cap) {
    // An edge sample returns 1, and cap + 1 means that no edge lies within reach. That is why
    // callers test the result with <= cap.
    for (int k = 1; k <= cap; ++k)
        if (!at(g, sx + dx * k, sy + dy * k))
            return k;
    return cap + 1;
}

static rgb8 to_rgb(double r, double g, double b) {
    auto q = [](double v) { return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v)))); };
    return {q(r), q(g), q(b)};
}

// ---------------------------------------------------------------------------
// The six letters: grey chiselled block capitals, each outlined in dark brown
// and set into a recessed block. Only the openings named per letter are mask;
// the other gaps show the block.

static const rgb8 letter_outline = {72, 38, 14};

// The face is stored in samples, the mask in whole pixels. Where the mask is set it wins over the
// face.
struct letter_art {
    int w, h;
    shape_grid face;
    std::vector<uint8_t> mask; // per pixel
};

// Both corners are inclusive, unlike rect, and nothing is clipped, so the coordinates must lie
// inside the letter.
static void mask_rect(letter_art &l, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            l.mask[static_cast<size_t>(y) * l.w + x] = 1;
}

static letter_art new_letter(int w, int h) {
    return {w, h, new_grid(w, h), std::vector<uint8_t>(static_cast<size_t>(w * h), 0)};
}

static letter_art letter_c() {
    letter_art l = new_letter(26, 30);
    fill(l.face, round_rect(1, 1, 25, 29, 7, 5, 5, 7));
    fill(l.face, rect(8, 7, 26, 22), false);
    // The opening was carved over rows 7 to 21 and the mask covers rows 8 to 20, which leaves one
    // brown row above and below it.
    mask_rect(l, 20, 8, 25, 20);
    return l;
}

static letter_art letter_r() {
    letter_art l = new_letter(26, 30);
    // A broad stem and a steep leg keep the R's weight to the left, clear of
    // the A that overlaps it while the letters overshoot.
    fill(l.face, round_rect(1, 1, 24, 14, 3, 6, 5, 0));
    fill(l.face, rect(1, 1, 9, 29));
    fill(l.face, polygon({11, 13, 18, 13, 23.5, 29, 16.5, 29}));
    fill(l.face, rect(9, 6, 17.5, 9.5), false);
    mask_rect(l, 25, 14, 25, 15);
    return l;
}

static letter_art letter_a() {
    letter_art l = new_letter(26, 30);
    fill(l.face, round_rect(1, 1, 25, 29, 8, 8, 0, 0));
    fill(l.face, round_rect(8, 7, 18, 12, 2, 2, 0, 0), false);
    fill(l.face, rect(8, 18, 18, 30), false);
    return l;
}

static letter_art letter_x() {
    letter_art l = new_letter(30, 30);
    fill(l.face, [](double x, double y) {
        // Two diagonal bands cross at the centre (15, 15), and the box trims their ends one pixel
        // short of the tile's edge.
        const bool in_box = x >= 1 && x < 29 && y >= 1 && y < 29;
        return in_box && (std::fabs(x - y) < 8.0 || std::fabs(x + y - 30.0) < 8.0);
    });
    // Four V notches, 10 pixels wide at the edge and 5 deep.
    for (int r = 0; r < 5; ++r)
        for (int c = 10 + r; c <= 19 - r; ++c) {
            // One step of the loop writes the same notch row on all four sides: top, bottom, left
            // and right. Row 0 covers columns 10 to 19 and row 4 only 14 and 15. This mirroring
            // works because the tile is square.
            l.mask[static_cast<size_t>(r) * 30 + c] = 1;
            l.mask[static_cast<size_t>(29 - r) * 30 + c] = 1;
            l.mask[static_cast<size_t>(c) * 30 + r] = 1;
            l.mask[static_cast<size_t>(c) * 30 + 29 - r] = 1;
        }
    return l;
}

static letter_art letter_e() {
    letter_art l = new_letter(26, 30);
    fill(l.face, round_rect(1, 1, 25, 29, 5, 2, 2, 5));
    fill(l.face, rect(8, 7, 26, 12), false);
    fill(l.face, rect(8, 18, 26, 23), false);
    // Shortens the middle arm to end at x = 22, while the outer arms reach 25.
    fill(l.face, rect(22, 12, 26, 18), false);
    mask_rect(l, 20, 8, 25, 10);
    mask_rect(l, 20, 19, 25, 21);
    return l;
}

static letter_art letter_d() {
    letter_art l = new_letter(27, 30);
    fill(l.face,
         [](double x, double y) { return x >= 1 && x < 26 && y >= 1 && y < 29 && x - y < 12.0 && x + y < 42.0; });
    fill(
        l.face,
        [](double x, double y) { return x >= 8 && x < 18.5 && y >= 7 && y < 23 && x - y < 4.5 && x + y < 33.5; },
        false);
    // Cut-off right-hand corners: right triangles with 13-pixel legs.
    for (int r = 0; r < 13; ++r)
        for (int c = 14 + r; c < 27; ++c) {
            // Row 0 masks columns 14 to 26 and row 12 only column 26. The face already ends at x -
            // y = 12, so a brown band remains along the slanted edge.
            l.mask[static_cast<size_t>(r) * 27 + c] = 1;
            l.mask[static_cast<size_t>(29 - r) * 27 + c] = 1;
        }
    return l;
}

// The brown outline: samples outside the face within this many samples of it.
static const int letter_outline_reach = 6;

// Outline behind the lower right of the face, in the shade the light misses.
static const rgb8 letter_outline_shaded = {46, 24, 8};

// Whether a sample outside the face lies within the outline's reach of it,
// and whether the face lies mostly up and to the left of it (the shaded side).
static bool near_face(const shape_grid &g, int sx, int sy, bool &shaded) {
    const int r = letter_outline_reach;
    int best = r * r + 1, side = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int d = dx * dx + dy * dy;
            if (d <= r * r && d < best && at(g, sx + dx, sy + dy)) {
                best = d;
                side = dx + dy;
            }
        }
    shaded = side < 0;
    return best <= r * r;
}

// The recess behind the face: a warm dark block, lit from the upper left, so
// the face throws a shadow onto it along its lower right.
static void block_colour(const shape_grid &g, int sx, int sy, double &r, double &gg, double &b) {
    double v = 128.0 - 34.0 * (sy / static_cast<double>(g.h));
    for (int k = 1; k <= 3 * ss; ++k)
        if (at(g, sx - k, sy - k)) {
            v *= 0.7;
            break;
        }
    r += v;
    gg += v * 0.8;
    b += v * 0.64;
}

static bool letter_mask_at(const letter_art &l, int px, int py) {
    return px >= 0 && py >= 0 && px < l.w && py < l.h && l.mask[static_cast<size_t>(py) * l.w + px];
}

static std::vector<rgb8> render_letter(const letter_art &l) {
    const shape_grid &g = l.face;
    const int bev = 2 * ss;
    std::vector<rgb8> out(static_cast<size_t>(l.w * l.h));
    for (int py = 0; py < l.h; ++py)
        for (int px = 0; px < l.w; ++px) {
            if (letter_mask_at(l, px, py)) {
                out[static_cast<size_t>(py) * l.w + px] = mask_colour;
                continue;
            }
            // The tile meets the mask and the screen through a solid outline.
            if (letter_mask_at(l, px - 1, py) || letter_mask_at(l, px + 1, py) || letter_mask_at(l, px, py - 1) ||
                letter_mask_at(l, px, py + 1) || px == 0 || py == 0) {
                out[static_cast<size_t>(py) * l.w + px] = letter_outline;
                continue;
            }
            if (px == l.w - 1 || py == l.h - 1) {
                out[static_cast<size_t>(py) * l.w + px] = letter_outline_shaded;
                continue;
            }
            double r = 0, gg = 0, b = 0;
            for (int j = 0; j < ss; ++j)
                for (int i = 0; i < ss; ++i) {
                    const int sx = px * ss + i, sy = py * ss + j;
                    double v;
                    if (!at(g, sx, sy)) {
                        bool shaded = false;
                        if (near_face(g, sx, sy, shaded)) {
                            const rgb8 &o = shaded ? letter_outline_shaded : letter_outline;
                            r += o.r;
                            gg += o.g;
                            b += o.b;
                        } else {
                            block_colour(g, sx, sy, r, gg, b);
                        }
                        continue;
                    }
                    const int up = run_length(g, sx, sy, 0, -1, bev), left = run_length(g, sx, sy, -1, 0, bev);
                    const int down = run_length(g, sx, sy, 0, 1, bev), right = run_length(g, sx, sy, 1, 0, bev);
                    const int lit = std::min(up, left), shade = std::min(down, right);
                    if (lit <= bev && lit <= shade)
                        v = up <= left ? 236.0 : 210.0;
                    else if (shade <= bev)
                        v = down <= right ? 78.0 : 104.0;
                    else
                        v = 182.0 - 48.0 * (sy / static_cast<double>(g.h));
                    r += v;
                    gg += v;
                    b += v;
                }
            const double n = ss * ss;
            out[static_cast<size_t>(py) * l.w + px] = to_rgb(r / n, gg / n, b / n);
        }
    return out;
}

// ---------------------------------------------------------------------------
// Logo: "VORNHOLT" in slanted gold block capitals with a dark outline.

static const rgb8 logo_outline = {40, 18, 6};
static const rgb8 logo_shadow = {12, 6, 2};

static const double glyph_w = 23.5, glyph_h = 58.0;

// Whether (u, v) lies inside the glyph, in its own glyph_w x glyph_h box.
static bool glyph_inside(char c, double u, double v) {
    const double W = glyph_w, H = glyph_h, s = 5.6;
    auto in_rect = [&](double x0, double y0, double x1, double y1) { return u >= x0 && u < x1 && v >= y0 && v < y1; };
    switch (c) {
    case 'V': {
        // Arms narrower than the other strokes, slanting in from a fifth of
        // the height, so the V does not read as a U.
        const double a = s - 1.2;
        const bool outer = polygon({0, 0, W, 0, W, H * 0.2, W / 2 + 3.2, H, W / 2 - 3.2, H, 0, H * 0.2})(u, v);
        const bool notch = polygon({a, -1, W - a, -1, W - a, H * 0.17, W / 2, H - s * 1.5, a, H * 0.17})(u, v);
        return outer && !notch;
    }
    case 'O':
        return round_rect(0, 0, W, H, 10, 10, 10, 10)(u, v) && !round_rect(s, s, W - s, H - s, 3, 3, 3, 3)(u, v);
    case 'R': {
        const double bowl = H * 0.56;
        const bool top = round_rect(0, 0, W, bowl, 3, 10, 10, 0)(u, v) &&
                         !round_rect(s, s * 0.9, W - s, bowl - s * 0.9, 0, 3, 3, 0)(u, v);
        const bool leg = polygon({W - s - 4, bowl - 2, W - 4, bowl - 2, W, H, W - s, H})(u, v);
        return top || leg || in_rect(0, 0, s, H);
    }
    case 'N':
        return in_rect(0, 0, s, H) || in_rect(W - s, 0, W, H) || polygon({0, 0, s + 1, 0, W, H, W - s - 1, H})(u, v);
    case 'H':
        return in_rect(0, 0, s, H) || in_rect(W - s, 0, W, H) || in_rect(0, H * 0.42, W, H * 0.42 + s);
    case 'L':
        return in_rect(0, 0, s, H) || in_rect(0, H - s, W, H);
    case 'T':
        return in_rect(-1, 0, W + 1, s) || in_rect(W / 2 - s / 2, 0, W / 2 + s / 2, H);
    }
    return false;
}

static std::vector<rgb8> render_logo(int w, int h) {
    const char *name = "VORNHOLT";
    const double gap = 6.5, slant = 0.13;
    const double top = (h - glyph_h) / 2.0;
    // The T tucks its stem under its bar, so it may sit closer to the L.
    const double kern[8] = {0, 0, 0, 0, 0, 0, 0, -9.0};
    double pos[8], x_end = 0.0;
    for (int i = 0; i < 8; ++i) {
        pos[i] = x_end + kern[i];
        x_end = pos[i] + glyph_w + gap;
    }
    const double total = x_end - gap + slant * glyph_h;
    const double left = (w - total) / 2.0;
    shape_grid g = new_grid(w, h);
    fill(g, [&](double x, double y) {
        const double v = y - top;
        for (int i = 0; i < 8; ++i) {
            const double u = x - left - pos[i] - slant * (glyph_h - v);
            if (u > -2 && u < glyph_w + 2 && glyph_inside(name[i], u, v))
                return true;
        }
        return false;
    });
    // The outline ring: every sample within 2 pixels of the lettering.
    const int rad = static_cast<int>(2.0 * ss);
    std::vector<uint8_t> ring(g.in.size(), 0);
    for (int sy = 0; sy < g.h; ++sy)
        for (int sx = 0; sx < g.w; ++sx) {
            if (!at(g, sx, sy))
                continue;
            for (int dy = -rad; dy <= rad; ++dy)
                for (int dx = -rad; dx <= rad; ++dx) {
                    const int x = sx + dx, y = sy + dy;
                    if (dx * dx + dy * dy <= rad * rad && x >= 0 && y >= 0 && x < g.w && y < g.h)
                        ring[static_cast<size_t>(y) * g.w + x] = 1;
                }
        }
    const int bev = 2 * ss;
    std::vector<rgb8> out(static_cast<size_t>(w * h));
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            int covered = 0;
            double r = 0, gg = 0, b = 0;
            for (int j = 0; j < ss; ++j)
                for (int i = 0; i < ss; ++i) {
                    const int sx = px * ss + i, sy = py * ss + j;
                    covered += ring[static_cast<size_t>(sy) * g.w + sx];
                    if (!at(g, sx, sy)) {
                        r += logo_outline.r;
                        gg += logo_outline.g;
                        b += logo_outline.b;
                        continue;
                    }
                    // Metallic gold: a full gold top brightening toward a
                    // sharp horizon line, orange-brown rising again below.
                    // The top starts dark enough for the pale lit bevel
                    // above it to show.
                    const double t = (sy / static_cast<double>(ss) - top) / glyph_h;
                    double cr, cg, cb;
                    if (t < 0.5) {
                        const double k = t / 0.5;
                        cr = lerp(236, 255, k);
                        cg = lerp(170, 236, k);
                        cb = lerp(44, 150, k);
                    } else {
                        const double k = (t - 0.5) / 0.5;
                        cr = lerp(192, 250, k);
                        cg = lerp(102, 186, k);
                        cb = lerp(16, 58, k);
                    }
                    const int up = run_length(g, sx, sy, 0, -1, bev), left = run_length(g, sx, sy, -1, 0, bev);
                    const int down = run_length(g, sx, sy, 0, 1, bev), right = run_length(g, sx, sy, 1, 0, bev);
                    const int lit = std::min(up, left), shade = std::min(down, right);
                    if (lit <= bev && lit <= shade) {
                        const double k = up <= left ? 0.75 : 0.45;
                        cr = lerp(cr, 255, k);
                        cg = lerp(cg, 252, k);
                        cb = lerp(cb, 220, k);
                    } else if (shade <= bev) {
                        const double k = down <= right ? 0.55 : 0.4;
                        cr = lerp(cr, 110, k);
                        cg = lerp(cg, 42, k);
                        cb = lerp(cb, 4, k);
                    }
                    r += cr;
                    gg += cg;
                    b += cb;
                }
            // Hard mask edge: a pixel is either opaque or pure mask.
            if (covered * 2 < ss * ss) {
                out[static_cast<size_t>(py) * w + px] = mask_colour;
                continue;
            }
            const double n = ss * ss;
            out[static_cast<size_t>(py) * w + px] = to_rgb(r / n, gg / n, b / n);
        }
    // A one-pixel drop shadow to the lower right sets the lettering off
    // whatever lies behind it.
    const std::vector<rgb8> lettering = out;
    auto is_mask = [&](int x, int y) {
        const rgb8 &p = lettering[static_cast<size_t>(y) * w + x];
        return p.r == mask_colour.r && p.g == mask_colour.g && p.b == mask_colour.b;
    };
    for (int py = 1; py < h; ++py)
        for (int px = 1; px < w; ++px)
            if (is_mask(px, py) && !is_mask(px - 1, py - 1))
                out[static_cast<size_t>(py) * w + px] = logo_shadow;
    return out;
}

// ---------------------------------------------------------------------------

static bool save(const std::string &dir, const char *name, int w, int h, const std::vector<rgb8> &px) {
    // A failed write is reported here and returned as false, and the caller decides whether to go
    // on.
    const std::string path = dir + "/" + name;
    if (!write_bmp24(path, w, h, px)) {
        std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = save(dir, "grad.bmp", 640, 128, make_gradient(640, 128));
    const letter_art letters[] = {letter_c(), letter_r(), letter_a(), letter_x(), letter_e(), letter_d()};
    for (int i = 0; i < 6; ++i) {
        const std::string name = "craxed" + std::to_string(i + 1) + ".bmp";
        // save stands before && ok so that it runs even after an earlier failure. The remaining
        // pictures are still written, and the exit code is 1 if any of them failed.
        ok = save(dir, name.c_str(), letters[i].w, letters[i].h, render_letter(letters[i])) && ok;
    }
    ok = save(dir, "logo.bmp", 240, 66, render_logo(240, 66)) && ok;
    ok = save(dir, "bg.bmp", 740, 580, render_backdrop(740, 580)) && ok;
    return ok ? 0 : 1;
}
