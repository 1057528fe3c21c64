// What a user sees of the saver and tests look for: the title of its windows and the colour a
// frame is cleared to. Plain values, so that tests that watch the saver from outside (on an X
// server, under Wine) take them from here too.
#pragma once

// The class name of the saver's windows, also their title.
const char kWindowClassName[] = "Alvenor Tressik - Quillane";

// The colour every frame is cleared to before the quad covers it, 0xAARRGGBB.
const unsigned int kClearColor = 0xFF4C6680;
