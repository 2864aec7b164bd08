// The window icon of Trevant: an opened package with an arrow leaving it, 32 x 32.
#pragma once

namespace unpacker {

// clang-format off
inline const char* const kTrevantIcon[] = {
    "32 32 6 1",
    ". c None",
    "k c #3a2a10",
    "b c #c89b5a",
    "l c #e0bb7e",
    "t c #f3e6c4",
    "g c #2f9e44",
    "...............gg...............",
    "..............gggg..............",
    ".............gggggg.............",
    "............gggggggg............",
    "...........gggggggggg...........",
    "..........gggggggggggg..........",
    ".........gggggggggggggg.........",
    ".............gggggg.............",
    "lllllllll....gggggg....lllllllll",
    "llllllllll...gggggg...llllllllll",
    ".llllllllll..gggggg..llllllllll.",
    "..llllllllll.gggggg.llllllllll..",
    "...llllllllllggggggllllllllll...",
    "....lllllllllgggggglllllllll....",
    "....kkkkkkkkkkkkkkkkkkkkkkkk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kbbbbbbbbbttttbbbbbbbbbk....",
    "....kkkkkkkkkkkkkkkkkkkkkkkk....",
    "................................",
    "................................"
};
// clang-format on

}  // namespace unpacker
