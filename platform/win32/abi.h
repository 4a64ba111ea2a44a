// 32-bit Windows: the Win32 and Wintab functions use the standard-call convention (the
// callee removes its arguments), and handles and pointers are 4 bytes.
#pragma once

#define WINTAB_API __stdcall

constexpr unsigned kTargetHandleBytes = 4;
