#include "platform/CommandArguments.h"

// The bytes as the caller gave them: UTF-8 wherever names are.
std::vector<std::string> CommandArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
