// The system calls the program makes, under their usual names, with the back-end's meaning.
#pragma once

#include <cstdint>

#include "platform/Types.h"

namespace platform {

using HWND = std::intptr_t;    // a window or control (its address), or one of the HWND_ values
using HANDLE = std::intptr_t;  // 0 is no handle
using HINSTANCE = std::intptr_t;

constexpr HWND HWND_TOPMOST = -1;
constexpr HWND HWND_NOTOPMOST = -2;
constexpr unsigned SWP_NOSIZE = 0x1;
constexpr unsigned SWP_NOMOVE = 0x2;

// Each call's meaning lives once, in platform/common; a handle that names no live window,
// control or mutex of the right kind is a clean miss (0), never a guess.

// Topmost group of a window; only the HWND_TOPMOST / HWND_NOTOPMOST change is carried out.
Long SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, unsigned flags);

// A named, per-user mutex. Nothing ever waits on it; it is held until released.
HANDLE CreateMutexA(const void* securityAttributes, Boolean initialOwner, const char* name);
Long ReleaseMutex(HANDLE mutex);
Long CloseHandle(HANDLE handle);

// The cursor's position in screen pixels; 0 and `point` untouched when it cannot be read.
Long GetCursorPos(POINTAPI& point);

// Messages and flags.
using UINT = unsigned;
using WPARAM = std::intptr_t;
using LPARAM = std::intptr_t;
constexpr UINT CB_SHOWDROPDOWN = 0x14F;
constexpr UINT WM_NCLBUTTONDOWN = 0xA1;
constexpr WPARAM HTCAPTION = 2;
constexpr int SW_SHOWNORMAL = 1;

// Two messages are understood: CB_SHOWDROPDOWN to a combo box (wParam non-zero drops its list
// down, zero closes it), and WM_NCLBUTTONDOWN with HTCAPTION to a window, which lets the user
// move the window with the mouse until the button is released.
Long SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Lets go of the mouse, which a pressed button holds for the control it was pressed on.
Long ReleaseCapture();

// Fetches `url` into the file `path`; returns when the fetch has ended (0 when stored).
// The file exists afterwards only if the server's answer was stored whole.
Long URLDownloadToFileA(const void* caller, const char* url, const char* path, Long reserved,
                        const void* callback);

// Opens a document or web address with the desktop's handler for it.
HINSTANCE ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters,
                        const char* directory, int showCommand);

// Notification-area icons.
constexpr UINT NIM_ADD = 0;
constexpr UINT NIM_MODIFY = 1;
constexpr UINT NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 1;
constexpr UINT NIF_ICON = 2;
constexpr UINT NIF_TIP = 4;
constexpr UINT WM_MOUSEMOVE = 0x200;
constexpr UINT WM_LBUTTONUP = 0x202;
constexpr UINT WM_LBUTTONDBLCLK = 0x203;
constexpr UINT WM_RBUTTONUP = 0x205;
constexpr UINT WM_MBUTTONUP = 0x208;

// Adds (NIM_ADD), changes (NIM_MODIFY) or removes (NIM_DELETE) the icon that window `hWnd`
// keeps under the number `uID`. `record` is the icon record in its 88-byte form: the 32-bit
// numbers cbSize (88), hWnd, uID, uFlags, uCallbackMessage, hIcon, least significant byte
// first, then a 64-byte tip; any other size is refused without reading further. uFlags says
// which of the callback message, the picture (a picture handle, StdPicture::Handle) and the
// tip (up to its first NUL, all 64 bytes without one) count. Adding an icon that is there, or
// changing or removing one that is not, fails (0) and changes nothing; so does a window handle
// that names no window.
// The user's mouse actions on the icon reach the window as its callback message: with
// WM_MOUSEMOVE, the window's MouseMove with the action's message number (WM_LBUTTONUP …) as x,
// in twips; the desktop reports the pointer entering the icon as WM_MOUSEMOVE itself.
Long Shell_NotifyIconA(UINT message, const void* record);

}  // namespace platform
