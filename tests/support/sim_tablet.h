// Describing a simulated tablet as data: its cursors and pressure axes, and packets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "sim_driver.h"

struct CursorAnswers {
    uint32_t cursor;
    std::optional<uint8_t> pressureButton;      // CSR_NPBUTTON; nullopt: nothing delivered
    std::vector<uint8_t> buttonMap;             // CSR_BUTTONMAP; empty: nothing delivered
    std::optional<std::pair<uint32_t, uint32_t>> marks;   // release, press
};

// Identity map of `bytes` buttons.
std::vector<uint8_t> identityMap(uint8_t bytes = 32);

void installCursor(const CursorAnswers& answers);
void installPressureAxis(uint32_t device, int32_t axisMin, int32_t axisMax);
void removePressureAxis(uint32_t device);

SimPacket penPacket(uint32_t cursor, uint32_t buttons, uint32_t pressure, int32_t x = 100,
                    int32_t y = 200, int32_t z = 0, int32_t azimuth = 900, int32_t altitude = 450);
// Packet number `n` (from 1) of a stroke by `cursor`: every field tells n apart.
SimPacket numberedPacket(int32_t n, uint32_t cursor = 1);
void queue(std::initializer_list<SimPacket> packets);
void queueNumbered(int32_t count, uint32_t cursor = 1);
