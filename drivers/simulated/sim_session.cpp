// The session file reader: strict and line by line, so that a mistake in a file written
// by hand is reported with the file, the line and the field it is in.
#include "sim_session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

namespace {

// Turns the text of a session file into a SessionFile, checking each field as it is taken.
// readSessionFile loads the file into one string, cuts it into lines and passes each one that
// holds fields to readLine, which picks a reader by keyword. What a line must know of earlier
// lines is kept in ReadState. A fault in a line is thrown as a LineError without a position;
// readSessionFile catches it and adds the path and line number. The order required is the header,
// then axis and cursor lines in either order, then packets.
constexpr std::string_view kFormatName = "scribix-session";
// Compared as text, not as a number, so "01" is refused too.
constexpr std::string_view kFormatVersion = "1";
constexpr std::size_t kButtonMapLimit = 32;
constexpr std::size_t kQuotedTokenLimit = 32;

// The bounds are all int64_t so that parseNumber can compare signed and unsigned 32-bit ranges in
// one type that holds both.
constexpr int64_t kUint8Max = std::numeric_limits<uint8_t>::max();
constexpr int64_t kUint32Max = std::numeric_limits<uint32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// What is wrong with one line: the field, and the fault.
struct LineError {
    // Both strings are owned copies: the file's text is local to the try block in readSessionFile
    // and is already destroyed when the handler reads them.
    std::string field;
    std::string message;
};

// A token as an error message shows it: quoted, cut when long, and plain ASCII whatever
// the file holds, so the message is safe to print and to hand to Java.
std::string quoted(std::string_view token) {
    std::string text = "\"";
    for (std::size_t i = 0; i < token.size(); ++i) {
        // The limit counts bytes of the token, not of the escaped result: a token of 32 bytes is
        // shown whole, one of 33 shows its first 32 and then "...".
        if (i == kQuotedTokenLimit) {
            text += "...";
            break;
        }
        // Unsigned, so that bytes from 0x80 up compare as large values and print as two hex digits
        // instead of a sign-extended number.
        const auto c = static_cast<unsigned char>(token[i]);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            text += escape;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "\"";
}

// Decimal digits after an optional minus sign; no plus sign, no hexadecimal, no spaces.
int64_t parseNumber(std::string_view token, const char* field, int64_t minimum, int64_t maximum) {
    // A lone "-" leaves no digits and is refused below, as an empty token is. "-0" gives 0 and so
    // passes even where the minimum is 0; leading zeros are accepted.
    const bool negative = !token.empty() && token.front() == '-';
    const std::string_view digits = token.substr(negative ? 1 : 0);
    if (digits.empty()) {
        throw LineError{field, quoted(token) + " is not a number"};
    }
    int64_t magnitude = 0;
    bool tooLarge = false;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            throw LineError{field, quoted(token) + " is not a number"};
        }
        // Far beyond every range here, and far from overflowing int64_t.
        tooLarge = tooLarge || magnitude > (int64_t{1} << 40);
        // Once the number is too large it stops growing, but the loop goes on, so a bad character
        // later in the token is still reported as "not a number" rather than as out of range. The
        // magnitude peaks near 10 × 2^40, about 1.1e13.
        if (!tooLarge) {
            magnitude = magnitude * 10 + (c - '0');
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (tooLarge || value < minimum || value > maximum) {
        throw LineError{field, quoted(token) + " is out of range " + std::to_string(minimum) +
                                   ".." + std::to_string(maximum)};
    }
    return value;
}

// The fields of one line, taken from the left. A comment runs from '#' to the end of the
// line; fields are separated by spaces and tabs.
class LineFields {
public:
    // The fields are views into the caller's text, which must outlive this object. A blank line or
    // one holding just a comment gives no fields, so atEnd() is true at once.
    explicit LineFields(std::string_view line) {
        // A '#' starts a comment even inside a field: "12#x" is read as "12". Without one, find
        // gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::size_t start = 0;
        while (start < line.size()) {
            if (line[start] == ' ' || line[start] == '\t') {
                ++start;
                continue;
            }
            std::size_t end = line.find_first_of(" \t", start);
            if (end == std::string_view::npos) {
                end = line.size();
            }
            tokens_.push_back(line.substr(start, end - start));
            start = end;
        }
    }

    bool atEnd() const { return next_ == tokens_.size(); }
    // The empty view at the end cannot be mistaken for a field, since the constructor stores none
    // that is empty.
    std::string_view peek() const { return atEnd() ? std::string_view{} : tokens_[next_]; }

    // The name given is used for the error alone; nothing in the file is matched against it.
    std::string_view take(const char* field) {
        if (atEnd()) {
            throw LineError{field, "missing"};
        }
        return tokens_[next_++];
    }

    // Consumes one fixed word. The word serves as the field name as well, so a line that stops
    // early reports, for example, "marks: missing".
    void keyword(std::string_view expected) {
        const std::string name{expected};
        const std::string_view found = take(name.c_str());
        if (found != expected) {
            throw LineError{name, "expected " + quoted(expected) + ", found " + quoted(found)};
        }
    }

    int64_t number(const char* field, int64_t minimum, int64_t maximum) {
        return parseNumber(take(field), field, minimum, maximum);
    }
    uint32_t unsigned32(const char* field) {
        // The cast loses nothing, because number() has already refused values outside
        // 0..4294967295.
        return static_cast<uint32_t>(number(field, 0, kUint32Max));
    }
    int32_t signed32(const char* field) {
        return static_cast<int32_t>(number(field, kInt32Min, kInt32Max));
    }

    // Each reader calls this after its last field, so that surplus fields are an error instead of
    // being ignored.
    void end(const char* lineKind, const char* lastField) {
        if (!atEnd()) {
            throw LineError{lineKind,
                            "unexpected " + quoted(tokens_[next_]) + " after " + lastField};
        }
    }

private:
    std::vector<std::string_view> tokens_;
    std::size_t next_ = 0;
};

// Lives for one call of readSessionFile. Line numbers start at 1, which leaves 0 free to mean
// "none yet".
struct ReadState {
    SessionFile& session;
    bool headerSeen = false;
    int axisLine = 0;                 // 0: none yet
    int firstPacketLine = 0;          // 0: none yet
    // Parallel to session.cursors: readCursor appends to both together, and the index of a
    // duplicate found in one gives its line in the other.
    std::vector<int> cursorLines{};   // the line declaring each of session.cursors
};

void readHeader(LineFields& fields) {
    const std::string_view name = fields.take("format");
    if (name != kFormatName) {
        throw LineError{"format", "expected " + quoted(kFormatName) + ", found " + quoted(name)};
    }
    const std::string_view version = fields.take("version");
    if (version != kFormatVersion) {
        throw LineError{"version", quoted(version) + " is not supported (only " +
                                       std::string{kFormatVersion} + ")"};
    }
    fields.end("scribix-session", "version");
}

// The tablet comes first: a packet is checked against the cursors declared before it.
void requireNoPacketYet(const ReadState& state, const char* lineKind) {
    if (state.firstPacketLine != 0) {
        throw LineError{lineKind, "must come before the first packet (line " +
                                      std::to_string(state.firstPacketLine) + ")"};
    }
}

void readAxis(LineFields& fields, ReadState& state, int line) {
    requireNoPacketYet(state, "axis");
    const std::string_view axis = fields.take("axis");
    if (axis != "pressure") {
        throw LineError{"axis", quoted(axis) + " is not an axis of this format (only pressure)"};
    }
    if (state.axisLine != 0) {
        throw LineError{
            "axis", "the pressure axis is already given on line " + std::to_string(state.axisLine)};
    }
    const int32_t minimum = fields.signed32("minimum");
    const int32_t maximum = fields.signed32("maximum");
    // Equal bounds are accepted; just a maximum below the minimum is refused.
    if (maximum < minimum) {
        throw LineError{"maximum", std::to_string(maximum) + " is below the minimum " +
                                       std::to_string(minimum)};
    }
    fields.end("axis", "maximum");
    state.session.pressureAxis = AXIS{minimum, maximum, 0, 0};
    state.axisLine = line;
}

void readCursor(LineFields& fields, ReadState& state, int line) {
    requireNoPacketYet(state, "cursor");
    std::vector<SimCursor>& cursors = state.session.cursors;
    SimCursor cursor{};
    cursor.cursor = fields.unsigned32("cursor");
    // Looked up before the limit is tested, so a repeated number in a full session is reported as
    // a duplicate.
    for (std::size_t i = 0; i < cursors.size(); ++i) {
        if (cursors[i].cursor == cursor.cursor) {
            throw LineError{"cursor", std::to_string(cursor.cursor) +
                                          " is already declared on line " +
                                          std::to_string(state.cursorLines[i])};
        }
    }
    // Tested before the append: the 64th cursor is accepted and the 65th refused.
    if (cursors.size() == kSessionCursorLimit) {
        throw LineError{"cursor", "more than " + std::to_string(kSessionCursorLimit) + " cursors"};
    }

    fields.keyword("button");
    cursor.pressureButtonDelivered = true;
    cursor.pressureButton = static_cast<uint8_t>(fields.number("button", 0, kUint8Max));

    fields.keyword("map");
    // The map has no count of its own and runs up to the word "marks". A misspelt "mark" is
    // therefore taken as an entry and reported as not a number, while a line that ends inside the
    // map fails at keyword("marks") below.
    while (!fields.atEnd() && fields.peek() != "marks") {
        // Tested before the write, so the index below never passes 31.
        if (cursor.buttonMapBytes == kButtonMapLimit) {
            throw LineError{"map", "more than " + std::to_string(kButtonMapLimit) + " entries"};
        }
        cursor.buttonMap[cursor.buttonMapBytes++] =
            static_cast<uint8_t>(fields.number("map", 0, kUint8Max));
    }
    if (cursor.buttonMapBytes == 0) {
        throw LineError{"map", "no entries"};
    }

    fields.keyword("marks");
    cursor.marksDelivered = true;
    cursor.marks[0] = fields.unsigned32("release mark");
    cursor.marks[1] = fields.unsigned32("press mark");
    // Equal marks are accepted.
    if (cursor.marks[1] < cursor.marks[0]) {
        throw LineError{"press mark", std::to_string(cursor.marks[1]) +
                                          " is below the release mark " +
                                          std::to_string(cursor.marks[0])};
    }
    fields.end("cursor", "press mark");
    cursors.push_back(cursor);
    state.cursorLines.push_back(line);
}

void readPacket(LineFields& fields, ReadState& state, int line) {
    // Reported on the packet's own line. Since an axis line is refused once a packet has been
    // read, it could not be supplied later.
    if (state.axisLine == 0) {
        throw LineError{"axis", "no \"axis pressure\" line before the first packet"};
    }
    std::vector<SessionPacket>& packets = state.session.packets;
    SessionPacket timed{};
    timed.time = fields.unsigned32("time");
    // Equal times are allowed, so several packets may share a millisecond. The first packet has
    // nothing to be compared with and may start at any time.
    if (!packets.empty() && timed.time < packets.back().time) {
        throw LineError{"time", std::to_string(timed.time) + " is before the previous packet's " +
                                    std::to_string(packets.back().time)};
    }
    SimPacket& packet = timed.packet;
    packet.pkCursor = fields.unsigned32("cursor");
    bool declared = false;
    // With no cursor declared, declared stays false and the packet is refused.
    for (const SimCursor& cursor : state.session.cursors) {
        declared = declared || cursor.cursor == packet.pkCursor;
    }
    if (!declared) {
        throw LineError{"cursor",
                        std::to_string(packet.pkCursor) + " is not declared by a cursor line"};
    }
    packet.pkButtons = fields.unsigned32("buttons");
    packet.pkX = fields.signed32("x");
    packet.pkY = fields.signed32("y");
    packet.pkZ = fields.signed32("z");
    packet.pkNormalPressure = fields.unsigned32("pressure");
    packet.pkOrientation.orAzimuth = fields.signed32("azimuth");
    packet.pkOrientation.orAltitude = fields.signed32("altitude");
    fields.end("packet", "altitude");
    // From here on requireNoPacketYet refuses axis and cursor lines, and names this line.
    if (state.firstPacketLine == 0) {
        state.firstPacketLine = line;
    }
    packets.push_back(timed);
}

void readLine(LineFields& fields, ReadState& state, int line) {
    // The first line that holds any field must be the header; blank and comment lines may come
    // before it, as they never get here.
    if (!state.headerSeen) {
        readHeader(fields);
        state.headerSeen = true;
        return;
    }
    const std::string_view keyword = fields.take("keyword");
    if (keyword == "packet") {
        readPacket(fields, state, line);
    } else if (keyword == "cursor") {
        readCursor(fields, state, line);
    } else if (keyword == "axis") {
        readAxis(fields, state, line);
    } else {
        throw LineError{"keyword", quoted(keyword) + " is not one of axis, cursor, packet"};
    }
}

// Failures here concern no single line, so the message has the path but no line number.
bool readWholeFile(const char* path, std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path, "rb");
    // Binary mode delivers the bytes unchanged; line endings are dealt with in readSessionFile.
    if (file == nullptr) {
        error = std::string{path} + ": cannot open: " + std::strerror(errno);
        return false;
    }
    char buffer[16384];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, count);
    }
    // fread returns 0 both at the end of the file and on an error, and ferror tells the two apart.
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may set errno itself.
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        error = std::string{path} + ": cannot read: " + std::strerror(readError);
        return false;
    }
    return true;
}

}  // namespace

// session should arrive with empty vectors: lines are appended to them, and cursorLines is indexed
// alongside session.cursors. A failure partway leaves the lines already read in place.
bool readSessionFile(const char* path, SessionFile& session, std::string& error) {
    if (path == nullptr) {
        error = "no session file given";
        return false;
    }
    // Declared outside the try block because the handler needs the number of the line that failed.
    int line = 0;
    try {
        std::string text;
        if (!readWholeFile(path, text, error)) {
            return false;
        }
        ReadState state{session};
        const std::string_view all{text};
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find('\n', start);
            if (end == std::string_view::npos) {
                end = all.size();
            }
            std::string_view content = all.substr(start, end - start);
            // Left in place, the '\r' would become part of the last field, and the version "1"
            // would no longer match.
            if (!content.empty() && content.back() == '\r') {
                content.remove_suffix(1);   // written on Windows
            }
            // Skips the newline. When the last line has none, start ends one past the size, which
            // also stops the loop; a final newline adds no extra line.
            start = end + 1;
            ++line;
            LineFields fields{content};
            // Lines without fields are skipped but have been counted, so reported numbers match
            // those an editor shows.
            if (!fields.atEnd()) {
                readLine(fields, state, line);
            }
        }
        // What is missing at the end belongs on the line after the last.
        ++line;
        if (!state.headerSeen) {
            throw LineError{"format", "missing \"scribix-session 1\" line"};
        }
        if (state.axisLine == 0) {
            throw LineError{"axis", "missing \"axis pressure\" line"};
        }
        return true;
    } catch (const LineError& fault) {
        error = std::string{path} + ":" + std::to_string(line) + ": " + fault.field + ": " +
                fault.message;
    } catch (const std::bad_alloc&) {
        error = std::string{path} + ": too large to load";
    }
    return false;
}
