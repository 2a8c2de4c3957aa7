/*
 * Checks the in-memory experiment records without touching a file: texts cut to fixed widths, deep
 * copies of a session's values, version tests and the copying of an overlay. The targets of the
 * copies are filled beforehand with other content, so that something left over from the old state
 * shows up as a failure. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "experiments/ZQM_Experiment.h"

TEST(ExperimentRecords, TextsAreCutToTheirWidthAndAlwaysEnd)
{
    struct Case {
        size_t given, kept;
    } cases[] = {{0, 0}, {30, 30}, {31, 30}, {40, 40}, {41, 40}, {200, 200}, {500, 200}};
    for (const Case& c : cases) {
        const std::string text(c.given, 'x');
        ZQM_StringDescr s;
        s.SetName(text);
        s.SetValue(text);
        ZQM_CommentDescr m;
        m.SetComment(text);
        // The widths are 40 for a name, 30 for a value and 200 for a comment, so a text of 41
        // characters comes back as 40, 30 and 41.
        EXPECT_EQ(std::string(s.GetName()).size(), std::min<size_t>(c.given, 40)) << c.given;
        EXPECT_EQ(std::string(s.GetValue()).size(), std::min<size_t>(c.given, 30)) << c.given;
        EXPECT_EQ(std::string(m.GetComment()).size(), std::min<size_t>(c.given, 200)) << c.given;
    }
    // A shorter text clears what a longer one left.
    ZQM_StringDescr s;
    s.SetValue("abcdefgh");
    s.SetValue("xy");
    EXPECT_STREQ(s.GetValue(), "xy");
}

TEST(ExperimentRecords, CopiedValuesAreDeepAndReplaceTheOldOnes)
{
    ZQM_Trial a, b;
    auto i = std::make_unique<ZQM_IntDescr>();
    i->SetName("Weight");
    i->SetValue(31);
    a.values.push_back(std::move(i));
    a.AddDefaultSessionComment();
    // b starts with three floats: a copy that appended would leave four values instead of one.
    for (int k = 0; k < 3; ++k)
        b.values.push_back(std::make_unique<ZQM_FloatDescr>());
    b.CopyValuesFrom(a);
    ASSERT_EQ(b.values.size(), 1u);
    ASSERT_EQ(b.commentValues.size(), 1u);
    EXPECT_STREQ(b.commentValues[0]->GetName(), "Session Comment 1");
    // b's integer is changed after the copy; were the object shared, a would read 99 too.
    static_cast<ZQM_IntDescr&>(*b.values[0]).SetValue(99);
    EXPECT_EQ(static_cast<ZQM_IntDescr&>(*a.values[0]).GetValue(), 31);
    EXPECT_EQ(static_cast<ZQM_IntDescr&>(*b.values[0]).GetValue(), 99);

    // CopyFrom leaves the two file flags alone.
    a.number = 4;
    a.trackFileName = "t.tvtk";
    a.arenaChanged = 1;
    b.arenaFileProblem = 1;
    b.CopyFrom(a);
    EXPECT_EQ(b.number, 4);
    EXPECT_EQ(b.trackFileName, "t.tvtk");
    // b keeps its own 0 here although a's flag is 1.
    EXPECT_EQ(b.arenaChanged, 0);
    EXPECT_EQ(b.arenaFileProblem, 1);
}

TEST(ExperimentRecords, VersionPredicates)
{
    struct Case {
        uint8_t a, b;
        uint16_t c;
        bool v400, v41, v411, above411, above412;
    } cases[] = {
        {4, 0, 0, true, false, false, false, false},  {4, 1, 0, false, true, false, false, false},
        {4, 1, 1, false, true, true, false, false},   {4, 1, 2, false, true, false, true, false},
        {4, 1, 3, false, true, false, true, true},    {5, 0, 0, false, false, false, true, true},
        {3, 9, 9, false, false, false, false, false},
    };
    // 4.1.2 is above 4.1.1 but not above itself, and 5.0.0 passes both Above tests while
    // IsVersion41OrLater stays false for it.
    for (const Case& c : cases) {
        ZQM_Experiment e;
        e.versionMajor = c.a;
        e.versionMinor = c.b;
        e.versionBuild = c.c;
        const std::string v = std::to_string(c.a) + "." + std::to_string(c.b) + "." + std::to_string(c.c);
        EXPECT_EQ(e.IsVersion400(), c.v400) << v;
        EXPECT_EQ(e.IsVersion41OrLater(), c.v41) << v;
        EXPECT_EQ(e.IsVersion411(), c.v411) << v;
        EXPECT_EQ(e.IsVersionAbove411(), c.above411) << v;
        EXPECT_EQ(e.IsVersionAbove412(), c.above412) << v;
    }
}

TEST(ExperimentRecords, OverlayCopy)
{
    ZQM_Overlay a, b;
    a.number = 3;
    a.name.Set(std::string(45, 'n'));
    a.comment.Set("c");
    b.comment.Set("a much longer comment");
    a.CopyTo(b);
    EXPECT_EQ(b.number, 3);
    EXPECT_EQ(b.name.Str(), std::string(40, 'n'));
    EXPECT_EQ(b.comment.Str(), "c");
}
