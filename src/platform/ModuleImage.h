// Loading a shared module that the program carries inside itself as bytes, its image, so
// that the program stays one file (a self-replacement swaps one executable) while code that
// only some runs need, with the libraries it pulls in, costs the other runs nothing.
//
// Main thread; blocks while the image is copied and loaded (milliseconds per megabyte).
#pragma once

#include <span>
#include <string>

// Loads `image`, naming it `name` where the system lists loaded modules, and returns the
// address of its symbol `entry`; null when that fails, with `error` saying why (no memory
// for the copy, a library or symbol the module needs is missing, no such entry). The module
// resolves every symbol when it is loaded and stays loaded until the process ends.
void* LoadModuleImage(std::span<const unsigned char> image, const std::string& name,
                      const char* entry, std::string& error);
