// Tiny BMP writers shared by the media generators: 24-bit true colour and
// 8-bit paletted, bottom-up, no compression, so `dat` and any viewer read them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct rgb8 {
    uint8_t r, g, b;
};

namespace bmp_detail {
// Appends the low 16 bits of v, low byte first as BMP demands, whatever the byte order of the
// host: 0x1234 becomes 34 12. Higher bits are dropped.
inline void put16(std::vector<uint8_t> &o, uint32_t v) {
    o.push_back(v & 0xff);
    o.push_back((v >> 8) & 0xff);
}
inline void put32(std::vector<uint8_t> &o, uint32_t v) {
    put16(o, v & 0xffff);
    put16(o, v >> 16);
}
inline void header(std::vector<uint8_t> &o, int w, int h, int bpp, uint32_t palette_bytes, uint32_t image_bytes) {
    // Counted from the start of the file, so o has to be empty on entry. The result is 54 for
    // 24-bit images and 54 + 1024 = 1078 for paletted ones.
    const uint32_t offset = 14 + 40 + palette_bytes;
    o.push_back('B');
    o.push_back('M');
    put32(o, offset + image_bytes);
    put32(o, 0);
    put32(o, offset);
    put32(o, 40);
    put32(o, static_cast<uint32_t>(w));
    // A positive height declares the rows bottom-up, which is why both writers run y from h - 1
    // down to 0.
    put32(o, static_cast<uint32_t>(h));
    put16(o, 1);
    put16(o, static_cast<uint32_t>(bpp));
    put32(o, 0);
    put32(o, image_bytes);
    put32(o, 2835);
    put32(o, 2835);
    put32(o, bpp == 8 ? 256 : 0);
    put32(o, 0);
}
inline bool save(const std::string &path, const std::vector<uint8_t> &o) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(o.data(), 1, o.size(), f) == o.size();
    // fclose stands first in the expression so that the file is closed even after a short write;
    // it also reports buffered data that failed to reach the disk.
    return std::fclose(f) == 0 && ok;
}
} // namespace bmp_detail

// pixels: w*h entries, row 0 at the top.
inline bool write_bmp24(const std::string &path, int w, int h, const std::vector<rgb8> &pixels) {
    // Rows are padded to a multiple of four bytes: 273 pixels take 819 bytes and get a stride of
    // 820.
    const int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> o;
    bmp_detail::header(o, w, h, 24, 0, static_cast<uint32_t>(stride * h));
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const rgb8 &p = pixels[static_cast<size_t>(y) * w + x];
            o.push_back(p.b);
            o.push_back(p.g);
            o.push_back(p.r);
        }
        for (int pad = w * 3; pad < stride; ++pad)
            o.push_back(0);
    }
    return bmp_detail::save(path, o);
}

// index: w*h palette indices, row 0 at the top; palette: up to 256 colours.
inline bool write_bmp8(const std::string &path, int w, int h, const std::vector<uint8_t> &index,
                       const std::vector<rgb8> &palette) {
    const int stride = (w + 3) & ~3;
    std::vector<uint8_t> o;
    bmp_detail::header(o, w, h, 8, 256 * 4, static_cast<uint32_t>(stride * h));
    for (int i = 0; i < 256; ++i) {
        // The header announces 256 entries, so a shorter palette is filled up with black; colours
        // past the 256th are ignored.
        const rgb8 p = i < static_cast<int>(palette.size()) ? palette[i] : rgb8{0, 0, 0};
        o.push_back(p.b);
        o.push_back(p.g);
        o.push_back(p.r);
        o.push_back(0);
    }
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x)
            o.push_back(index[static_cast<size_t>(y) * w + x]);
        for (int pad = w; pad < stride; ++pad)
            o.push_back(0);
    }
    return bmp_detail::save(path, o);
}
