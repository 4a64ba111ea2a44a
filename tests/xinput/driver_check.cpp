// The built X Input driver, loaded as libscribix.so loads it, against whatever X server
// DISPLAY names (or none): here one with no tablet. Prints nothing when every check holds,
// so that the runner can also check that the driver printed nothing.
// Usage: xinput_driver_check <libscribix-wintab32.so> <libscribix-user32.so>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "wintab.h"

namespace {

int failures = 0;

void expect(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

template <typename Function>
Function find(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "FAILED: %s not exported\n", name);
        ++failures;
    }
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <libscribix-wintab32.so> <libscribix-user32.so>\n", argv[0]);
        return 2;
    }
    void* wintab = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    void* user32 = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (wintab == nullptr || user32 == nullptr) {
        std::fprintf(stderr, "FAILED: dlopen: %s\n", dlerror());
        return 1;
    }
    const auto info = find<decltype(&WTInfoA)>(wintab, "WTInfoA");
    const auto open = find<decltype(&WTOpenA)>(wintab, "WTOpenA");
    const auto close = find<decltype(&WTClose)>(wintab, "WTClose");
    const auto packetsGet = find<decltype(&WTPacketsGet)>(wintab, "WTPacketsGet");
    const auto get = find<decltype(&WTGetA)>(wintab, "WTGetA");
    const auto queueSize = find<decltype(&WTQueueSizeGet)>(wintab, "WTQueueSizeGet");
    using DesktopWindow = HWND (*)();
    const auto desktop = find<DesktopWindow>(user32, "GetDesktopWindow");
    if (failures != 0) {
        return 1;
    }

    expect(desktop() != nullptr, "GetDesktopWindow gives a handle");
    expect(info(0, 0, nullptr) == 0, "the probe answers 0");

    // The library's open, step by step: no default context, so no context.
    LOGCONTEXTA record;
    std::memset(&record, 0x5A, sizeof record);
    expect(info(WTI_DEFSYSCTX, 0, &record) == 0, "no default system context");
    LOGCONTEXTA untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    expect(std::memcmp(&record, &untouched, sizeof record) == 0, "the record is left as it was");
    expect(info(WTI_CURSORS + 1, CSR_NPBUTTON, &record) == 0, "no cursor");
    expect(info(WTI_DEVICES, DVC_NPRESSURE, &record) == 0, "no device");

    // Even with a record the driver would accept, nothing opens.
    LOGCONTEXTA request{};
    request.lcPktData = kPacketData;
    HCTX context = open(desktop(), &request, 1);
    expect(context == nullptr, "WTOpenA gives no context");
    // Twice: a failed open leaves nothing behind.
    expect(open(desktop(), &request, 1) == nullptr, "a second WTOpenA gives no context either");

    // The other calls with a handle that was never given.
    auto* stranger = reinterpret_cast<HCTX>(&record);
    unsigned char buffer[36 * 4];
    expect(packetsGet(stranger, 4, buffer) == 0, "no packets for a stranger's handle");
    expect(get(stranger, &record) == 0, "no record for a stranger's handle");
    expect(queueSize(stranger) == 0, "no queue for a stranger's handle");
    expect(close(stranger) == 0, "nothing to close");

    dlclose(user32);
    dlclose(wintab);
    return failures == 0 ? 0 : 1;
}
