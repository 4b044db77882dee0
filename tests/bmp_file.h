// Reads the media's 24-bit BMP files exactly as stored, for tests that check
// the committed pictures without the library's colour conversion; and what
// those tests ask of a colour.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct bmp_pixel {
    int r, g, b;
};

struct bmp_image {
    int width = 0, height = 0, bits = 0, compression = -1;
    std::vector<bmp_pixel> px; // row 0 at the top; empty unless 24-bit uncompressed
    std::string error;
};

// A colour near the mask colour (magenta) but not it, or drifted toward
// purple, as a blend with the mask comes out: it would show as a pink fringe
// around a sprite.
inline bool near_magenta(int r, int g, int b) {
    if (r == 255 && g == 0 && b == 255)
        return false;
    const int dr = 255 - r, dg = g, db = 255 - b;
    return dr * dr + dg * dg + db * db < 120 * 120 || (r - g > 60 && b - g > 60);
}

inline uint32_t bmp_le(const std::vector<uint8_t> &d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | d[at + static_cast<size_t>(i)];
    return v;
}

// Uncompressed 24-bit, bottom-up or top-down; other formats keep their
// header fields and no pixels.
inline bmp_image read_bmp(const std::string &path) {
    bmp_image img;
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        img.error = "cannot open " + path;
        return img;
    }
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') {
        img.error = path + " is not a BMP";
        return img;
    }
    const uint32_t offset = bmp_le(d, 10, 4);
    img.width = static_cast<int32_t>(bmp_le(d, 18, 4));
    const int32_t h = static_cast<int32_t>(bmp_le(d, 22, 4));
    img.height = std::abs(h);
    img.bits = static_cast<int>(bmp_le(d, 28, 2));
    img.compression = static_cast<int>(bmp_le(d, 30, 4));
    if (img.bits != 24 || img.compression != 0 || img.width <= 0 || img.height == 0)
        return img;
    const size_t stride = (static_cast<size_t>(img.width) * 3 + 3) & ~static_cast<size_t>(3);
    if (d.size() < offset + stride * static_cast<size_t>(img.height)) {
        img.error = path + " is truncated";
        return img;
    }
    img.px.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
    for (int y = 0; y < img.height; ++y) {
        const int row = h > 0 ? img.height - 1 - y : y;
        const size_t base = offset + stride * static_cast<size_t>(row);
        for (int x = 0; x < img.width; ++x) {
            const size_t at = base + static_cast<size_t>(x) * 3;
            img.px[static_cast<size_t>(y) * img.width + x] = {d[at + 2], d[at + 1], d[at]};
        }
    }
    return img;
}
