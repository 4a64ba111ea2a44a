// The JNI side of brelo.tablet.sim.DriverEntries.
#include <jni.h>

#include "brelo_tablet_sim_DriverEntries.h"
#include "sim_driver.h"

extern "C" {

// The JVM finds this by its exported name, so rename it together with its Java method.
JNIEXPORT jint JNICALL Java_brelo_tablet_sim_DriverEntries_overlapping(JNIEnv*, jclass) {
    return static_cast<jint>(simOverlappingEntries());
}

// Taking jclass rather than jobject matches a static native method.
JNIEXPORT jint JNICALL Java_brelo_tablet_sim_DriverEntries_enterUnserialised(JNIEnv*, jclass) {
    return static_cast<jint>(simProbeUnserialised());
}

}  // extern "C"
