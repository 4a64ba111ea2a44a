/*
 * Fills the simulated driver's plain structs from short descriptions and hands them over by
 * address. Cursor and device structs start zeroed, so an answer the description leaves out stays
 * marked as not delivered.
 */
#include "sim_tablet.h"

#include <algorithm>
#include <cstring>

std::vector<uint8_t> identityMap(uint8_t bytes) {
    std::vector<uint8_t> map(bytes);
    for (uint8_t i = 0; i < bytes; ++i) {
        map[i] = i;
    }
    return map;
}

void installCursor(const CursorAnswers& answers) {
    SimCursor cursor{};
    cursor.cursor = answers.cursor;
    cursor.pressureButtonDelivered = answers.pressureButton.has_value();
    cursor.pressureButton = answers.pressureButton.value_or(0);
    // Entries past the 32nd are cut off here, since the same number bounds the copy below; an
    // empty map gives 0 bytes.
    cursor.buttonMapBytes = static_cast<uint32_t>(std::min<std::size_t>(answers.buttonMap.size(), 32));
    std::copy_n(answers.buttonMap.begin(), cursor.buttonMapBytes, cursor.buttonMap);
    cursor.marksDelivered = answers.marks.has_value();
    if (answers.marks) {
        cursor.marks[0] = answers.marks->first;
        cursor.marks[1] = answers.marks->second;
    }
    simSetCursor(&cursor);
}

void installPressureAxis(uint32_t device, int32_t axisMin, int32_t axisMax) {
    SimDevice simDevice{};
    simDevice.device = device;
    simDevice.pressureAxisDelivered = true;
    simDevice.pressureAxis = AXIS{axisMin, axisMax, 0, 0};
    simSetDevice(&simDevice);
}

// Removal means setting the device again with pressureAxisDelivered left false by the zeroing.
void removePressureAxis(uint32_t device) {
    SimDevice simDevice{};
    simDevice.device = device;
    simSetDevice(&simDevice);
}

SimPacket penPacket(uint32_t cursor, uint32_t buttons, uint32_t pressure, int32_t x, int32_t y,
                    int32_t z, int32_t azimuth, int32_t altitude) {
    return SimPacket{cursor, buttons, x, y, z, pressure, azimuth, altitude, 77};
}

// The offsets keep the fields apart: packet 5 has x 5, y 10005 and z 20005. Pressure wraps at
// 1000, so packets 1 and 1001 both carry 1.
SimPacket numberedPacket(int32_t n, uint32_t cursor) {
    return SimPacket{cursor, 0, n, 10000 + n, 20000 + n, static_cast<uint32_t>(n % 1000),
                     30000 + n, 40000 + n, 50000 + n};
}

void queue(std::initializer_list<SimPacket> packets) {
    simQueuePackets(packets.begin(), static_cast<int32_t>(packets.size()));
}

void queueNumbered(int32_t count, uint32_t cursor) {
    for (int32_t n = 1; n <= count; ++n) {
        const SimPacket packet = numberedPacket(n, cursor);
        simQueuePackets(&packet, 1);
    }
}
