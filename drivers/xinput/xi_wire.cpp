// The wire layouts are XCB's own structures; every variable part is checked against the
// bytes received before it is read.
#include "xi_wire.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <bit>
#include <cstring>

namespace xinput {

// Each name stands at the index of its known-atom enumerator, and parseDeviceQuery looks axis
// labels up as atoms[axis]. The assertions below compare the enumerators and not these strings, so
// moving a string alone would attach the wrong label to an axis without a build error.
const char* const kKnownAtomNames[knownAtomCount] = {
    "Abs X",      "Abs Y",  "Abs Pressure", "Abs Tilt X",
    "Abs Tilt Y", "STYLUS", "ERASER",       "Wacom Pressure Threshold",
};

// eventClass adds the driver's own enumerators to the first event code, while parseEvent compares
// against XCB's constants. Both must agree, or the driver would select one event and recognise
// another.
static_assert(xiOneProximityIn == XCB_INPUT_PROXIMITY_IN &&
              xiOneProximityOut == XCB_INPUT_PROXIMITY_OUT &&
              xiOneDeviceMappingNotify == XCB_INPUT_DEVICE_MAPPING_NOTIFY);

// The axis labels are the first atoms, in the order of the axes.
static_assert(int{atomAbsX} == int{axisX} && int{atomAbsY} == int{axisY} &&
              int{atomAbsPressure} == int{axisPressure} && int{atomAbsTiltX} == int{axisTiltX} &&
              int{atomAbsTiltY} == int{axisTiltY});

namespace {

// Copies a fixed-size record out of the buffer, since its bytes need not be aligned for the type.
// On failure the record is left unwritten, so callers must not read it then.
template <typename Record>
bool readRecord(const uint8_t* bytes, size_t size, size_t offset, Record& record) {
    // The offset is compared first because size - offset is unsigned and would wrap to a huge
    // value if the offset lay past the end.
    if (bytes == nullptr || offset > size || size - offset < sizeof record) {
        return false;
    }
    std::memcpy(&record, bytes + offset, sizeof record);
    return true;
}

// Does no bounds check: the caller must already have shown that four bytes are there. The bytes
// may be unaligned and are taken in host order.
uint32_t read32(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// An FP3232 value (signed integral part, then a fraction of 2^32), rounded.
int32_t fixedToInt(int32_t integral, uint32_t fraction) {
    // The fraction counts upward from the integral part for negative values too: -3 with fraction
    // 0xC0000000 is -2.25 and gives -2, while -3 with 0x40000000 is -2.75 and gives -3. The sum is
    // made in 64 bits because INT32_MAX plus one would overflow.
    return clampToInt32(int64_t{integral} + (fraction >= 0x80000000u ? 1 : 0));
}
int32_t fixedToInt(const uint8_t* bytes) {
    return fixedToInt(static_cast<int32_t>(read32(bytes)), read32(bytes + 4));
}
int32_t fixedToInt(const xcb_input_fp3232_t& value) {
    return fixedToInt(value.integral, value.frac);
}

// The source has a length and no terminator. Keeping at most kNameCapacity - 1 bytes in a zeroed
// array leaves the result terminated, with longer names cut.
void copyName(char (&to)[kNameCapacity], const char* from, size_t length) {
    const size_t kept = length < kNameCapacity - 1 ? length : kNameCapacity - 1;
    std::memset(to, 0, sizeof to);
    std::memcpy(to, from, kept);
}

// XI 2 RawMotion, RawButtonPress, RawButtonRelease. After the header: the mask
// (valuators_len words), then one FP3232 per set bit of transformed values, then as many
// raw values.
void parseRawEvent(const uint8_t* bytes, size_t size, EventKind kind, WireEvent& event) {
    // One record type serves motion, press and release, whose fixed parts have the same layout.
    xcb_input_raw_button_press_event_t head;
    if (!readRecord(bytes, size, 0, head)) {
        return;
    }
    const size_t available = size - sizeof head;
    // XCB inserts its 32-bit full sequence number after the first 32 bytes of a generic event, and
    // the record includes it, so the mask starts at byte 36.
    const uint8_t* mask = bytes + sizeof head;
    const size_t maskBytes = size_t{head.valuators_len} * 4;
    if (maskBytes > available) {
        return;
    }
    size_t valueCount = 0;
    for (size_t word = 0; word < head.valuators_len; ++word) {
        valueCount += static_cast<size_t>(std::popcount(read32(mask + word * 4)));
    }
    // Each set bit stands for 16 bytes, 8 in each list. A one-word mask of 0x7 means three values,
    // so 48 bytes must follow the mask, with the raw list 24 bytes into them.
    if (valueCount * 16 > available - maskBytes) {
        return;
    }
    // Nothing is written to the event before the size checks have passed, so a short one keeps the
    // kind that parseEvent gave it.
    event.kind = kind;
    event.device = head.deviceid;
    event.source = head.sourceid;
    event.detail = head.detail;
    RawValues& values = event.raw;
    // The mask and both lists point into the caller's buffer and are not copied: the buffer must
    // outlive every nextRawValue call on this event.
    values.mask = mask;
    values.maskWords = head.valuators_len;
    values.lists[static_cast<int>(CoordinateSource::transformed)] = mask + maskBytes;
    values.lists[static_cast<int>(CoordinateSource::inputDriver)] =
        mask + maskBytes + valueCount * 8;
    // The first mask word is loaded here because nextRawValue moves on to the following word when
    // it runs out of bits. With no mask words, bitsLeft is 0 and the walk ends at its first call.
    values.word = 0;
    values.bitsLeft = head.valuators_len > 0 ? read32(mask) : 0;
    values.index = 0;
}

void parseGenericEvent(const ExtensionCodes& codes, const uint8_t* bytes, size_t size,
                       WireEvent& event) {
    xcb_ge_generic_event_t head;
    // An opcode of 0 means there is no extension to match, so an event whose extension byte is 0
    // is not mistaken for one of its own.
    if (!readRecord(bytes, size, 0, head) || head.extension != codes.opcode || codes.opcode == 0) {
        return;
    }
    switch (head.event_type) {
        case XCB_INPUT_RAW_MOTION: parseRawEvent(bytes, size, EventKind::rawMotion, event); break;
        case XCB_INPUT_RAW_BUTTON_PRESS:
            parseRawEvent(bytes, size, EventKind::rawButtonPress, event);
            break;
        case XCB_INPUT_RAW_BUTTON_RELEASE:
            parseRawEvent(bytes, size, EventKind::rawButtonRelease, event);
            break;
        case XCB_INPUT_HIERARCHY: event.kind = EventKind::hierarchyChanged; break;
        case XCB_INPUT_PROPERTY: {
            xcb_input_property_event_t property;
            if (readRecord(bytes, size, 0, property)) {
                event.kind = EventKind::propertyChanged;
                event.device = property.deviceid;
                event.property = property.property;
            }
            break;
        }
        default: break;
    }
}

// XI 1 proximity events carry no values themselves: when the device id's top bit is set,
// device-valuator events with them follow.
void parseProximity(const uint8_t* bytes, size_t size, EventKind kind, WireEvent& event) {
    xcb_input_proximity_in_event_t head;
    if (!readRecord(bytes, size, 0, head)) {
        return;
    }
    event.kind = kind;
    // The low seven bits are the device and the top bit is the flag: 0x8A is device 10 with
    // valuator events to follow.
    event.device = head.device_id & 0x7F;
    event.moreFollow = (head.device_id & XCB_INPUT_MORE_EVENTS_MASK_MORE_EVENTS) != 0;
}

void parseDeviceValuator(const uint8_t* bytes, size_t size, WireEvent& event) {
    xcb_input_device_valuator_event_t head;
    if (!readRecord(bytes, size, 0, head)) {
        return;
    }
    event.kind = EventKind::deviceValuator;
    event.device = head.device_id & 0x7F;
    event.moreFollow = (head.device_id & XCB_INPUT_MORE_EVENTS_MASK_MORE_EVENTS) != 0;
    // values[0] belongs to valuator number firstValuator, values[1] to the next one, and so on.
    event.firstValuator = head.first_valuator;
    // At most six values fit in the event, whatever its count says.
    event.valueCount = head.num_valuators < 6 ? head.num_valuators : 6;
    // The whole array is copied whatever the count, so only the first valueCount entries have
    // meaning.
    std::memcpy(event.values, head.valuators, sizeof event.values);
}

// Keyboard and modifier mapping changes use the same event; they are passed over here and stay
// `other`.
void parseMappingNotify(const uint8_t* bytes, size_t size, WireEvent& event) {
    xcb_input_device_mapping_notify_event_t head;
    if (!readRecord(bytes, size, 0, head) || head.request != XCB_MAPPING_POINTER) {
        return;
    }
    event.kind = EventKind::buttonMapChanged;
    event.device = head.device_id;
}

}  // namespace

// Callers do their arithmetic in 64 bits and narrow it here. An axis over the full 32-bit range
// has an extent of 2^32, which becomes INT32_MAX instead of wrapping to 0.
int32_t clampToInt32(int64_t value) {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    return value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

// The length field counts the 4-byte units beyond the fixed 32 bytes, so a length of 6 gives 56
// bytes. The reply must not be null.
size_t replyBytes(const void* reply) {
    xcb_generic_reply_t head;  // holds only the first 8 of the 32 bytes
    std::memcpy(&head, reply, sizeof head);
    return 32 + size_t{head.length} * 4;
}

// Ordinary events have XCB's fixed size, 36 bytes with the full sequence number. Generic events
// add their length in 4-byte units, so a length of 2 gives 44. The top bit of the type is masked
// off so that a sent event is measured alike.
size_t eventBytes(const void* event) {
    xcb_generic_event_t head;
    std::memcpy(&head, event, sizeof head);
    if ((head.response_type & 0x7F) != XCB_GE_GENERIC) {
        return sizeof head;
    }
    xcb_ge_generic_event_t generic;
    std::memcpy(&generic, event, sizeof generic);
    return sizeof generic + size_t{generic.length} * 4;
}

// Walks the variable-length device records, each one's end giving the next one's start. False
// means that not even the reply's header could be read; a reply that breaks off later still
// returns true with the devices that were read whole.
bool parseDeviceQuery(const uint8_t* reply, size_t bytes, const uint32_t* atoms, Scan& scan) {
    scan.received = reply != nullptr;
    scan.count = 0;
    xcb_input_xi_query_device_reply_t head;
    if (!readRecord(reply, bytes, 0, head)) {
        return false;
    }
    size_t offset = sizeof head;
    for (int i = 0; i < head.num_infos; ++i) {
        xcb_input_xi_device_info_t info;
        if (!readRecord(reply, bytes, offset, info)) {
            break;
        }
        const size_t nameAt = offset + sizeof info;
        // Names are padded to a multiple of four bytes: one of 13 bytes takes 16, and the classes
        // start after the padding.
        const size_t classesAt = nameAt + (size_t{info.name_len} + 3) / 4 * 4;
        // This guards both the name copy and the later bytes - classAt, which would wrap if the
        // classes started past the end.
        if (classesAt > bytes) {
            break;
        }
        ScannedDevice device{};
        device.id = info.deviceid;
        // A floating slave is detached from any master pointer but is still a device of its own,
        // so it counts too.
        device.slavePointer = info.type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER ||
                              info.type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE;
        device.enabled = info.enabled != 0;
        copyName(device.name, reinterpret_cast<const char*>(reply + nameAt), info.name_len);

        size_t classAt = classesAt;
        bool whole = true;
        for (int c = 0; c < info.num_classes; ++c) {
            uint16_t header[2];  // type, length in 4-byte units
            // A class of length 0 would leave classAt where it is, and the next class would be
            // read from the same bytes.
            if (!readRecord(reply, bytes, classAt, header) || header[1] == 0 ||
                size_t{header[1]} * 4 > bytes - classAt) {
                whole = false;
                break;
            }
            xcb_input_valuator_class_t valuator;
            // The class's own length must cover the record as well, or fields would be taken from
            // the class that follows it.
            if (header[0] == XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR &&
                size_t{header[1]} * 4 >= sizeof valuator &&
                readRecord(reply, bytes, classAt, valuator)) {
                for (int label = 0; label < penAxisCount; ++label) {
                    AxisRange& axis = device.axes[label];
                    const int32_t minimum = fixedToInt(valuator.min);
                    const int32_t maximum = fixedToInt(valuator.max);
                    // An atom of 0 is None, which an unlabelled valuator also carries, so without
                    // the first test such a valuator would pass for a pen axis. If two valuators
                    // have the same label, the first with an ordered range is kept.
                    if (atoms[label] != 0 && valuator.label == atoms[label] && !axis.present &&
                        minimum <= maximum) {
                        // The valuator number is kept with the range because events identify
                        // values by number and not by label.
                        axis =
                            AxisRange{true, valuator.number, minimum, maximum, valuator.resolution};
                    }
                }
            }
            classAt += size_t{header[1]} * 4;
        }
        if (!whole) {
            break;  // the rest of the reply cannot be found
        }
        offset = classAt;
        // Devices beyond the array's capacity are still walked but dropped.
        if (scan.count < kMaxScannedDevices) {
            scan.devices[scan.count++] = device;
        }
    }
    return true;
}

// Adds the XI 1 type atoms to devices already in the scan, matched by id. It must run after
// parseDeviceQuery, which resets the list; a device that is not in this reply keeps type atom 0.
void parseDeviceTypes(const uint8_t* reply, size_t bytes, Scan& scan) {
    xcb_input_list_input_devices_reply_t head;
    if (!readRecord(reply, bytes, 0, head)) {
        return;
    }
    for (size_t i = 0; i < head.devices_len; ++i) {
        xcb_input_device_info_t info;
        // The fixed-size device records stand one after another directly behind the header, so the
        // index alone locates each.
        if (!readRecord(reply, bytes, sizeof head + i * sizeof info, info)) {
            return;
        }
        for (int d = 0; d < scan.count; ++d) {
            if (scan.devices[d].id == info.device_id) {
                scan.devices[d].typeAtom = info.device_type;
            }
        }
    }
}

ButtonMapReply parseButtonMap(const uint8_t* reply, size_t bytes) {
    ButtonMapReply map{};
    xcb_input_get_device_button_mapping_reply_t head;
    if (!readRecord(reply, bytes, 0, head)) {
        return map;
    }
    size_t length = head.map_size;
    // The count is cut first to the bytes that arrived, then to the kMaxButtons entries the map
    // holds. Buttons past the resulting length are taken by logicalButtonIndex as mapped to
    // themselves.
    if (length > bytes - sizeof head) {
        length = bytes - sizeof head;
    }
    if (length > kMaxButtons) {
        length = kMaxButtons;
    }
    std::memcpy(map.map, reply + sizeof head, length);
    map.length = static_cast<uint8_t>(length);
    map.received = true;
    return map;
}

// Reads only the property's first item. An absent property, an unknown format or missing data
// leaves `present` false, and pressMarks then derives its marks from the axis range.
IntegerPropertyReply parseIntegerProperty(const uint8_t* reply, size_t bytes) {
    IntegerPropertyReply property{};
    xcb_input_xi_get_property_reply_t head;
    // Type None: the device has no such property.
    if (!readRecord(reply, bytes, 0, head) || head.type == XCB_NONE || head.num_items == 0) {
        return property;
    }
    const uint8_t* item = reply + sizeof head;
    const size_t left = bytes - sizeof head;
    if (head.format == 32 && left >= 4) {
        property.value = static_cast<int32_t>(read32(item));
    } else if (head.format == 16 && left >= 2) {
        // The narrower formats are read as signed and widened with their sign, so an 8-bit 0xFF
        // becomes -1.
        int16_t value;
        std::memcpy(&value, item, sizeof value);
        property.value = value;
    } else if (head.format == 8 && left >= 1) {
        property.value = static_cast<int8_t>(item[0]);
    } else {
        return property;
    }
    property.present = true;
    return property;
}

// Looks for a proximity class in the reply to opening a device. A reply that ends early counts as
// having none, which keeps the class out of the device's event selection.
bool parseProximityClass(const uint8_t* reply, size_t bytes) {
    xcb_input_open_device_reply_t head;
    if (!readRecord(reply, bytes, 0, head)) {
        return false;
    }
    for (size_t i = 0; i < head.num_classes; ++i) {
        xcb_input_input_class_info_t info;
        if (!readRecord(reply, bytes, sizeof head + i * sizeof info, info)) {
            return false;
        }
        if (info.class_id == XCB_INPUT_INPUT_CLASS_PROXIMITY) {
            return true;
        }
    }
    return false;
}

// The device id goes above the low byte, which holds the event code. With first event 66,
// proximity in (8) on device 10 is 10 × 256 + 74 = 2634.
uint32_t eventClass(const ExtensionCodes& codes, uint16_t device, XiOneEvent event) {
    return uint32_t{device} << 8 | ((uint32_t{codes.firstEvent} + event) & 0xFF);
}

WireEvent parseEvent(const ExtensionCodes& codes, const uint8_t* event, size_t bytes) {
    WireEvent parsed{};
    if (event == nullptr || bytes < 32) {
        return parsed;  // EventKind::none
    }
    // XCB keeps the top bit of the code for "sent by another client"; such events are
    // parsed alike.
    const int code = event[0] & 0x7F;
    // A first event of 0 means the XI 1 codes are not known. The tests against it matter because
    // the device-valuator offset is 0, so error code 0 would otherwise match it.
    const int first = codes.firstEvent;
    if (first != 0 && code == first + XCB_INPUT_DEVICE_VALUATOR) {
        parseDeviceValuator(event, bytes, parsed);
        return parsed;
    }
    // Set before the parsers below run, so that an event they decline is still reported as
    // `other`.
    parsed.kind = EventKind::other;
    if (code == XCB_GE_GENERIC) {
        parseGenericEvent(codes, event, bytes, parsed);
    } else if (first != 0 && code == first + XCB_INPUT_PROXIMITY_IN) {
        parseProximity(event, bytes, EventKind::proximityIn, parsed);
    } else if (first != 0 && code == first + XCB_INPUT_PROXIMITY_OUT) {
        parseProximity(event, bytes, EventKind::proximityOut, parsed);
    } else if (first != 0 && code == first + XCB_INPUT_DEVICE_MAPPING_NOTIFY) {
        parseMappingNotify(event, bytes, parsed);
    }
    // Errors (code 0) of requests sent unchecked, and every other event: `other`.
    return parsed;
}

// Yields the values in order of valuator number, one per call, and leaves the outputs untouched
// when it returns false. Each call uses up the value in both lists, so a walk should keep to one
// source.
bool nextRawValue(RawValues& values, CoordinateSource source, uint32_t& valuator, int32_t& value) {
    // A loop and not a single step, since whole mask words may be empty.
    while (values.bitsLeft == 0) {
        if (values.word + 1 >= values.maskWords) {
            return false;
        }
        ++values.word;
        values.bitsLeft = read32(values.mask + values.word * 4);
    }
    const auto bit = static_cast<uint32_t>(std::countr_zero(values.bitsLeft));
    // Clears the lowest set bit, the one just taken: 1100 in binary becomes 1000.
    values.bitsLeft &= values.bitsLeft - 1;
    valuator = static_cast<uint32_t>(values.word) * 32 + bit;
    // The lists hold values only for set bits, so the position is the count of values taken so far
    // and not the valuator number. With mask 0xD (valuators 0, 2 and 3), valuator 3 has index 2
    // and lies at byte 16.
    value = fixedToInt(values.lists[static_cast<int>(source)] + values.index * 8);
    ++values.index;
    return true;
}

}  // namespace xinput
