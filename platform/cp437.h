// Code page 437 as the PC's text screen shows it: every byte is a glyph,
// the control bytes 0x01 to 0x1F and 0x7F included (☺ ☻ ♥ ... ⌂), 0x00
// shows as a blank. Plus a plain ASCII stand-in for each glyph, for
// terminals whose locale cannot show the box drawing.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace plat {

// The Unicode code point shown for a code page 437 byte.
char32_t cp437_to_unicode(uint8_t byte);

// The ASCII character shown for a code page 437 byte where only ASCII can
// be displayed (frames become + - | =, shades #, arrows ^ v < >, letters
// with accents their base letter).
char cp437_to_ascii(uint8_t byte);

// The code page 437 byte that shows `cp`, for characters typed on a
// terminal: ASCII as itself, other characters by the glyph table; -1 when
// the code page has no such glyph.
int unicode_to_cp437(char32_t cp);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// The UTF-8 text of a run of code page 437 bytes, one glyph per byte.
std::string cp437_to_utf8(std::span<const uint8_t> bytes);

}  // namespace plat
