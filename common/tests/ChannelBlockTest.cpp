/*
 * Exercises the shared channel block from both sides: mapping a named block, placing the two areas
 * behind its 720-byte header, and turning down blocks that do not fit the expected layout. Several
 * tables in one process stand in for separate programs, since blocks with the same name share
 * memory. A block therefore has to stay mapped by its first table while a second one opens it, and
 * the order of the local variables matters. The last test checks the fixed layout table and the
 * event names built from channel names.
 */
#include "common/ChannelBlock.h"
#include "common/MuxControl.h"

#include "platform/base/Error.h"
#include "platform/base/Handle.h"
#include "platform/testing/TempDeviceRoot.h"
#include "platform/win/FileMapping.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class ChannelBlockTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so each starts with its own
    // root although the tests reuse the same channel names.
    platform::testing::TempDeviceRoot root;
};

TEST_F(ChannelBlockTest, NewBlockHasZeroedHeaderWithItsSizesAndAreasBehindIt) {
    mux::ChannelBlockTable table;
    auto* header = table.Map(L"ComCommand", 1024, 1024);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->headerSize, 720u);
    EXPECT_EQ(header->receiveSize, 1024u);
    EXPECT_EQ(header->transmitSize, 1024u);
    EXPECT_EQ(header->portActive, 0u);
    EXPECT_EQ(header->readRequested, 0u);
    auto* base = reinterpret_cast<std::uint8_t*>(header);
    // The areas are worked out from the layout: receive starts at 720, transmit at 720 + 1024 =
    // 1744, and the last transmit byte is at 2767.
    const auto& command = *mux::FindChannelLayout(L"ComCommand");
    EXPECT_EQ(mux::ReceiveArea(header, command), base + 720);
    EXPECT_EQ(mux::TransmitArea(header, command), base + 720 + 1024);
    // The whole block is mapped: the last transmit byte is writable.
    mux::TransmitArea(header, command)[1023] = 0x5A;
    EXPECT_TRUE(mux::SizesAgree(*header, command));
    // Size words written by another process move no area and are seen as foreign.
    header->receiveSize = 1u << 20;
    EXPECT_EQ(mux::TransmitArea(header, command), base + 720 + 1024);
    EXPECT_FALSE(mux::SizesAgree(*header, command));

    auto* statistics = table.Map(L"ComStatistics", 0, 0);
    ASSERT_NE(statistics, nullptr);
    const auto& none = *mux::FindChannelLayout(L"ComStatistics");
    EXPECT_EQ(mux::ReceiveArea(statistics, none), nullptr);
    EXPECT_EQ(mux::TransmitArea(statistics, none), nullptr);
}

TEST_F(ChannelBlockTest, SecondSideAcceptsTheBlockAndSeesTheSameBytes) {
    // Both tables stay alive to the end, so the second call opens the block the first one created
    // and must not clear what was written there.
    mux::ChannelBlockTable driverSide;
    mux::ChannelBlockTable switchSide;
    auto* first = driverSide.Map(L"ComData", 2048, 2048);
    ASSERT_NE(first, nullptr);
    first->portIndex = 1;
    first->handles[mux::kMonitor].control.code = mux::GET_STATISTIC;
    auto* second = switchSide.Map(L"ComData", 2048, 2048);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->portIndex, 1u);
    // The monitor handle's control request lies 328 bytes after the full-access one.
    std::uint32_t code = 0;
    // Reading by raw offset pins the binary layout: 44 for the first handle's code plus 328 gives
    // 372. Going through the struct would hide a shifted field.
    std::memcpy(&code, reinterpret_cast<std::uint8_t*>(second) + 372, 4);
    EXPECT_EQ(code, mux::GET_STATISTIC);
}

TEST_F(ChannelBlockTest, BlockOfAnotherLayoutIsRefused) {
    // 8192 bytes are more than the 720 + 2048 + 2048 = 4816 needed, so the refusal comes from the
    // header size word of 700 and not from lack of room.
    HANDLE foreign =
        CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, L"ComExtra");
    ASSERT_NE(foreign, nullptr);
    auto* words = static_cast<std::uint32_t*>(MapViewOfFile(foreign, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(words, nullptr);
    words[0] = 700;

    mux::ChannelBlockTable table;
    EXPECT_EQ(table.Map(L"ComExtra", 2048, 2048), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    UnmapViewOfFile(words);
    CloseHandle(foreign);
}

TEST_F(ChannelBlockTest, ExistingBlockTooSmallForTheLayoutIsRefused) {
    mux::ChannelBlockTable first;
    // This block has no areas behind its header. The first table keeps it alive, so the second
    // call meets it instead of creating a larger one.
    ASSERT_NE(first.Map(L"ComExtra", 0, 0), nullptr);
    mux::ChannelBlockTable second;
    EXPECT_EQ(second.Map(L"ComExtra", 2048, 2048), nullptr);
}

TEST_F(ChannelBlockTest, ExistingBlockWhoseSizeWordsDisagreeIsRefused) {
    mux::ChannelBlockTable first;
    auto* header = first.Map(L"ComCommand", 1024, 1024);
    ASSERT_NE(header, nullptr);
    // One size word is spoiled at a time and put back to 1024 afterwards, so each pass proves that
    // this word alone is enough for a refusal.
    for (auto field : {&mux::ChannelHeader::receiveSize, &mux::ChannelHeader::transmitSize}) {
        header->*field = 1u << 20;
        mux::ChannelBlockTable second;
        EXPECT_EQ(second.Map(L"ComCommand", 1024, 1024), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        header->*field = 1024;
    }
    // With both words restored the block is accepted again, so the refused attempts left it
    // usable.
    mux::ChannelBlockTable third;
    EXPECT_NE(third.Map(L"ComCommand", 1024, 1024), nullptr);
}

TEST_F(ChannelBlockTest, TableHoldsTenBlocksAndGivesPlacesBack) {
    mux::ChannelBlockTable table;
    mux::ChannelHeader* headers[10] = {};
    for (int i = 0; i < 10; ++i) {
        headers[i] = table.Map((L"Block" + std::to_wstring(i)).c_str(), 0, 0);
        ASSERT_NE(headers[i], nullptr) << i;
    }
    EXPECT_EQ(table.Map(L"Block10", 0, 0), nullptr);
    // Block3 gives up its place, which is enough for the eleventh name to fit.
    table.Release(headers[3]);
    EXPECT_NE(table.Map(L"Block10", 0, 0), nullptr);
}

TEST_F(ChannelBlockTest, EventNamesAndLayouts) {
    EXPECT_EQ(mux::ChannelEventName(L"ComCommand", mux::kRxReadyEvent), L"ComCommandRxReadyEvent");
    EXPECT_EQ(mux::ChannelEventName(L"ComExtra", mux::kWaitEvent2), L"ComExtraWaitEvent_2");
    struct Case {
        const wchar_t* name;
        mux::PortIndex index;
        mux::ChannelId id;
        std::uint32_t sizes;
    } cases[] = {{L"ComData", mux::kPortData, mux::kChannelData, 2048},
                 {L"ComCommand", mux::kPortCommand, mux::kChannelCommand, 1024},
                 {L"ComStatistics", mux::kPortStatistics, mux::kChannelStatistics, 0},
                 {L"ComExtra", mux::kPortExtra, mux::kChannelExtra, 2048}};
    for (const auto& c : cases) {
        const auto* layout = mux::FindChannelLayout(c.name);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->portIndex, c.index);
        EXPECT_EQ(layout->channelId, c.id);
        EXPECT_EQ(layout->receiveSize, c.sizes);
        EXPECT_EQ(layout->transmitSize, c.sizes);
        // Compares pointers: both lookups must return the same table entry, not an equal copy.
        EXPECT_EQ(mux::LayoutOfChannel(c.id), layout);
    }
    // Channel names are matched with case.
    EXPECT_EQ(mux::FindChannelLayout(L"comcommand"), nullptr);
}

} // namespace
