#pragma once

#include <string>
#include <string_view>

// The simulated site's pictures, drawn by the simulator itself (no third-party artwork): GIF bytes for
// "/images/" + name, or nothing for a name the site does not have.
namespace site_pictures {

// logo.gif, rates.gif (the tariff icon), barcode.gif, spacer.gif (1x1, transparent).
std::string gifNamed(std::string_view name);

} // namespace site_pictures
