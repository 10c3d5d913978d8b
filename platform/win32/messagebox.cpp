// The message box of Windows, without an owner window.
#include <windows.h>

#include "platform/platform.h"

void PlatformMessageBox(const char* text, const char* caption, unsigned style) {
  MessageBoxA(nullptr, text, caption, style);
}
