/*
 * Draws into an in-memory grid of colour numbers and turns that grid into the bytes of a GIF. The
 * constructor fixes size and palette, the drawing methods change pixels through fill(), which does
 * the clipping, and gif() reads the result without changing it. CodeWriter packs the 5-bit codes
 * of the image data into bytes for gif().
 */
#include "GifPicture.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

constexpr int MinCodeSize = 4; // 16 colours
constexpr unsigned ClearCode = 1u << MinCodeSize;
constexpr unsigned EndCode = ClearCode + 1;
constexpr int CodeWidth = MinCodeSize + 1;
// A decoder adds a dictionary entry for every code but the first after a clear; after this many
// literals the next entry would need a wider code, so a clear code comes first.
constexpr int LiteralsPerClear = (1 << MinCodeSize) - 2;

void putWord(std::string& out, int value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

// Packs codes least significant bit first, as GIF's LZW stream has them.
class CodeWriter {
public:
    // Fewer than 8 bits are left over from the call before, so at most 7 + 5 = 12 are held here.
    // Code 16 and then code 1 give 16 | (1 << 5) = 0x30: that byte goes out and two zero bits
    // wait.
    void put(unsigned code) {
        Bits |= code << Count;
        Count += CodeWidth;
        while (Count >= 8) {
            Bytes += static_cast<char>(Bits & 0xffu);
            Bits >>= 8;
            Count -= 8;
        }
    }
    // Pads the last partial byte with zero bits; to be called once, after the last code.
    std::string finish() {
        if (Count > 0)
            Bytes += static_cast<char>(Bits & 0xffu);
        return Bytes;
    }

private:
    std::string Bytes;
    unsigned Bits = 0;
    int Count = 0;
};

} // namespace

// Pixels is sized before the body can check the arguments; max() keeps a negative size from
// wrapping to a huge one, so that it reaches the throw below.
GifPicture::GifPicture(int width, int height, const std::vector<Colour>& palette)
    : Width(width), Height(height),
      Pixels(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0))) {
    if (width <= 0 || height <= 0 || width > 0xffff || height > 0xffff || palette.empty() ||
        palette.size() > MaxColours)
        throw std::invalid_argument("GifPicture: size or palette out of range");
    // Entries beyond the given palette stay black, as the file's table has 16 entries whatever the
    // palette's size.
    std::copy(palette.begin(), palette.end(), Palette.begin());
}

// The colour must be below 16: gif() writes a pixel's value as its code, and 16 and 17 mean clear
// and end.
void GifPicture::fill(int left, int top, int width, int height, std::uint8_t colour) {
    for (int y = std::max(top, 0); y < std::min(top + height, Height); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, Width); ++x)
            Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                   static_cast<std::size_t>(x)] = colour;
}

// Radius 0 paints one pixel, radius 1 a plus sign of five.
void GifPicture::disc(int centreX, int centreY, int radius, std::uint8_t colour) {
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x)
            if (x * x + y * y <= radius * radius)
                fill(centreX + x, centreY + y, 1, 1, colour);
}

void GifPicture::line(int x0, int y0, int x1, int y1, std::uint8_t colour) {
    // Bresenham's line.
    const int dx = std::abs(x1 - x0);
    // Kept negative, so that one error term serves both axes. From (0,0) to (2,1) the error starts
    // at 2 - 1 = 1, both tests pass, and the next pixels are (1,1) and (2,1).
    const int dy = -std::abs(y1 - y0);
    const int stepX = x0 < x1 ? 1 : -1;
    const int stepY = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    while (true) {
        fill(x0, y0, 1, 1, colour);
        if (x0 == x1 && y0 == y1)
            return;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y0 += stepY;
        }
    }
}

std::string GifPicture::gif() const {
    std::string out = "GIF89a";
    putWord(out, Width);
    putWord(out, Height);
    // A global colour table of 16 entries, 8 bits per primary.
    out += static_cast<char>(0x80 | (7 << 4) | (MinCodeSize - 1));
    out += '\0'; // background colour
    out += '\0'; // no aspect ratio
    for (const Colour& colour : Palette) {
        out += static_cast<char>(colour.red);
        out += static_cast<char>(colour.green);
        out += static_cast<char>(colour.blue);
    }
    out += ',';
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, Width);
    putWord(out, Height);
    out += '\0'; // no local table, not interlaced
    out += static_cast<char>(MinCodeSize);

    CodeWriter codes;
    // Starts at the limit so that a clear code precedes the first pixel.
    int sinceClear = LiteralsPerClear;
    for (const std::uint8_t pixel : Pixels) {
        if (sinceClear == LiteralsPerClear) {
            codes.put(ClearCode);
            sinceClear = 0;
        }
        codes.put(pixel);
        ++sinceClear;
    }
    codes.put(EndCode);
    const std::string data = codes.finish();
    // Image data goes in blocks of at most 255 bytes, each after its length byte; the zero length
    // below ends them.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t block = std::min<std::size_t>(255, data.size() - at);
        out += static_cast<char>(block);
        out.append(data, at, block);
    }
    out += '\0';
    out += ';';
    return out;
}
