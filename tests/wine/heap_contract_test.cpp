// The allocation functions the Windows DLLs bring with them (bridge/heap-windows.cpp),
// linked into this test program in place of the C++ runtime's, on the C runtime that
// the DLLs use.
#include <gtest/gtest.h>
#include <malloc.h>   // _msize: the size of a C runtime heap block

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <set>

namespace {

void* allocate(std::size_t bytes) { return operator new[](bytes, std::nothrow); }

TEST(HeapContract, ANonThrowingRequestTheHeapCannotMeetGivesNull) {
    // Far more than any address space holds, on either width.
    for (std::size_t bytes : {SIZE_MAX, SIZE_MAX / 2, SIZE_MAX - 4095}) {
        EXPECT_EQ(allocate(bytes), nullptr) << bytes << " bytes";
    }
}

TEST(HeapContract, ZeroSizeRequestsGiveValidDistinctPointers) {
    std::set<void*> blocks;
    for (int i = 0; i < 16; ++i) {
        void* block = allocate(0);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(blocks.insert(block).second) << "a zero-size block was handed out twice";
        // A real block of the C heap with room for a byte, whatever malloc(0) gives.
        EXPECT_GE(_msize(block), 1u);
    }
    for (void* block : blocks) {
        operator delete[](block);
    }
}

TEST(HeapContract, BlocksHoldWhatIsWrittenAndGoBackToTheHeap) {
    // The library's largest block: 128 packets of 36 bytes, allocated and released many
    // times over, as every open and close does.
    for (int round = 0; round < 10000; ++round) {
        auto* block = static_cast<unsigned char*>(allocate(4608));
        ASSERT_NE(block, nullptr);
        std::memset(block, round & 0xFF, 4608);
        EXPECT_EQ(block[4607], round & 0xFF);
        operator delete[](block);
    }
}

TEST(HeapContract, DeletingNullDoesNothing) {
    operator delete[](nullptr);
    operator delete[](nullptr, std::size_t{0});
}

TEST(HeapContract, TheArrayExpressionsTheLibraryUsesGoThroughThem) {
    struct Packet {
        uint32_t words[9];
    };
    Packet* packets = new (std::nothrow) Packet[128]();
    ASSERT_NE(packets, nullptr);
    EXPECT_EQ(packets[127].words[8], 0u) << "value-initialised";
    delete[] packets;
}

}  // namespace
