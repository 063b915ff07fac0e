// Reading and retargeting the program of a freedesktop.org desktop entry, on its bytes.
// Pure functions: no disk access, safe on any thread.
//
// Only the [Desktop Entry] group counts. Its Exec value is undone in two stages, as desktop
// entries require: the string escapes (\s \n \t \r \\) first, then the quoting of the
// command line (an argument in double quotes, with \" \` \$ \\ inside), and "%%" stands for
// one "%". The program is the first word of the result.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The program that the entry's Exec key starts, unquoted and unescaped; nullopt when the
// entry has no [Desktop Entry] group, no Exec key or an Exec key without a word.
std::optional<std::string> DesktopEntryProgram(std::string_view entry);

// The entry with its Exec program replaced by newProgram, and its TryExec value too when
// that named exactly the same program. Every other byte stays: the arguments and field codes,
// other keys and groups, comments, blank lines and line endings. Where the new program lies
// in the old one's folder only the file-name part is rewritten, so the folder keeps the
// spelling it had. nullopt when the entry has no Exec program.
std::optional<std::string> RetargetDesktopEntry(std::string_view entry,
                                                std::string_view newProgram);

// One command-line word as an Exec value holds it: quoted when it holds a character that the
// command line reserves, escaped for the string value around it.
std::string QuoteExecWord(std::string_view word);
