// The lifecycle exports as a JVM calls them: results, the exception they raise and the
// exact JNI calls behind it. Runs on the host and, against scribix.dll, under Wine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_jni.h"
#include "scribix_exports.h"
#include "sim_driver.h"
#include "sim_log.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Tests that pick single calls out of this sequence rely on its order: index 2 is FindClass, whose
// text is the class name, and index 3 is ThrowNew, whose text is the message.
const std::vector<std::string> kRaiseSequence{"ExceptionDescribe", "ExceptionClear", "FindClass",
                                              "ThrowNew"};

// Each test starts with a closed library and an empty driver log. The second simReset is needed
// because resetLibraryState may itself go through the driver, as it does under Wine; without it
// those calls would count in simCallCount and simCallsTo.
class BridgeLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        resetLibraryState();
        simReset();
    }
    void TearDown() override { scribix.closeTablet(jni.env(), nullptr); }

    const ScribixExports& scribix = scribixExports();
    FakeJni jni;
    // Never read by the library; above bit 31 where pointers are 8 bytes, as every reference.
    jclass scribixClass =
        reinterpret_cast<jclass>(static_cast<uintptr_t>(UINT64_C(0x5C1B000000001234)));
};

// A jboolean has 8 bits, so 256 would turn into 0 if the probe's answer were merely cast, and 2
// would stay 2; both must come out as 1.
TEST_F(BridgeLifecycle, TabletAvailableGivesTheProbeAsExactlyTrueOrFalseWithoutJni) {
    for (const uint32_t answer : {0u, 1u, 2u, 256u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(answer);
        simSetProbeAnswer(answer);
        EXPECT_EQ(scribix.tabletAvailable(jni.env(), scribixClass), answer != 0 ? 1 : 0);
    }
    EXPECT_THAT(jni.calls, IsEmpty());
}

TEST_F(BridgeLifecycle, InitializeOpensTheContextWithoutJni) {
    scribix.initializeTablet(jni.env(), scribixClass);
    EXPECT_EQ(simOpenContexts(), 1);
    EXPECT_THAT(jni.calls, IsEmpty());
    EXPECT_EQ(jni.pendingException, "");
}

TEST_F(BridgeLifecycle, InitializeTwiceLeavesOneContext) {
    scribix.initializeTablet(jni.env(), scribixClass);
    scribix.initializeTablet(jni.env(), scribixClass);
    EXPECT_EQ(simOpenContexts(), 1);
    EXPECT_EQ(simCallsTo(simWTClose), 1u);
    EXPECT_THAT(jni.calls, IsEmpty());
}

struct InitFailure {
    const char* name;
    void (*script)();
};

const InitFailure kInitFailures[] = {
    {"the driver refuses the context", [] { simSetOpenHandle(nullptr); }},
    {"no default context", [] {
         LOGCONTEXTA record{};
         simGetDefaultContext(&record);
         simSetDefaultContext(&record, 0);
     }},
    {"a negative queue size", [] { simSetQueueSize(-5); }},
};

TEST_F(BridgeLifecycle, AFailedInitializeThrowsScribixExceptionAndLeavesNothingOpen) {
    for (const bool wasOpen : {false, true}) {
        for (const InitFailure& failure : kInitFailures) {
            SCOPED_TRACE(testing::Message() << failure.name << (wasOpen ? ", was open" : ""));
            // Takes back the fault the previous script set, so that each case meets only its own.
            simReset();
            FakeJni fresh;
            if (wasOpen) {
                // A successful initialize makes no JNI call, so indexes 2 and 3 below still point
                // at FindClass and ThrowNew when the context was open before.
                scribix.initializeTablet(fresh.env(), scribixClass);
            }
            failure.script();
            scribix.initializeTablet(fresh.env(), scribixClass);

            EXPECT_EQ(fresh.functionNames(), kRaiseSequence);
            EXPECT_EQ(fresh.calls.at(2).text, "brelo/tablet/ScribixException");
            EXPECT_EQ(fresh.calls.at(3).text, "Could not initialize tablet.");
            EXPECT_EQ(fresh.pendingException, "brelo/tablet/ScribixException");
            EXPECT_EQ(fresh.pendingMessage, "Could not initialize tablet.");
            // With wasOpen set this also covers the earlier context: a failed reopening does not
            // leave it behind.
            EXPECT_EQ(simOpenContexts(), 0);
        }
    }
}

// The old exception has to be described before ExceptionClear drops it; only then does ThrowNew
// put the new one in its place.
TEST_F(BridgeLifecycle, AnExceptionAlreadyPendingIsDescribedAndReplaced) {
    jni.pendingException = "java/lang/IllegalStateException";
    simSetOpenHandle(nullptr);
    scribix.initializeTablet(jni.env(), scribixClass);
    EXPECT_THAT(jni.described, ElementsAre("java/lang/IllegalStateException"));
    EXPECT_EQ(jni.pendingException, "brelo/tablet/ScribixException");
}

// With no class to throw, ThrowNew is skipped and the error raised by FindClass itself is the one
// the caller sees.
TEST_F(BridgeLifecycle, AMissingExceptionClassLeavesTheLookupErrorPending) {
    jni.exceptionClassFound = false;
    simSetOpenHandle(nullptr);
    scribix.initializeTablet(jni.env(), scribixClass);
    EXPECT_THAT(jni.functionNames(), ElementsAre("ExceptionDescribe", "ExceptionClear", "FindClass"));
    EXPECT_EQ(jni.pendingException, "java/lang/NoClassDefFoundError");
}

// The class is found, then missing, then found again. A class kept from the first failure would
// give one lookup instead of three, and the last lookup has to succeed for ScribixException to
// replace the second call's lookup error.
TEST_F(BridgeLifecycle, TheExceptionClassIsLookedUpAnewAtEveryFailure) {
    simSetOpenHandle(nullptr);
    scribix.initializeTablet(jni.env(), scribixClass);
    jni.exceptionClassFound = false;
    scribix.initializeTablet(jni.env(), scribixClass);
    jni.exceptionClassFound = true;
    scribix.initializeTablet(jni.env(), scribixClass);
    std::vector<std::string> lookups;
    for (const JniCall& call : jni.calls) {
        if (call.function == "FindClass") {
            lookups.push_back(call.text);
        }
    }
    EXPECT_EQ(lookups.size(), 3u);
    EXPECT_EQ(jni.pendingException, "brelo/tablet/ScribixException");
}

// The count of 0 relies on SetUp resetting the log last. The second close in a row adds no
// WTClose, so the total stays at 1.
TEST_F(BridgeLifecycle, CloseIsHarmlessInAnyStateAndCallsNoJni) {
    scribix.closeTablet(jni.env(), scribixClass);   // before any initialize
    EXPECT_EQ(simCallCount(), 0u);
    scribix.initializeTablet(jni.env(), scribixClass);
    scribix.closeTablet(jni.env(), scribixClass);
    scribix.closeTablet(jni.env(), scribixClass);
    EXPECT_EQ(simCallsTo(simWTClose), 1u);
    EXPECT_EQ(simOpenContexts(), 0);
    EXPECT_THAT(jni.calls, IsEmpty());
}

// The call names match the raise sequence exactly, so the array is neither measured nor opened
// before the error is raised.
TEST_F(BridgeLifecycle, ReadWithoutAContextThrowsAndLeavesTheArrayAlone) {
    FakeIntArray array{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    const std::vector<jint> before = array.elements;
    const uint32_t callsBefore = simCallCount();
    EXPECT_EQ(scribix.readPacket(jni.env(), scribixClass, FakeJni::arrayRef(array)), JNI_FALSE);
    EXPECT_EQ(jni.functionNames(), kRaiseSequence);
    EXPECT_EQ(jni.calls.at(3).text, "Packet read error.");
    EXPECT_EQ(array.elements, before);
    EXPECT_EQ(simCallCount(), callsBefore) << "no driver call without a context";
}

}  // namespace
