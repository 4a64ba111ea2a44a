// 64-bit Windows: x64 has one calling convention, so the Wintab functions need no marker,
// and handles and pointers are 8 bytes.
#pragma once

#define WINTAB_API

constexpr unsigned kTargetHandleBytes = 8;
