// Window and control handles: small numbers issued from a checked table, so a stale or
// made-up handle resolves to nothing instead of to memory.
#pragma once

#include "platform/Win32.h"

namespace platform {
class Form;
class Control;
}  // namespace platform

namespace platform::common {

HWND IssueHandle(Form& form);
HWND IssueHandle(Control& control);
void RetireHandle(HWND hWnd);
// Handles of mutexes and windows share one numbering, so neither is mistaken for the other.
HANDLE NextHandle();

// The first window loaded is the program's start window: closing it ends the message loop.
void NoteLoaded(Form& form);
bool IsStartForm(const Form& form);
const Form* StartForm();  // null before the first load
void ForgetStartForm();

// Closes every open registry key (platform/common/Registry.cpp).
void ForgetRegistryKeys();
// Forgets the handles given to pictures (platform/common/Picture.cpp).
void ForgetPictureHandles();
// Removes every notification-area icon (platform/common/Tray.cpp).
void ForgetTrayIcons();

}  // namespace platform::common
