// Identifiers of the program's built-in resources, shared by the resource script and the code.
#pragma once

#define IDS_DESCRIPTION 1  // the name the Screen Saver dialog lists
#define IDI_SAVER 1
#define IDR_ACCELERATOR 101
#define ID_TOGGLE_FULLSCREEN 101
#define IDR_VERTEX_SHADER 103
#define IDR_PIXEL_SHADER 104
