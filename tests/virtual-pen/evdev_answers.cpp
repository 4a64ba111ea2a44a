// Preloaded into the X server (LD_PRELOAD): answers the evdev ioctls on the virtual pen's
// FIFO as the kernel would for a pen tablet with a stylus and an eraser, so that the wacom
// input driver takes the FIFO for an event device. The machines we test on have no
// /dev/uinput to make a real one. Every other file descriptor, and every request that is
// not an evdev one, goes to the real ioctl untouched.
//
// The FIFO is named by VIRTUAL_PEN_DEVICE; a descriptor is ours when it is that FIFO (same
// device and inode), however it was opened or duplicated.
#include <dlfcn.h>
#include <linux/input.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pen_tablet.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

IoctlFunction realIoctl() {
    static const auto real = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
    return real;
}

bool isPenDevice(int fd) {
    const char* path = std::getenv("VIRTUAL_PEN_DEVICE");
    struct stat device {};
    struct stat opened {};
    if (path == nullptr || stat(path, &device) != 0 || fstat(fd, &opened) != 0) {
        return false;
    }
    return S_ISFIFO(opened.st_mode) && opened.st_dev == device.st_dev &&
           opened.st_ino == device.st_ino;
}

// A bit set as EVIOCGBIT, EVIOCGPROP and EVIOCGKEY deliver it: bit n of byte n / 8.
struct BitSet {
    unsigned char bytes[KEY_CNT / 8 + 1]{};
    std::size_t used = 0;  // bytes up to the highest set bit

    void set(unsigned bit) {
        bytes[bit / 8] = static_cast<unsigned char>(bytes[bit / 8] | (1u << (bit % 8)));
        used = std::max<std::size_t>(used, bit / 8 + 1);
    }
};

template <std::size_t count>
BitSet bitsOf(const uint16_t (&codes)[count]) {
    BitSet bits;
    for (uint16_t code : codes) {
        bits.set(code);
    }
    return bits;
}

BitSet axisBits() {
    BitSet bits;
    for (const pen_tablet::Axis& axis : pen_tablet::kAxes) {
        bits.set(axis.code);
    }
    return bits;
}

// As the kernel does for variable-length answers: copy what fits, zero-fill the rest of
// the caller's buffer, and return the number of bytes the answer has in that buffer.
int copyOut(void* destination, std::size_t room, const void* source, std::size_t bytes) {
    const std::size_t copied = std::min(room, bytes);
    std::memcpy(destination, source, copied);
    std::memset(static_cast<unsigned char*>(destination) + copied, 0, room - copied);
    return static_cast<int>(copied);
}

int copyBits(void* destination, std::size_t room, const BitSet& bits) {
    return copyOut(destination, room, bits.bytes, bits.used);
}

int unsupported() {
    errno = EINVAL;
    return -1;
}

int answer(unsigned long request, void* argument) {
    const unsigned number = _IOC_NR(request);
    const std::size_t room = _IOC_SIZE(request);
    const bool reads = _IOC_DIR(request) == _IOC_READ;

    if (request == EVIOCGVERSION) {
        *static_cast<int*>(argument) = pen_tablet::kEvdevVersion;
        return 0;
    }
    if (request == EVIOCGID) {
        *static_cast<input_id*>(argument) = pen_tablet::kId;
        return 0;
    }
    if (request == EVIOCGRAB) {
        return 0;  // grabbing or releasing: nobody else reads this FIFO
    }
    if (reads && number == _IOC_NR(EVIOCGNAME(0))) {
        return copyOut(argument, room, pen_tablet::kName, sizeof pen_tablet::kName);
    }
    if (reads && number == _IOC_NR(EVIOCGPROP(0))) {
        return copyBits(argument, room, bitsOf(pen_tablet::kProperties));
    }
    // No key is down and no switch is on: the pen starts out of proximity.
    if (reads && (number == _IOC_NR(EVIOCGKEY(0)) || number == _IOC_NR(EVIOCGSW(0)))) {
        return copyBits(argument, room, BitSet{});
    }
    if (reads && number >= _IOC_NR(EVIOCGBIT(0, 0)) && number < _IOC_NR(EVIOCGBIT(EV_CNT, 0))) {
        switch (number - _IOC_NR(EVIOCGBIT(0, 0))) {
            case 0: return copyBits(argument, room, bitsOf(pen_tablet::kEventTypes));
            case EV_KEY: return copyBits(argument, room, bitsOf(pen_tablet::kKeys));
            case EV_ABS: return copyBits(argument, room, axisBits());
            default: return copyBits(argument, room, BitSet{});
        }
    }
    if (reads && number >= _IOC_NR(EVIOCGABS(0)) && number < _IOC_NR(EVIOCGABS(ABS_CNT)) &&
        room == sizeof(input_absinfo)) {
        const auto code = static_cast<unsigned>(number - _IOC_NR(EVIOCGABS(0)));
        for (const pen_tablet::Axis& axis : pen_tablet::kAxes) {
            if (axis.code == code) {
                input_absinfo info{};
                info.minimum = axis.minimum;
                info.maximum = axis.maximum;
                info.resolution = axis.resolution;
                info.value = axis.minimum;
                *static_cast<input_absinfo*>(argument) = info;
                return 0;
            }
        }
        return unsupported();  // as the kernel answers for an axis the device lacks
    }
    return unsupported();
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    if (_IOC_TYPE(request) == 'E' && isPenDevice(fd)) {
        const int result = answer(request, argument);
        std::fprintf(stderr, "virtual pen: evdev ioctl 0x%lx on fd %d: %d\n", request, fd, result);
        return result;
    }
    return realIoctl()(fd, request, argument);
}
