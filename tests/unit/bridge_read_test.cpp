// readPacket as a JVM calls it: what reaches the Java array, and the exact JNI calls.
// Runs on the host and, against scribix.dll, under Wine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_jni.h"
#include "scribix_exports.h"
#include "sim_driver.h"
#include "sim_log.h"
#include "sim_tablet.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Index 1 carries the isCopy request and index 2 the release mode, which the first test checks by
// position.
const std::vector<std::string> kCopySequence{"GetArrayLength", "GetIntArrayElements",
                                             "ReleaseIntArrayElements"};

class BridgeRead : public ::testing::Test {
protected:
    void SetUp() override {
        resetLibraryState();
        simReset();
        // The opening goes through an environment of its own, so jni.calls holds only what the
        // test's own calls cause.
        FakeJni opening;
        scribix.initializeTablet(opening.env(), nullptr);
        ASSERT_EQ(simOpenContexts(), 1);
    }
    void TearDown() override { scribix.closeTablet(jni.env(), nullptr); }

    jboolean read(FakeIntArray& array) {
        return scribix.readPacket(jni.env(), nullptr, FakeJni::arrayRef(array));
    }

    const ScribixExports& scribix = scribixExports();
    FakeJni jni;
};

// A pen tip (cursor 1: pressure button 0, press mark 30, axis 0..1023) pressed down.
const SimPacket kPenDown = penPacket(1, 1, 530, 1200, -340, 7, 1800, 600);
// Position, angles and cursor pass unchanged. The tip is down, so the press mark is taken off both
// the pressure and the axis maximum: 530 - 30 = 500 and 1023 - 30 = 993.
const std::vector<jint> kPenDownElements{1200, -340, 7, 500, 993, 1800, 600, 1};

TEST_F(BridgeRead, APacketFillsAllEightElementsAndIsReleasedWithCopyBack) {
    queue({kPenDown});
    // Filled with -9, which no expected element equals, so an element left unwritten would show.
    FakeIntArray array{std::vector<jint>(8, -9)};
    EXPECT_EQ(read(array), JNI_TRUE);
    EXPECT_EQ(array.elements, kPenDownElements);
    EXPECT_EQ(jni.functionNames(), kCopySequence);
    EXPECT_FALSE(jni.calls[1].isCopyRequested);
    EXPECT_EQ(jni.calls[2].mode, 0) << "mode 0: copy back and free";
    EXPECT_EQ(jni.outstandingElements, 0);
}

TEST_F(BridgeRead, ALongerArrayKeepsItsTail) {
    queue({kPenDown});
    FakeIntArray array{{0, 0, 0, 0, 0, 0, 0, 0, 91, 92, 93}};
    EXPECT_EQ(read(array), JNI_TRUE);
    std::vector<jint> expected = kPenDownElements;
    expected.insert(expected.end(), {91, 92, 93});
    EXPECT_EQ(array.elements, expected);
}

// An array with room for fewer than eight elements gets none, not as many as fit: length 7 stays
// all 5. The elements are still fetched and must still be released, and the result is JNI_TRUE
// because a packet was taken.
TEST_F(BridgeRead, AShorterArrayStaysAsItWasAndThePacketIsGone) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(length);
        FakeJni fresh;
        queue({kPenDown});
        FakeIntArray array{std::vector<jint>(length, 5)};
        EXPECT_EQ(scribix.readPacket(fresh.env(), nullptr, FakeJni::arrayRef(array)), JNI_TRUE);
        EXPECT_EQ(array.elements, std::vector<jint>(length, 5));
        EXPECT_EQ(fresh.functionNames(), kCopySequence);
        EXPECT_EQ(fresh.outstandingElements, 0);
        EXPECT_EQ(simQueuedPackets(), 0);
        FakeIntArray next{std::vector<jint>(8, 5)};
        EXPECT_EQ(scribix.readPacket(fresh.env(), nullptr, FakeJni::arrayRef(next)), JNI_FALSE)
            << "the packet is not reported again";
    }
}

// The false makes the fake refuse the elements. There is then nothing to release, and the packet
// still counts as read, so the result is JNI_TRUE with the error pending.
TEST_F(BridgeRead, ElementsTheJvmCannotGiveAreNotReleased) {
    queue({kPenDown});
    FakeIntArray array{std::vector<jint>(8, 5), false};
    EXPECT_EQ(read(array), JNI_TRUE);
    EXPECT_THAT(jni.functionNames(), ElementsAre("GetArrayLength", "GetIntArrayElements"));
    EXPECT_EQ(jni.pendingException, "java/lang/OutOfMemoryError") << "left for the caller";
    EXPECT_EQ(array.elements, std::vector<jint>(8, 5));
}

TEST_F(BridgeRead, AnEmptyQueueCallsNoJniAndLeavesTheArray) {
    FakeIntArray array{std::vector<jint>(8, 5)};
    EXPECT_EQ(read(array), JNI_FALSE);
    EXPECT_THAT(jni.calls, IsEmpty());
    EXPECT_EQ(array.elements, std::vector<jint>(8, 5));
}

// The second read finds nothing, so the two older packets were dropped and not kept for later.
TEST_F(BridgeRead, SeveralPacketsReportOnlyTheNewest) {
    queue({penPacket(1, 0, 100, 1, 1), penPacket(1, 0, 200, 2, 2), kPenDown});
    FakeIntArray array{std::vector<jint>(8)};
    EXPECT_EQ(read(array), JNI_TRUE);
    EXPECT_EQ(array.elements, kPenDownElements);
    EXPECT_EQ(read(array), JNI_FALSE);
}

TEST_F(BridgeRead, AQueueLongerThanABatchIsDrainedByOneRead) {
    // Packet n has x equal to n, so 300 in element 0 means the last packet queued was the one
    // reported.
    queueNumbered(300, 2);
    FakeIntArray array{std::vector<jint>(8)};
    EXPECT_EQ(read(array), JNI_TRUE);
    EXPECT_EQ(array.elements[0], 300);
    EXPECT_EQ(array.elements[7], 2);
    EXPECT_EQ(simQueuedPackets(), 0);
}

TEST_F(BridgeRead, TipAndEraserAreToldApartByTheCursorElement) {
    FakeIntArray array{std::vector<jint>(8)};
    // Going back to cursor 1 after 2 would catch a cursor number that sticks from an earlier read.
    for (const uint32_t cursor : {1u, 2u, 1u}) {
        queue({penPacket(cursor, 0, 0)});
        ASSERT_EQ(read(array), JNI_TRUE);
        EXPECT_EQ(array.elements[7], static_cast<jint>(cursor));
    }
}

// The null check comes after the drain and does not depend on a packet: an empty queue throws just
// the same, whereas a real array would get JNI_FALSE and no JNI call there.
TEST_F(BridgeRead, ANullArrayThrowsNullPointerExceptionAfterTheDrain) {
    for (const bool packetWaiting : {true, false}) {
        SCOPED_TRACE(packetWaiting ? "packet waiting" : "empty queue");
        FakeJni fresh;
        if (packetWaiting) {
            queue({kPenDown});
        }
        EXPECT_EQ(scribix.readPacket(fresh.env(), nullptr, nullptr), JNI_FALSE);
        EXPECT_THAT(fresh.functionNames(),
                    ElementsAre("ExceptionDescribe", "ExceptionClear", "FindClass", "ThrowNew"));
        EXPECT_EQ(fresh.calls.at(2).text, "java/lang/NullPointerException");
        EXPECT_EQ(fresh.pendingException, "java/lang/NullPointerException");
        EXPECT_EQ(simQueuedPackets(), 0) << "the queue is drained whatever the array";
    }
}

// Both faults are present, and the missing context is found first, so the message is the read
// error and not a NullPointerException.
TEST_F(BridgeRead, WithoutAContextANullArrayGetsTheReadError) {
    scribix.closeTablet(jni.env(), nullptr);
    EXPECT_EQ(scribix.readPacket(jni.env(), nullptr, nullptr), JNI_FALSE);
    EXPECT_EQ(jni.calls.at(3).function, "ThrowNew");
    EXPECT_EQ(jni.calls.at(3).text, "Packet read error.");
}

// The failed lookup leaves the sequence one call short, yet the result is the same JNI_FALSE as
// when ThrowNew is reached.
TEST_F(BridgeRead, AMissingExceptionClassStillEndsTheReadWithFalse) {
    scribix.closeTablet(jni.env(), nullptr);
    jni.exceptionClassFound = false;
    FakeIntArray array{std::vector<jint>(8, 5)};
    EXPECT_EQ(read(array), JNI_FALSE);
    EXPECT_THAT(jni.functionNames(), ElementsAre("ExceptionDescribe", "ExceptionClear", "FindClass"));
    EXPECT_EQ(jni.pendingException, "java/lang/NoClassDefFoundError");
    EXPECT_EQ(array.elements, std::vector<jint>(8, 5));
}

}  // namespace
