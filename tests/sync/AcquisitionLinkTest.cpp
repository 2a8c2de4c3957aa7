/*
 * Checks how words queued by time become stamped sends, with two recording functions in place of
 * the real transports. Words gathered for a frame are closed into a ring entry with a time in
 * seconds. A flush turns that time into ticks, 40,000 to the second, added to the time zero, and
 * passes the words to the transport chosen by `kind`. Both recorders append to one global list,
 * which the tests compare whole, so it has to be emptied before each new expectation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sync/AcquisitionLink.h"

namespace {

struct Sent {
    uint16_t word;
    uint64_t stamp;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> g_sent;

int32_t ClientSend(int32_t word, uint32_t lo, int32_t hi)
{
    // The high half arrives signed; going through uint32_t keeps a negative value from filling the
    // bits above it with ones.
    g_sent.push_back({uint16_t(word), uint64_t(lo) | (uint64_t(uint32_t(hi)) << 32)});
    return 0;
}
void ModuleSend(const uint16_t* words, const uint64_t* stamp, int32_t count)
{
    // One stamp covers the whole call, so two words passed together would be recorded with equal
    // stamps and fail the expectations of consecutive ticks.
    for (int32_t i = 0; i < count; ++i)
        g_sent.push_back({words[i], *stamp});
}

class Link : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The link is held by reference and outlives the fixture, so it is reset before and after
        // each test.
        link.Reset();
        g_sent.clear();
        link.SetClientSend(&ClientSend);
        link.SetModuleSend(&ModuleSend);
    }
    void TearDown() override { link.Reset(); }
    void AddEntry(double t, std::initializer_list<uint16_t> words)
    {
        for (uint16_t w : words)
            link.AddWord(w);
        // The words come first: AdvancePacket closes the entry with the words and the time it has
        // by then.
        link.SetPacketTime(t);
        link.AdvancePacket();
    }
    AcquisitionLink& link = GetAcquisitionLink();
};

TEST_F(Link, EntriesGoOutAtTheirTickFromTimeZeroOnePerWord)
{
    for (int kind : {kLinkClientLibrary, kLinkDeviceModule}) {
        link.kind = kind;
        g_sent.clear();
        link.timeZero = 1'000'000;
        link.timeZeroReceived = true;
        AddEntry(1.5, {0x5400 | 12, 0x5800 | 34});
        AddEntry(1.525, {0x5400 | 13, 0x5800 | 35});
        link.FlushPacket();
        // 1.5 s is 60,000 ticks and 1.525 s is 61,000; the second word of each entry goes one tick
        // later.
        const std::vector<Sent> expected = {
            {0x5400 | 12, 1'060'000}, {0x5800 | 34, 1'060'001}, {0x5400 | 13, 1'061'000}, {0x5800 | 35, 1'061'001}};
        EXPECT_EQ(g_sent, expected) << "kind " << kind;
        EXPECT_EQ(link.GetFillIndex(), 0);
        EXPECT_EQ(link.GetSendIndex(), 0);
    }
}

// An entry holds six words: five, six and seven words handed over, each
// word sent with its own tick, the sixth (the last kept) included.
TEST_F(Link, AnEntryKeepsSixWordsTheLastIncluded)
{
    link.kind = kLinkDeviceModule;
    link.timeZero = 4'000;
    link.timeZeroReceived = true;
    for (const int given : {5, 6, 7}) {
        SCOPED_TRACE(given);
        g_sent.clear();
        std::vector<uint16_t> words;
        for (int i = 0; i < given; ++i) {
            words.push_back(uint16_t(0x5400 + 17 * i));
            link.AddWord(words.back());
        }
        link.SetPacketTime(0.5);
        link.AdvancePacket();
        link.FlushPacket();
        std::vector<Sent> expected;
        // The seventh word is dropped, not carried over. 0.5 s gives 20,000 ticks, so the sixth
        // word goes at 24,005.
        for (int i = 0; i < std::min(given, 6); ++i)
            expected.push_back({words[size_t(i)], 4'000u + 20'000u + uint64_t(i)});
        EXPECT_EQ(g_sent, expected);
    }
}

// A frame's words that were not closed into an entry (the frame was not
// recorded) are not kept: the next frame's words fill the entry from its
// first word.
TEST_F(Link, AFramesWordsStartTheEntryAfresh)
{
    link.kind = kLinkClientLibrary;
    link.timeZero = 1'000'000;
    link.timeZeroReceived = true;
    link.StartFrameWords();
    link.AddWord(0x4000 | 1);
    link.AddWord(0x4400 | 2);
    // No AdvancePacket came before this, so words 1 and 2 are discarded and word 3 takes the
    // entry's first tick.
    link.StartFrameWords();
    link.AddWord(0x4000 | 3);
    link.AddWord(0x4400 | 4);
    link.SetPacketTime(0.5);
    link.AdvancePacket();
    link.FlushPacket();
    const std::vector<Sent> expected = {{0x4000 | 3, 1'020'000}, {0x4400 | 4, 1'020'001}};
    EXPECT_EQ(g_sent, expected);
}

TEST_F(Link, TheClientLibraryGetsBitsThirtyTwoToThirtyNineOfTheStamp)
{
    link.kind = kLinkClientLibrary;
    link.timeZero = 0xAB'1234'5678ull;
    link.timeZeroReceived = true;
    link.SetSendTime(0.0);
    // Single words count on from the send time, one tick each, without passing through the ring.
    link.SendWord(0x4000);
    link.SendWord(0x4400);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].stamp, 0xAB'1234'5678ull);
    EXPECT_EQ(g_sent[1].stamp, 0xAB'1234'5679ull);
}

TEST_F(Link, EntriesWaitForTheTimeZeroAndAFullRingDropsTheOldest)
{
    link.kind = kLinkDeviceModule;
    for (int i = 0; i < 30; ++i)
        AddEntry(i * 0.04, {uint16_t(0x4000 | i), uint16_t(0x4400 | i)});
    link.FlushPacket();  // no time zero yet: kept
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(link.GetFillIndex(), 30);
    link.SendWord(0x4000);  // nor single words
    EXPECT_TRUE(g_sent.empty());

    link.timeZero = 100;
    link.timeZeroReceived = true;
    link.FlushPacket();
    ASSERT_EQ(g_sent.size(), 60u);
    EXPECT_EQ(g_sent.front(), (Sent{0x4000, 100}));
    EXPECT_EQ(g_sent.back(), (Sent{0x4400 | 29, 100 + uint64_t(29 * 0.04 * 40000.0) + 1}));

    // 100 entries before the time zero: the ring keeps the newest 79 and
    // counts the ones it overwrote.
    g_sent.clear();
    link.timeZeroReceived = false;
    for (int i = 0; i < 100; ++i)
        AddEntry(i, {uint16_t(i)});
    link.timeZeroReceived = true;
    // Of the entries 0 to 99 the first 21 are overwritten. The count is taken before the flush,
    // which would clear it.
    EXPECT_EQ(link.TakeOverwrittenCount(), 21);
    link.FlushPacket();
    ASSERT_EQ(g_sent.size(), 79u);
    EXPECT_EQ(g_sent.front().word, 21);
    EXPECT_EQ(g_sent.back().word, 99);

    // The flush reports the overwritten entries once and clears the count.
    g_sent.clear();
    link.timeZeroReceived = false;
    for (int i = 0; i < 100; ++i)
        AddEntry(i, {uint16_t(i)});
    link.timeZeroReceived = true;
    link.FlushPacket();
    EXPECT_EQ(g_sent.size(), 79u);
    EXPECT_EQ(link.TakeOverwrittenCount(), 0);
}

TEST_F(Link, NoTransportSendsNothingAndKeepsTheRing)
{
    link.kind = kLinkNone;
    // The time zero is set so that only the missing transport can hold the words back.
    link.timeZeroReceived = true;
    AddEntry(0.0, {1, 2});
    link.FlushPacket();
    link.SetSendTime(0.0);
    link.SendWord(3);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(link.GetFillIndex(), 1);
    // An entry keeps its six tagged words; more are not sent.
    link.ClearWordRing();
    // The ring was emptied first; the entry kept above would otherwise add its two words to the
    // six.
    link.kind = kLinkDeviceModule;
    AddEntry(0.0, {1, 2, 3, 4, 5, 6, 7, 8});
    link.FlushPacket();
    EXPECT_EQ(g_sent.size(), 6u);
}

}  // namespace
