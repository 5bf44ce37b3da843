/*
 * Draws small GIF pictures afresh on each call from rectangles, lines and discs in one shared
 * palette. gifNamed picks the drawing by exact file name; later shapes paint over earlier ones, so
 * the order of the drawing calls decides what stays visible.
 */
#include "SitePictures.h"

#include <array>
#include <cstdint>

#include "GifPicture.h"
#include "SitePages.h"

namespace site_pictures {
namespace {

// The values index Palette, so both lists must keep the same order.
enum : std::uint8_t { White, Blue, LightBlue, Gold, Brown, Black };
const std::vector<GifPicture::Colour> Palette{{255, 255, 255}, {0, 84, 166},  {160, 196, 232},
                                              {240, 190, 40},  {140, 90, 10}, {0, 0, 0}};

// A blue plate with an envelope and three white strokes for the site's name.
std::string logo() {
    GifPicture picture(180, 60, Palette);
    picture.fill(0, 0, 180, 60, Blue);
    picture.fill(14, 14, 50, 32, White);
    // Two pixels smaller on each side than the white rectangle, which leaves that one visible as
    // an outline.
    picture.fill(16, 16, 46, 28, Blue);
    picture.line(16, 16, 39, 33, White);
    picture.line(61, 16, 38, 33, White);
    picture.fill(76, 16, 88, 7, White);
    picture.fill(76, 28, 70, 5, LightBlue);
    picture.fill(76, 38, 80, 5, LightBlue);
    return picture.gif();
}

// A gold coin with a rouble-like mark.
std::string rates() {
    GifPicture picture(16, 16, Palette);
    picture.disc(7, 7, 7, Brown);
    // One pixel less in radius than the brown disc beneath, so a brown rim remains.
    picture.disc(7, 7, 6, Gold);
    picture.fill(6, 3, 2, 9, Brown);
    picture.fill(6, 3, 4, 2, Brown);
    picture.fill(9, 4, 2, 2, Brown);
    picture.fill(6, 6, 4, 1, Brown);
    picture.fill(4, 9, 6, 1, Brown);
    return picture.gif();
}

// Bars of one, two and three units from a fixed pattern, between quiet zones.
std::string barcode() {
    GifPicture picture(190, 40, Palette);
    constexpr std::array<int, 48> widths{2, 1, 1, 3, 1, 2, 2, 1, 3, 1, 1, 2, 1, 1, 2, 3,
                                         2, 1, 1, 2, 3, 1, 2, 1, 1, 3, 2, 1, 1, 2, 2, 2,
                                         1, 1, 3, 1, 2, 1, 1, 3, 1, 2, 2, 1, 1, 1, 3, 2};
    // The widths add up to 80 units of two pixels, so x runs from 8 to 168 and stays inside the
    // 190 pixels.
    int x = 8;
    bool bar = true;
    for (const int units : widths) {
        if (bar)
            picture.fill(x, 2, units * 2, 36, Black);
        x += units * 2;
        bar = !bar;
    }
    return picture.gif();
}

} // namespace

std::string gifNamed(std::string_view name) {
    if (name == "logo.gif")
        return logo();
    if (name == "rates.gif")
        return rates();
    if (name == "barcode.gif")
        return barcode();
    if (name == "spacer.gif")
        return std::string{site_pages::pixelGif()};
    // An empty string makes the server answer 404.
    return {};
}

} // namespace site_pictures
