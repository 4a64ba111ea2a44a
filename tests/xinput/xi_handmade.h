// Hand-made X server replies and events, byte for byte as XCB delivers them, for the
// X Input driver: its unit tests, their stand-in X server and the fuzzer build their input
// with these.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace handmade {

using Bytes = std::vector<uint8_t>;

// The extension's numbers as a server might give them.
constexpr uint8_t kOpcode = 131;
constexpr uint8_t kFirstEvent = 66;
constexpr uint8_t kReply = 1;  // the first byte of every reply

template <typename Record>
void append(Bytes& bytes, const Record& record) {
    const auto* start = reinterpret_cast<const uint8_t*>(&record);
    bytes.insert(bytes.end(), start, start + sizeof record);
}

inline void append32(Bytes& bytes, uint32_t value) {
    append(bytes, value);
}

inline void padTo4(Bytes& bytes) {
    while (bytes.size() % 4 != 0) {
        bytes.push_back(0);
    }
}

// A reply's length field: the 4-byte units after its first 32 bytes.
inline void setReplyLength(Bytes& reply) {
    const auto length = static_cast<uint32_t>((reply.size() - 32) / 4);
    std::memcpy(reply.data() + 4, &length, sizeof length);
}

inline xcb_input_fp3232_t fixed(int32_t integral, uint32_t fraction = 0) {
    return xcb_input_fp3232_t{integral, fraction};
}

// XI 1 OpenDevice: the device's input classes (XCB_INPUT_INPUT_CLASS_*), each with an
// event base the driver does not read.
inline Bytes openDeviceReply(const std::vector<uint8_t>& classIds) {
    Bytes reply;
    xcb_input_open_device_reply_t head{};
    head.response_type = kReply;
    head.num_classes = static_cast<uint8_t>(classIds.size());
    append(reply, head);
    for (const uint8_t id : classIds) {
        const xcb_input_input_class_info_t info{id, static_cast<uint8_t>(kFirstEvent + id)};
        append(reply, info);
    }
    padTo4(reply);
    setReplyLength(reply);
    return reply;
}

// The classes each server gives a pen tool: the wacom driver's have proximity, Xwayland's
// button, valuator, feedback and "other" only.
inline const std::vector<uint8_t> kWacomToolClasses = {
    XCB_INPUT_INPUT_CLASS_KEY,      XCB_INPUT_INPUT_CLASS_BUTTON, XCB_INPUT_INPUT_CLASS_VALUATOR,
    XCB_INPUT_INPUT_CLASS_FEEDBACK, XCB_INPUT_INPUT_CLASS_FOCUS,  XCB_INPUT_INPUT_CLASS_PROXIMITY,
    XCB_INPUT_INPUT_CLASS_OTHER};
inline const std::vector<uint8_t> kXwaylandToolClasses = {
    XCB_INPUT_INPUT_CLASS_BUTTON, XCB_INPUT_INPUT_CLASS_VALUATOR, XCB_INPUT_INPUT_CLASS_FEEDBACK,
    XCB_INPUT_INPUT_CLASS_OTHER};

struct Valuator {
    uint16_t number;
    uint32_t label;  // an atom
    int32_t minimum;
    int32_t maximum;
    uint32_t resolution = 0;
};

struct Device {
    uint16_t id;
    std::string name;
    std::vector<Valuator> valuators;
    uint16_t use = XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER;
    bool enabled = true;
    uint32_t typeAtom = 0;                                  // XI 1 type
    std::vector<uint8_t> xiOneClasses = kWacomToolClasses;  // what OpenDevice lists
};

// XIQueryDevice: each device with its valuator classes (and a button class first, as
// real servers send, to be skipped).
inline Bytes deviceQueryReply(const std::vector<Device>& devices) {
    Bytes reply;
    xcb_input_xi_query_device_reply_t head{};
    head.response_type = kReply;
    head.num_infos = static_cast<uint16_t>(devices.size());
    append(reply, head);
    for (const Device& device : devices) {
        xcb_input_xi_device_info_t info{};
        info.deviceid = device.id;
        info.type = device.use;
        info.num_classes = static_cast<uint16_t>(device.valuators.size() + 1);
        info.name_len = static_cast<uint16_t>(device.name.size());
        info.enabled = device.enabled ? 1 : 0;
        append(reply, info);
        reply.insert(reply.end(), device.name.begin(), device.name.end());
        padTo4(reply);
        // A button class of two buttons: type, length (units), source, count, mask, labels.
        const uint16_t buttonClass[] = {XCB_INPUT_DEVICE_CLASS_TYPE_BUTTON, 5, device.id, 2};
        append(reply, buttonClass);
        append32(reply, 0);  // state mask
        append32(reply, 0);  // two labels
        append32(reply, 0);
        for (const Valuator& valuator : device.valuators) {
            xcb_input_valuator_class_t axis{};
            axis.type = XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR;
            axis.len = sizeof axis / 4;
            axis.sourceid = device.id;
            axis.number = valuator.number;
            axis.label = valuator.label;
            axis.min = fixed(valuator.minimum);
            axis.max = fixed(valuator.maximum);
            axis.resolution = valuator.resolution;
            axis.mode = XCB_INPUT_VALUATOR_MODE_ABSOLUTE;
            append(reply, axis);
        }
    }
    setReplyLength(reply);
    return reply;
}

// ListInputDevices, as far as the driver reads it: each device's XI 1 type.
inline Bytes deviceTypesReply(const std::vector<Device>& devices) {
    Bytes reply;
    xcb_input_list_input_devices_reply_t head{};
    head.response_type = kReply;
    head.devices_len = static_cast<uint8_t>(devices.size());
    append(reply, head);
    for (const Device& device : devices) {
        xcb_input_device_info_t info{};
        info.device_type = device.typeAtom;
        info.device_id = static_cast<uint8_t>(device.id);
        append(reply, info);
    }
    padTo4(reply);
    setReplyLength(reply);
    return reply;
}

inline Bytes buttonMapReply(const std::vector<uint8_t>& map) {
    Bytes reply;
    xcb_input_get_device_button_mapping_reply_t head{};
    head.response_type = kReply;
    head.map_size = static_cast<uint8_t>(map.size());
    append(reply, head);
    reply.insert(reply.end(), map.begin(), map.end());
    padTo4(reply);
    setReplyLength(reply);
    return reply;
}

// XIGetProperty with one INTEGER of `format` bits (8, 16 or 32); `exists` false gives the
// answer for a device without the property (type None, no items).
inline Bytes integerPropertyReply(int32_t value, bool exists = true, uint8_t format = 32) {
    Bytes reply;
    xcb_input_xi_get_property_reply_t head{};
    head.response_type = kReply;
    head.type = exists ? uint32_t{XCB_ATOM_INTEGER} : uint32_t{XCB_NONE};
    head.num_items = exists ? 1 : 0;
    head.format = exists ? format : 0;
    append(reply, head);
    if (exists) {
        const auto* bytes =
            reinterpret_cast<const uint8_t*>(&value);  // little-endian: the low bytes
        reply.insert(reply.end(), bytes, bytes + format / 8);
        padTo4(reply);
    }
    setReplyLength(reply);
    return reply;
}

// A valuator of a raw event with both of its values.
struct BothValues {
    uint32_t valuator;
    xcb_input_fp3232_t transformed;  // axisvalues: after the server's scaling and matrix
    xcb_input_fp3232_t raw;          // axisvalues_raw: what the input driver sent
};

// RawMotion, RawButtonPress or RawButtonRelease, with both lists of values as given.
inline Bytes rawEventOf(uint16_t eventType, uint16_t deviceId, uint16_t sourceId,
                        const std::vector<BothValues>& values, uint32_t detail = 0) {
    uint32_t highest = 0;
    for (const BothValues& value : values) {
        highest = value.valuator > highest ? value.valuator : highest;
    }
    std::vector<uint32_t> mask(highest / 32 + 1, 0);
    for (const BothValues& value : values) {
        mask[value.valuator / 32] |= 1u << (value.valuator % 32);
    }
    // Values go in valuator order, as the mask's bits do.
    std::vector<BothValues> ordered = values;
    std::sort(ordered.begin(), ordered.end(),
              [](const BothValues& a, const BothValues& b) { return a.valuator < b.valuator; });

    Bytes event;
    xcb_input_raw_button_press_event_t head{};
    head.response_type = XCB_GE_GENERIC;
    head.extension = kOpcode;
    head.event_type = eventType;
    head.deviceid = deviceId;
    head.sourceid = sourceId;
    head.detail = detail;
    head.valuators_len = static_cast<uint16_t>(mask.size());
    append(event, head);
    for (uint32_t word : mask) {
        append32(event, word);
    }
    for (const BothValues& value : ordered) {
        append(event, value.transformed);
    }
    for (const BothValues& value : ordered) {
        append(event, value.raw);
    }
    const auto length = static_cast<uint32_t>((event.size() - sizeof head) / 4);
    std::memcpy(event.data() + 4, &length, sizeof length);
    return event;
}

struct Value {
    uint32_t valuator;
    int32_t raw;  // what the driver sent (axisvalues_raw)
};

// A raw event whose transformed values differ from the raw ones (raw + 1000), so a decoder
// that reads the wrong ones shows it.
inline Bytes rawEvent(uint16_t eventType, uint16_t deviceId, uint16_t sourceId,
                      const std::vector<Value>& values, uint32_t detail = 0) {
    std::vector<BothValues> both;
    for (const Value& value : values) {
        both.push_back({value.valuator,
                        fixed(static_cast<int32_t>(static_cast<uint32_t>(value.raw) + 1000u)),
                        fixed(value.raw)});
    }
    return rawEventOf(eventType, deviceId, sourceId, both, detail);
}

inline Bytes genericEvent(uint16_t eventType, uint16_t deviceId, uint32_t property = 0) {
    Bytes event;
    xcb_input_property_event_t head{};  // hierarchy and property events share the start
    head.response_type = XCB_GE_GENERIC;
    head.extension = kOpcode;
    head.event_type = eventType;
    head.deviceid = deviceId;
    head.property = property;
    append(event, head);
    return event;
}

inline Bytes hierarchyChanged() {
    return genericEvent(XCB_INPUT_HIERARCHY, 0);
}

inline Bytes propertyChanged(uint16_t deviceId, uint32_t property) {
    return genericEvent(XCB_INPUT_PROPERTY, deviceId, property);
}

inline Bytes xi1Event(uint8_t offset, uint8_t deviceByte) {
    Bytes event(36, 0);
    event[0] = static_cast<uint8_t>(kFirstEvent + offset);
    event[31] = deviceByte;  // device_id of a proximity event
    return event;
}

// ProximityIn or ProximityOut; `valuatorsFollow` sets the device id's top bit.
inline Bytes proximityEvent(bool entering, uint8_t deviceId, bool valuatorsFollow) {
    return xi1Event(entering ? XCB_INPUT_PROXIMITY_IN : XCB_INPUT_PROXIMITY_OUT,
                    static_cast<uint8_t>(deviceId | (valuatorsFollow ? 0x80 : 0)));
}

inline Bytes deviceValuatorEvent(uint8_t deviceId, uint8_t firstValuator,
                                 const std::vector<int32_t>& values, bool moreFollow = false,
                                 int claimedCount = -1) {
    xcb_input_device_valuator_event_t event{};
    event.response_type = static_cast<uint8_t>(kFirstEvent + XCB_INPUT_DEVICE_VALUATOR);
    event.device_id = static_cast<uint8_t>(deviceId | (moreFollow ? 0x80 : 0));
    event.first_valuator = firstValuator;
    event.num_valuators =
        static_cast<uint8_t>(claimedCount >= 0 ? claimedCount : static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size() && i < 6; ++i) {
        event.valuators[i] = values[i];
    }
    Bytes bytes;
    append(bytes, event);
    bytes.resize(36, 0);  // XCB's full_sequence
    return bytes;
}

inline Bytes deviceMappingNotify(uint8_t deviceId, uint8_t request = XCB_MAPPING_POINTER) {
    xcb_input_device_mapping_notify_event_t event{};
    event.response_type = static_cast<uint8_t>(kFirstEvent + XCB_INPUT_DEVICE_MAPPING_NOTIFY);
    event.device_id = deviceId;
    event.request = request;
    Bytes bytes;
    append(bytes, event);
    bytes.resize(36, 0);
    return bytes;
}

// An error of a request sent unchecked: it arrives among the events with code 0.
inline Bytes errorEvent() {
    Bytes bytes(36, 0);
    bytes[1] = 3;  // BadWindow, say
    return bytes;
}

}  // namespace handmade
