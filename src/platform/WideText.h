// Text at the boundary of the Windows backends: UTF-8 inside the program, UTF-16 at the
// system's wide-character calls. Paths inside the program separate folders with "/", which
// the file calls take as it is; the shell and shortcut calls want "\". Pure; any thread.
// Only the *_win32 files include this header.
#pragma once

#include <string>
#include <string_view>

// UTF-8 -> UTF-16; an ill-formed part becomes U+FFFD.
std::wstring ToWide(std::string_view utf8);
// UTF-16 -> UTF-8; a lone surrogate becomes U+FFFD.
std::string FromWide(std::wstring_view wide);

// A path for the shell's calls, every "/" made "\"; and back for a path the system gave.
std::wstring ToWidePath(std::string_view utf8Path);
std::string FromWidePath(std::wstring_view widePath);

// Sets errno to the C library's code nearest the thread's last system error, so the callers
// of the backends see the causes they see on every system; returns that code.
int ErrnoFromLastError();

// Appends one word of a command line as the C runtime's parser of the started program reads
// it back: quoted when it is empty or holds a blank or a quote, a quote escaped by a
// backslash, and backslashes doubled only where a quote follows them.
void AppendQuotedArgument(std::wstring& line, const std::wstring& word);
