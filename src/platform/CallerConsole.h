// Standard output and error of a program that may have been built without a console of its
// own (a window program on Windows): where they lead nowhere, they are joined to the console
// of the program that started this one, so what a command prints reaches the person who
// typed it. Main thread, before anything is printed.
#pragma once

void UseCallerConsole();
