#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A small picture of up to 16 colours, drawn in code, and its GIF file. The simulated site serves such
// pictures of its own making for its images, so that a shown page has something to see.
class GifPicture {
public:
    struct Colour {
        std::uint8_t red = 0, green = 0, blue = 0;
    };
    static constexpr std::size_t MaxColours = 16;

    // Every pixel starts as colour 0.
    GifPicture(int width, int height, const std::vector<Colour>& palette);

    // Pixels outside the picture are left alone.
    void fill(int left, int top, int width, int height, std::uint8_t colour);
    void disc(int centreX, int centreY, int radius, std::uint8_t colour);
    void line(int x0, int y0, int x1, int y1, std::uint8_t colour);

    // GIF89a bytes. The codes go out without compression (a clear code before the code width would
    // grow), which every decoder reads and which needs no dictionary: these pictures are tiny.
    std::string gif() const;

private:
    int Width;
    int Height;
    std::array<Colour, MaxColours> Palette{};
    std::vector<std::uint8_t> Pixels;
};
