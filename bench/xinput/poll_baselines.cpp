// The baselines readPacket on an empty queue through the X Input driver is measured
// against: an empty native method (the JNI call alone), and one that polls an X connection
// of its own once (one non-blocking read of the socket, and the JNI call). The connection
// selects what the driver selects, and nothing is queued on it while the rounds run.
#include <jni.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "bare_connection.h"
#include "brelo_tablet_bench_XInputPoll.h"

namespace {
BareConnection bare;
}

extern "C" {

JNIEXPORT jstring JNICALL Java_brelo_tablet_bench_XInputPoll_openConnection(JNIEnv* env, jclass) {
    std::string why;
    if (openBareConnection(bare, penToolNames(), why)) {
        return nullptr;
    }
    return env->NewStringUTF(why.c_str());
}

JNIEXPORT void JNICALL Java_brelo_tablet_bench_XInputPoll_closeConnection(JNIEnv*, jclass) {
    closeBareConnection(bare);
}

JNIEXPORT void JNICALL Java_brelo_tablet_bench_XInputPoll_empty(JNIEnv*, jclass) {}

JNIEXPORT jboolean JNICALL Java_brelo_tablet_bench_XInputPoll_pollOnce(JNIEnv*, jclass) {
    xcb_generic_event_t* event = xcb_poll_for_event(bare.connection);
    const bool found = event != nullptr;
    std::free(event);
    return found ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_brelo_tablet_bench_XInputPoll_emptySynchronized(JNIEnv*, jclass) {}

JNIEXPORT jboolean JNICALL Java_brelo_tablet_bench_XInputPoll_pollOnceSynchronized(JNIEnv* env,
                                                                                   jclass cls) {
    return Java_brelo_tablet_bench_XInputPoll_pollOnce(env, cls);
}

}  // extern "C"
