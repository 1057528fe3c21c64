// The Win32 API as the saver uses it, served on Linux by the stand-in platform.
#pragma once

#include "win32_base.h"
