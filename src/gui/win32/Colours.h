// The colours of the program's windows.
#pragma once

#include <windows.h>

inline constexpr COLORREF kDialogColour = RGB(174, 191, 236);
inline constexpr COLORREF kHeaderColour = RGB(191, 205, 240);
inline constexpr COLORREF kValueColour = RGB(255, 255, 255);
