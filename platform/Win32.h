// The system calls the program makes, under their usual names, with the back-end's meaning.
#pragma once

#include <cstdint>

#include "platform/Types.h"

namespace platform {

using HWND = std::intptr_t;    // a window or control (its address), or one of the HWND_ values
using HANDLE = std::intptr_t;  // 0 is no handle

constexpr HWND HWND_TOPMOST = -1;
constexpr HWND HWND_NOTOPMOST = -2;
constexpr unsigned SWP_NOSIZE = 0x1;
constexpr unsigned SWP_NOMOVE = 0x2;

// Topmost group of a window; only the HWND_TOPMOST / HWND_NOTOPMOST change is carried out.
Long SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, unsigned flags);

// A named, per-user mutex. Nothing ever waits on it; it is held until released.
HANDLE CreateMutexA(const void* securityAttributes, Boolean initialOwner, const char* name);
Long ReleaseMutex(HANDLE mutex);
Long CloseHandle(HANDLE handle);

}  // namespace platform
