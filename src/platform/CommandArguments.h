// The command line's arguments in UTF-8, as the rest of the program takes text. Windows hands
// main its arguments in the ANSI code page, which cannot hold every name; there they are read
// again as the system keeps them. Pure apart from that; main thread.
#pragma once

#include <string>
#include <vector>

// Every argument, the program's name first.
std::vector<std::string> CommandArguments(int argc, char** argv);
