// The Linux host (x86-64): the driver libraries are plain C, and handles and pointers are
// 8 bytes.
#pragma once

#define WINTAB_API

constexpr unsigned kTargetHandleBytes = 8;
