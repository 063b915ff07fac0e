#include "app/WindowModuleImage.h"

// The build names the module file in RW_WINDOW_MODULE_FILE and rebuilds this file whenever
// that changes. The bytes go into read-only data of their own, hidden from other modules.
asm(".section .rodata.rw_window_module, \"a\"\n"
    ".balign 64\n"
    ".hidden rw_window_module_begin\n"
    "rw_window_module_begin:\n"
    ".incbin \"" RW_WINDOW_MODULE_FILE
    "\"\n"
    ".hidden rw_window_module_end\n"
    "rw_window_module_end:\n"
    ".previous\n");

extern "C" const unsigned char rw_window_module_begin[];
extern "C" const unsigned char rw_window_module_end[];

std::span<const unsigned char> WindowModuleImage() {
    return {rw_window_module_begin, rw_window_module_end};
}
