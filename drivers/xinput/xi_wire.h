// The X Input driver's wire parsing: replies and events, as the bytes XCB hands over, go in;
// the small records below come out. This is the only code that knows the wire format.
//
// Every count and length inside a reply or event is checked against the bytes actually
// received, so nothing the server sends can make the driver read or write out of bounds.
// That is why the parsing is by hand: XCB's iterators trust the server's inner counts,
// the class of bug that libXi had to fix.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xinput {

constexpr int kMaxScannedDevices = 128;
constexpr size_t kNameCapacity = 128;  // with the terminating zero; longer names are cut
constexpr int kMaxButtons = 32;        // physical buttons 1..32 are tracked

// The atoms the driver compares against, interned by these names. 0: the server has none.
enum KnownAtom : int {
    atomAbsX,
    atomAbsY,
    atomAbsPressure,
    atomAbsTiltX,
    atomAbsTiltY,
    atomStylusType,  // XI 1 device types
    atomEraserType,
    atomPressureThreshold,  // the wacom driver's property
    knownAtomCount,
};
extern const char* const kKnownAtomNames[knownAtomCount];

// The axes a pen tool has, found by their labels (the first atoms, in this order).
enum PenAxis : int { axisX, axisY, axisPressure, axisTiltX, axisTiltY, penAxisCount };

struct AxisRange {
    bool present;
    uint16_t valuator;  // its number in the device's events
    int32_t minimum;
    int32_t maximum;
    uint32_t resolution;  // units per metre (x, y) or per radian (tilt); 0 when not known
};

// One device of a device query, as far as the driver cares.
struct ScannedDevice {
    uint16_t id;
    bool slavePointer;  // by its XI 2 device use: a slave pointer, or a floating slave
    bool enabled;
    uint32_t typeAtom;    // XI 1 device type; 0 when not known
    bool proximityClass;  // XI 1: it has a proximity class (by its OpenDevice reply)
    char name[kNameCapacity];
    AxisRange axes[penAxisCount];
};

struct Scan {
    bool received;  // the server answered the query; false: it failed (the server went away)
    ScannedDevice devices[kMaxScannedDevices];
    int count;
};

// GetDeviceButtonMapping: X's map, the logical number (from 1; 0 none) of physical button
// p + 1 at index p.
struct ButtonMapReply {
    bool received;
    uint8_t map[kMaxButtons];
    uint8_t length;  // buttons past it map to themselves
};

// XIGetProperty of an integer property, its first item.
struct IntegerPropertyReply {
    bool present;  // the reply came, and the device has the property with an item
    int32_t value;
};

// XCB allocates a reply as its 32 bytes and then its length field's count of 4-byte units.
size_t replyBytes(const void* reply);
// XCB delivers an event as its 32 bytes and the full sequence number; a generic event's
// further bytes follow that.
size_t eventBytes(const void* event);

// XIQueryDevice: the devices and their axes, whose labels are `atoms`' first ones. A null
// reply is a query that failed. False when not even the header is there; the devices up to
// a part cut short are kept.
bool parseDeviceQuery(const uint8_t* reply, size_t bytes, const uint32_t* atoms, Scan& scan);
// ListInputDevices: each device's XI 1 type, added to the devices of `scan`.
void parseDeviceTypes(const uint8_t* reply, size_t bytes, Scan& scan);
// A null reply is one that did not come.
ButtonMapReply parseButtonMap(const uint8_t* reply, size_t bytes);
IntegerPropertyReply parseIntegerProperty(const uint8_t* reply, size_t bytes);
// OpenDevice: whether the device's XI 1 input classes include a proximity class. A null
// reply (the request failed) lists none.
bool parseProximityClass(const uint8_t* reply, size_t bytes);

// Numbers from the wire are 32 bits; arithmetic on them is done in 64 and clamped.
int32_t clampToInt32(int64_t value);

// What the driver needs to tell the extension's events apart on this connection: XI 2
// events carry its major opcode, XI 1 event codes count from its first event.
struct ExtensionCodes {
    uint8_t opcode;
    uint8_t firstEvent;
};

enum class EventKind : uint8_t {
    none,   // shorter than an event: it changes nothing
    other,  // an event the driver has no use for, one cut short, or an error
    rawMotion,
    rawButtonPress,
    rawButtonRelease,
    proximityIn,
    proximityOut,
    deviceValuator,
    buttonMapChanged,  // DeviceMappingNotify of the pointer buttons
    propertyChanged,   // of the device `device`
    hierarchyChanged,  // devices came, went, or were enabled or disabled
};

// Which of a raw event's two lists of values a device's axes are read from.
enum class CoordinateSource : uint8_t {
    inputDriver,  // axisvalues_raw: as the X input driver reported them
    transformed,  // axisvalues: after the device's transformation matrix and acceleration
};

// The valuator values of a raw event, checked to lie inside it; nextRawValue walks them.
struct RawValues {
    const uint8_t* mask;  // maskWords 32-bit words; bit v set: valuator v has a value
    size_t maskWords;
    const uint8_t* lists[2];  // by CoordinateSource: one FP3232 per set bit, in valuator order
    size_t word;              // where the walk is
    uint32_t bitsLeft;
    size_t index;
};

struct WireEvent {
    EventKind kind;
    uint16_t device;        // the device it is about (XI 1 events: without the top bit)
    uint16_t source;        // raw events: the slave device that caused it
    uint32_t detail;        // raw button events: the physical button
    bool moreFollow;        // proximity and device-valuator events: device-valuator events follow
    uint32_t property;      // propertyChanged: the property's atom
    uint8_t firstValuator;  // deviceValuator: the valuator of values[0]
    uint8_t valueCount;     // deviceValuator: at most 6, whatever the event's count says
    int32_t values[6];
    RawValues raw;  // raw events
};

// The XI 1 events the driver selects, by their fixed offsets from the extension's first
// event.
enum XiOneEvent : uint8_t {
    xiOneProximityIn = 8,
    xiOneProximityOut = 9,
    xiOneDeviceMappingNotify = 11,
};
// An XI 1 event class, as SelectExtensionEvent lists it: the device id above the event's
// code. The codes are the extension's first event plus XI 1's fixed offsets, which is how
// XCB itself tells them apart.
uint32_t eventClass(const ExtensionCodes& codes, uint16_t device, XiOneEvent event);

// One event, as XCB delivers it.
WireEvent parseEvent(const ExtensionCodes& codes, const uint8_t* event, size_t bytes);
// The next value of a raw event in valuator order, from the list `source`; false after
// the last.
bool nextRawValue(RawValues& values, CoordinateSource source, uint32_t& valuator, int32_t& value);

}  // namespace xinput
