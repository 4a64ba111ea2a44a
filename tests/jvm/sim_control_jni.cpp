// The JNI side of brelo.tablet.sim.SimulatedDriver: forwards to the simulated driver's
// control API in libscribix-wintab32.so, the same instance libscribix.so calls.
#include <jni.h>

#include <cstring>
#include <vector>

#include "brelo_tablet_sim_SimulatedDriver.h"
#include "sim_driver.h"

namespace {

// Goes through uintptr_t so that the integer has the width of a pointer before it becomes a
// handle. On a 32-bit platform the upper half of the jlong is dropped.
template <typename Handle>
Handle asHandle(jlong value) {
    return reinterpret_cast<Handle>(static_cast<uintptr_t>(value));
}

// ThrowNew marks the exception as pending and returns, so a caller must leave its native method
// itself. If FindClass fails, its own exception is already pending and stays in place.
void throwNew(JNIEnv* env, const char* className, const char* message) {
    jclass type = env->FindClass(className);
    if (type != nullptr) {
        env->ThrowNew(type, message);
        env->DeleteLocalRef(type);
    }
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_reset(JNIEnv*, jclass) { simReset(); }

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_setProbeAnswer(JNIEnv*, jclass,
                                                                            jint answer) {
    // Java has no unsigned int, so the bits are carried over: -1 arrives as 0xFFFFFFFF.
    simSetProbeAnswer(static_cast<uint32_t>(answer));
}

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_setDefaultContextDelivered(
    JNIEnv*, jclass, jboolean delivered) {
    LOGCONTEXTA record{};
    // Reads the current record and hands the same one back, so that just the delivered size
    // changes: the full record, or 0 bytes when nothing is to be delivered.
    simGetDefaultContext(&record);
    simSetDefaultContext(&record, delivered ? sizeof record : 0);
}

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_setOpenHandle(JNIEnv*, jclass,
                                                                           jlong handle) {
    simSetOpenHandle(asHandle<HCTX>(handle));
}

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_setQueueSize(JNIEnv*, jclass,
                                                                          jint size) {
    simSetQueueSize(size);
}

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_setDesktopWindow(JNIEnv*, jclass,
                                                                              jlong window) {
    simSetDesktopWindow(asHandle<HWND>(window));
}

JNIEXPORT jboolean JNICALL Java_brelo_tablet_sim_SimulatedDriver_queuePacket(
    JNIEnv*, jclass, jint cursor, jint buttons, jint x, jint y, jint z, jint pressure,
    jint azimuth, jint altitude) {
    const SimPacket packet{static_cast<uint32_t>(cursor), static_cast<uint32_t>(buttons),
                           x, y, z, static_cast<uint32_t>(pressure), azimuth, altitude, 0};
    return simQueuePackets(&packet, 1) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_setCursor(
    JNIEnv* env, jclass, jint number, jint pressureButton, jbyteArray buttonMap, jintArray marks) {
    // Starts zeroed, so whatever the arguments leave out stays marked as not delivered, with its
    // length and values at 0.
    SimCursor cursor{};
    cursor.cursor = static_cast<uint32_t>(number);
    // A negative number means that no pressure button is reported. The cast below then stores a
    // meaningless byte, 255 for -1, and this flag marks it as not delivered.
    cursor.pressureButtonDelivered = pressureButton >= 0;
    cursor.pressureButton = static_cast<uint8_t>(pressureButton);
    if (buttonMap != nullptr) {
        const jsize length = env->GetArrayLength(buttonMap);
        // Limits the copy to 32 bytes: an array of 40 gives its first 32, and one of 5 gives 5
        // with the rest left at zero.
        cursor.buttonMapBytes = static_cast<uint32_t>(length < 32 ? length : 32);
        env->GetByteArrayRegion(buttonMap, 0, static_cast<jsize>(cursor.buttonMapBytes),
                                reinterpret_cast<jbyte*>(cursor.buttonMap));
    }
    // Both marks are needed, so an array with fewer than two elements counts as none. Checking the
    // length first also keeps GetIntArrayRegion from raising an index exception. Further elements
    // are ignored.
    if (marks != nullptr && env->GetArrayLength(marks) >= 2) {
        cursor.marksDelivered = true;
        jint values[2];
        env->GetIntArrayRegion(marks, 0, 2, values);
        cursor.marks[0] = static_cast<uint32_t>(values[0]);
        cursor.marks[1] = static_cast<uint32_t>(values[1]);
    }
    simSetCursor(&cursor);
}

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_setPressureAxis(JNIEnv*, jclass,
                                                                             jint device, jint min,
                                                                             jint max) {
    SimDevice simDevice{};
    simDevice.device = static_cast<uint32_t>(device);
    simDevice.pressureAxisDelivered = true;
    simDevice.pressureAxis = AXIS{min, max, 0, 0};
    simSetDevice(&simDevice);
}

JNIEXPORT jintArray JNICALL Java_brelo_tablet_sim_SimulatedDriver_calls(JNIEnv* env, jclass) {
    std::vector<jint> functions;
    // The call declared in the condition ends the loop: simCall returns null for the first index
    // past the log.
    for (uint32_t i = 0; const SimCall* call = simCall(i); ++i) {
        functions.push_back(static_cast<jint>(call->function));
    }
    jintArray result = env->NewIntArray(static_cast<jsize>(functions.size()));
    // Null means that the array could not be allocated and an OutOfMemoryError is pending. The
    // null is returned and Java sees the exception.
    if (result != nullptr) {
        env->SetIntArrayRegion(result, 0, static_cast<jsize>(functions.size()), functions.data());
    }
    return result;
}

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_clearCalls(JNIEnv*, jclass) {
    simClearCalls();
}

JNIEXPORT jint JNICALL Java_brelo_tablet_sim_SimulatedDriver_openContexts(JNIEnv*, jclass) {
    return simOpenContexts();
}

JNIEXPORT jint JNICALL Java_brelo_tablet_sim_SimulatedDriver_queuedPackets(JNIEnv*, jclass) {
    return simQueuedPackets();
}

JNIEXPORT jstring JNICALL Java_brelo_tablet_sim_SimulatedDriver_lastOpenedContextName(JNIEnv* env,
                                                                                      jclass) {
    const SimCall* last = nullptr;
    // Goes through the whole log and keeps overwriting `last`, so the latest open wins. With no
    // open in the log the method returns null.
    for (uint32_t i = 0; const SimCall* call = simCall(i); ++i) {
        if (call->function == simWTOpenA) {
            last = call;
        }
    }
    if (last == nullptr) {
        return nullptr;
    }
    // One byte longer than the field and zeroed, so the name is terminated even when it fills the
    // field. A 40-byte name gets a 41-byte buffer, and NewStringUTF stops at the first zero.
    char name[sizeof last->record.lcName + 1] = {};
    std::memcpy(name, last->record.lcName, sizeof last->record.lcName);
    return env->NewStringUTF(name);
}

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_loadSession(JNIEnv* env, jclass,
                                                                         jstring path) {
    // GetStringUTFChars must not be given a null string, so this is turned into a Java exception
    // first.
    if (path == nullptr) {
        throwNew(env, "java/lang/NullPointerException", "path is null");
        return;
    }
    const char* chars = env->GetStringUTFChars(path, nullptr);
    if (chars == nullptr) {
        return;   // OutOfMemoryError is pending
    }
    char error[4096];
    const bool loaded = simLoadSession(chars, error, sizeof error);
    // Released on success and failure alike, and before anything is thrown. The message is
    // unaffected, as it lives in the local buffer.
    env->ReleaseStringUTFChars(path, chars);
    if (!loaded) {
        throwNew(env, "java/lang/IllegalArgumentException", error);
    }
}

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_useManualClock(JNIEnv*, jclass,
                                                                            jboolean manual) {
    simUseManualClock(manual == JNI_TRUE);
}

JNIEXPORT void JNICALL Java_brelo_tablet_sim_SimulatedDriver_advanceClock(JNIEnv* env, jclass,
                                                                          jint milliseconds) {
    // Rejected before the cast, which would turn -1 into 4294967295 milliseconds, a jump of almost
    // 50 days.
    if (milliseconds < 0) {
        throwNew(env, "java/lang/IllegalArgumentException", "milliseconds is negative");
        return;
    }
    simAdvanceClock(static_cast<uint32_t>(milliseconds));
}

JNIEXPORT jint JNICALL Java_brelo_tablet_sim_SimulatedDriver_overlappingEntries(JNIEnv*, jclass) {
    return static_cast<jint>(simOverlappingEntries());
}

JNIEXPORT jint JNICALL Java_brelo_tablet_sim_SimulatedDriver_enterUnserialised(JNIEnv*, jclass) {
    return static_cast<jint>(simProbeUnserialised());
}

}  // extern "C"
