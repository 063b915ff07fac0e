// The window module's image (WindowModule.h), linked into the program as bytes. Its pages are
// read only when the module is loaded.
#pragma once

#include <span>

std::span<const unsigned char> WindowModuleImage();
