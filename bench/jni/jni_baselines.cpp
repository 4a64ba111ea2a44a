// The baselines readPacket is measured against: an empty native method; one that calls
// the driver's WTPacketsGet once, as an empty-queue read does; and one that does the same
// array work as a read that delivers a packet.
#include <jni.h>

#include "brelo_tablet_bench_JniRoundTrip.h"
#include "wintab.h"

extern "C" void benchSetPacketsPerPoll(int32_t packets);

namespace {
int32_t scratch[9 * 128];
}

extern "C" {

JNIEXPORT void JNICALL Java_brelo_tablet_bench_JniRoundTrip_empty(JNIEnv*, jclass) {}

JNIEXPORT jboolean JNICALL Java_brelo_tablet_bench_JniRoundTrip_driverCall(JNIEnv*, jclass) {
    return WTPacketsGet(reinterpret_cast<HCTX>(1), 128, scratch) > 0 ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_brelo_tablet_bench_JniRoundTrip_copyEight(JNIEnv* env, jclass,
                                                                          jintArray packet) {
    const jsize length = env->GetArrayLength(packet);
    jint* elements = env->GetIntArrayElements(packet, nullptr);
    if (elements == nullptr) {
        return JNI_TRUE;
    }
    if (length >= 8) {
        for (jint i = 0; i < 8; ++i) {
            elements[i] = i;
        }
    }
    env->ReleaseIntArrayElements(packet, elements, 0);
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_brelo_tablet_bench_JniRoundTrip_emptySynchronized(JNIEnv*, jclass) {}

JNIEXPORT jboolean JNICALL Java_brelo_tablet_bench_JniRoundTrip_driverCallSynchronized(JNIEnv* env,
                                                                                       jclass cls) {
    return Java_brelo_tablet_bench_JniRoundTrip_driverCall(env, cls);
}

JNIEXPORT jboolean JNICALL Java_brelo_tablet_bench_JniRoundTrip_copyEightSynchronized(
    JNIEnv* env, jclass cls, jintArray packet) {
    return Java_brelo_tablet_bench_JniRoundTrip_copyEight(env, cls, packet);
}

JNIEXPORT void JNICALL Java_brelo_tablet_bench_JniRoundTrip_setPacketsPerPoll(JNIEnv*, jclass,
                                                                              jint packets) {
    benchSetPacketsPerPoll(packets);
}

}  // extern "C"
