// Wintab driver interface (WINTAB32.dll): the types, constants and functions this
// library uses, written from the public standard. Fixed-width types stand in for the
// Win32 ones so that every record has the same size and layout on 32- and 64-bit Windows
// and on the Linux host, where a stand-in driver plays WINTAB32.dll. Only the handles
// follow the target's pointer width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi.h"   // this target's: WINTAB_API, kTargetHandleBytes

// Opaque context handle (HCTX).
using HCTX = struct HCTX__*;
// Window handle (HWND); the same spelling as <windows.h>, so both can be included.
using HWND = struct HWND__*;
static_assert(sizeof(HCTX) == kTargetHandleBytes);
static_assert(sizeof(HWND) == kTargetHandleBytes);
// Fixed-point number, 16.16, kept as the raw 32-bit word.
using FIX32 = uint32_t;

// Information categories and indices for WTInfoA.
constexpr uint32_t WTI_DEFCONTEXT = 3;
constexpr uint32_t WTI_DEFSYSCTX = 4;
constexpr uint32_t WTI_DEVICES = 100;  // plus a device number
constexpr uint32_t WTI_CURSORS = 200;  // plus a cursor number
constexpr uint32_t CSR_BUTTONMAP = 7;
constexpr uint32_t CSR_NPBUTTON = 9;
constexpr uint32_t CSR_NPBTNMARKS = 10;
constexpr uint32_t DVC_NPRESSURE = 15;

// Packet data items (lcPktData bits). A packet holds the selected items in this order.
constexpr uint32_t PK_CONTEXT = 0x0001;
constexpr uint32_t PK_STATUS = 0x0002;
constexpr uint32_t PK_TIME = 0x0004;
constexpr uint32_t PK_CHANGED = 0x0008;
constexpr uint32_t PK_SERIAL_NUMBER = 0x0010;
constexpr uint32_t PK_CURSOR = 0x0020;
constexpr uint32_t PK_BUTTONS = 0x0040;
constexpr uint32_t PK_X = 0x0080;
constexpr uint32_t PK_Y = 0x0100;
constexpr uint32_t PK_Z = 0x0200;
constexpr uint32_t PK_NORMAL_PRESSURE = 0x0400;
constexpr uint32_t PK_TANGENT_PRESSURE = 0x0800;
constexpr uint32_t PK_ORIENTATION = 0x1000;

constexpr int32_t WINTAB_TRUE = 1;

// LOGCONTEXTA: a context's description. Win32 types of the standard in the comments.
struct LOGCONTEXTA {
    char lcName[40];
    uint32_t lcOptions;   // UINT
    uint32_t lcStatus;    // UINT
    uint32_t lcLocks;     // UINT
    uint32_t lcMsgBase;   // UINT
    uint32_t lcDevice;    // UINT
    uint32_t lcPktRate;   // UINT
    uint32_t lcPktData;   // WTPKT (DWORD)
    uint32_t lcPktMode;   // WTPKT
    uint32_t lcMoveMask;  // WTPKT
    uint32_t lcBtnDnMask; // DWORD
    uint32_t lcBtnUpMask; // DWORD
    int32_t lcInOrgX;     // LONG, and so on to lcOutExtZ
    int32_t lcInOrgY;
    int32_t lcInOrgZ;
    int32_t lcInExtX;
    int32_t lcInExtY;
    int32_t lcInExtZ;
    int32_t lcOutOrgX;
    int32_t lcOutOrgY;
    int32_t lcOutOrgZ;
    int32_t lcOutExtX;
    int32_t lcOutExtY;
    int32_t lcOutExtZ;
    FIX32 lcSensX;
    FIX32 lcSensY;
    FIX32 lcSensZ;
    int32_t lcSysMode;    // BOOL
    int32_t lcSysOrgX;    // int, and so on to lcSysExtY
    int32_t lcSysOrgY;
    int32_t lcSysExtX;
    int32_t lcSysExtY;
    FIX32 lcSysSensX;
    FIX32 lcSysSensY;
};
static_assert(sizeof(LOGCONTEXTA) == 172);
static_assert(offsetof(LOGCONTEXTA, lcOptions) == 40);
static_assert(offsetof(LOGCONTEXTA, lcDevice) == 56);
static_assert(offsetof(LOGCONTEXTA, lcPktData) == 64);
static_assert(offsetof(LOGCONTEXTA, lcPktMode) == 68);
static_assert(offsetof(LOGCONTEXTA, lcMoveMask) == 72);
static_assert(offsetof(LOGCONTEXTA, lcBtnDnMask) == 76);
static_assert(offsetof(LOGCONTEXTA, lcBtnUpMask) == 80);
static_assert(offsetof(LOGCONTEXTA, lcInOrgX) == 84);
static_assert(offsetof(LOGCONTEXTA, lcOutExtZ) == 128);
static_assert(offsetof(LOGCONTEXTA, lcSensX) == 132);
static_assert(offsetof(LOGCONTEXTA, lcSysMode) == 144);
static_assert(offsetof(LOGCONTEXTA, lcSysOrgX) == 148);
static_assert(offsetof(LOGCONTEXTA, lcSysSensX) == 164);
static_assert(offsetof(LOGCONTEXTA, lcSysSensY) == 168);

// AXIS: the range and resolution of one device axis.
struct AXIS {
    int32_t axMin;        // LONG
    int32_t axMax;        // LONG
    uint32_t axUnits;     // UINT
    FIX32 axResolution;
};
static_assert(sizeof(AXIS) == 16);
static_assert(offsetof(AXIS, axMax) == 4);
static_assert(offsetof(AXIS, axResolution) == 12);

// ORIENTATION: the pen's orientation in a packet.
struct ORIENTATION {
    int32_t orAzimuth;    // int
    int32_t orAltitude;   // int
    int32_t orTwist;      // int
};
static_assert(sizeof(ORIENTATION) == 12);

// The packet every driver here writes and every reader reads. A Wintab program chooses its
// packet data (lcPktData) and derives its packet from it: the selected items, in the order
// the standard fixes, each of its size, with no gaps. This mask has no PK_CONTEXT, so no
// handle is in it: 36 bytes on every width. Packet mode 0: every item absolute.
constexpr uint32_t kPacketData =
    PK_CURSOR | PK_BUTTONS | PK_X | PK_Y | PK_Z | PK_NORMAL_PRESSURE | PK_ORIENTATION;
static_assert(kPacketData == 0x17E0);

struct PACKET {
    uint32_t pkCursor;           // UINT
    uint32_t pkButtons;          // DWORD: one bit per logical button, set while it is down
    int32_t pkX;                 // LONG
    int32_t pkY;                 // LONG
    int32_t pkZ;                 // LONG
    uint32_t pkNormalPressure;   // UINT
    ORIENTATION pkOrientation;
};
static_assert(sizeof(PACKET) == 36);
static_assert(offsetof(PACKET, pkCursor) == 0);
static_assert(offsetof(PACKET, pkButtons) == 4);
static_assert(offsetof(PACKET, pkX) == 8);
static_assert(offsetof(PACKET, pkY) == 12);
static_assert(offsetof(PACKET, pkZ) == 16);
static_assert(offsetof(PACKET, pkNormalPressure) == 20);
static_assert(offsetof(PACKET, pkOrientation) + offsetof(ORIENTATION, orAzimuth) == 24);
static_assert(offsetof(PACKET, pkOrientation) + offsetof(ORIENTATION, orAltitude) == 28);
static_assert(offsetof(PACKET, pkOrientation) + offsetof(ORIENTATION, orTwist) == 32);

// The six driver functions the library calls. WINTAB32.dll exports them by ordinal:
// 20 WTInfoA, 21 WTOpenA, 22 WTClose, 23 WTPacketsGet, 61 WTGetA, 84 WTQueueSizeGet.
extern "C" {
uint32_t WINTAB_API WTInfoA(uint32_t category, uint32_t index, void* output);
HCTX WINTAB_API WTOpenA(HWND window, LOGCONTEXTA* context, int32_t enable);
int32_t WINTAB_API WTClose(HCTX context);
int32_t WINTAB_API WTPacketsGet(HCTX context, int32_t maxPackets, void* packets);
int32_t WINTAB_API WTGetA(HCTX context, LOGCONTEXTA* record);
int32_t WINTAB_API WTQueueSizeGet(HCTX context);
}
