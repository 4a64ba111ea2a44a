// The four exports of the library under test: linked in on the host, found by their
// decorated names in scribix.dll under Wine. Bridge tests call them only through here,
// so the same tests run in both settings.
#pragma once

#include <jni.h>

#include <cstddef>

struct ScribixExports {
    jboolean(JNICALL* tabletAvailable)(JNIEnv*, jclass);
    void(JNICALL* initializeTablet)(JNIEnv*, jclass);
    void(JNICALL* closeTablet)(JNIEnv*, jclass);
    jboolean(JNICALL* readPacket)(JNIEnv*, jclass, jintArray);
};

const ScribixExports& scribixExports();

// Closes any open context and brings the library as near to its state at load as the
// setting allows: exactly on the host; under Wine, where the library's state cannot be
// reached, by a read from kPrimingCursor, which no test uses.
void resetLibraryState();

// True where the library's state can be reset exactly (the host).
bool libraryStateResetsExactly();

// A zeroed block of memory that lies above 4 GiB where pointers are 8 bytes (anywhere
// where they are 4), for the fake JVM's environment; it is never given back (the fake JVM
// keeps its blocks for reuse). Never null: failure ends the program.
void* highAddressBlock(std::size_t bytes);

constexpr unsigned kPrimingCursor = 0xFFFFFFF0u;
