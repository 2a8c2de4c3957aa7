// Damaged experiment folders made by code from a good one: files cut at
// every length, counts too large for the bytes, positions outside the file.
// Each is refused or skipped as the row says, and never read past its end;
// a refused one is named for the user and its files are left as they are.
#include <gtest/gtest.h>

#include "ExperimentFixtures.h"
#include "app/ZorvLog.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ZQM_ExperimentList.h"

namespace {

// A 4.1.3 experiment with all four value types in the descriptors. The head is 580 bytes and each
// record 390 (182 before the values, then 4 + 4 + 200), so the records start at 580 and 970 and
// the file ends at 1360.
fx::Experiment Good() {
    fx::Experiment e;
    e.major = 4;
    e.minor = 1;
    e.build = 3;
    e.descriptors = {{"Strain", 2, 0, 0, "C57"}, {"Age", 0, 12}, {"Mass", 1, 0, 21.5f}, {"About", 3, 0, 0, "note"}};
    e.definitions = {{"Dose", 1}, {"Cage", 0}, {"Comment", 3}};
    for (int32_t i = 0; i < 2; ++i) {
        fx::Session s;
        s.number = i;
        s.video = "v" + std::to_string(i) + ".AVI";
        s.track = "t" + std::to_string(i) + ".tvtk";
        s.values = {{"", 1, 0, 0.5f}, {"", 0, i}, {"", 3, 0, 0, "c"}};
        e.sessions.push_back(s);
    }
    return e;
}

// Works out the head's length from the layout instead of asking Build, so the two check each
// other. For Good: 30 + 74 + 48 + 48 + 244 = 444, then 4 for the definition count and 3 x 44 for
// the definitions, 580 in all. It holds for descriptor types 0 to 3.
size_t HeadEnd(const fx::Experiment& e) {
    size_t n = 30;
    for (const auto& d : e.descriptors)
        n += 44 + (d.type <= 1 ? 4 : d.type == 2 ? 30 : 200);
    return n + 4 + 44 * e.definitions.size();
}

// One temporary folder, list and log together. The damage loops make a new one for each case, so
// the last log entry and the files belong to that case alone.
struct Reader {
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString() + "/E/";
    fx::Sources sources{4};
    ZQM_ExperimentList list{&sources};
    ZorvLog log;
    // Reads the experiment from the given files; the catalogue when given.
    const ZQM_Experiment* Read(const fx::Bytes& xf, const fx::Bytes& xi, const fx::Bytes* ov = nullptr) {
        fx::WriteFile(folder + "E.tvxf", xf);
        fx::WriteFile(folder + "E.tvif", xi);
        // One of the two marker files has to be there, or the folder would not count as an
        // experiment and a null result would prove nothing.
        if (ov)
            fx::WriteFile(folder + "E.tvov", *ov);
        else
            fx::WriteFile(folder + "E.tvst", {});
        list.ReadFolder(dir.path().toStdString() + "/");
        // The list owns the experiment, so the pointer is good until the next read or the end of
        // the Reader.
        return list.experiments.empty() ? nullptr : list.experiments[0].get();
    }
    // An empty log has a last index below 0; the check turns that into an empty text instead of
    // asking for an entry that does not exist.
    QString LastCode() const { return log.GetLastIndex() >= 0 ? log.GetCode(log.GetLastIndex()) : QString(); }
    QString LastMessage() const { return log.GetLastIndex() >= 0 ? log.GetMessage(log.GetLastIndex()) : QString(); }
};

// Overwrites bytes in place and never grows the vector, so at + 4 must lie within it. The copy
// uses the machine's byte order, which equals the fixture's on a little-endian machine.
void Put32(fx::Bytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put64(fx::Bytes& b, size_t at, int64_t v) { std::memcpy(b.data() + at, &v, 8); }

}  // namespace

TEST(ExperimentMalformed, ExperimentFileCutAtEveryLength)
{
    const fx::Experiment e = Good();
    std::vector<int64_t> starts;
    const auto [xf, xi] = fx::Build(e, &starts);
    const size_t head = HeadEnd(e);
    // The cuts below are sorted by this boundary, so the computed head must first agree with the
    // one Build wrote.
    ASSERT_EQ(size_t(starts[0]), head);
    // Every length short of the whole file, record boundaries included (the
    // index still lists both records): the experiment is left out, named,
    // and the file is not touched.
    for (size_t cut = 0; cut < xf.size(); ++cut) {
        Reader r;
        const fx::Bytes part(xf.begin(), xf.begin() + ptrdiff_t(cut));
        const ZQM_Experiment* got = r.Read(part, xi);
        EXPECT_EQ(got, nullptr) << "cut at " << cut;
        EXPECT_EQ(r.LastCode(), "C871") << cut;
        EXPECT_TRUE(r.LastMessage().contains("E.tvxf")) << cut;
        ASSERT_EQ(r.list.LeftOutExperiments().size(), 1u) << cut;
        const std::string& told = r.list.LeftOutExperiments()[0];
        // rfind with position 0 can match at the very start only, so this checks how the message
        // begins.
        EXPECT_EQ(told.rfind("C871 Experiment \"E\" was not opened: \"" + r.folder + "E.tvxf\"", 0), 0u) << told;
        // Past the head the message also names the first record that is not whole. A cut at 970
        // leaves record 1 complete, so it already says session 2.
        if (cut >= head) {
            EXPECT_NE(told.find("session " + std::string(cut >= size_t(starts[1]) ? "2" : "1") + " of the 2"),
                      std::string::npos)
                << told;
        }
        // The damaged file must hold the same bytes after the read: the list neither repairs nor
        // rewrites it.
        EXPECT_EQ(fx::ReadFile(r.folder + "E.tvxf"), part) << cut;
    }
    // The counterpart: the same bytes without a cut are accepted, which shows that the refusals
    // above come from the cut.
    Reader whole;
    ASSERT_NE(whole.Read(xf, xi), nullptr);
    EXPECT_EQ(whole.list.experiments[0]->sessions.size(), 2u);
    EXPECT_TRUE(whole.list.LeftOutExperiments().empty());
}

// The parser is called on bytes in memory, with no folder. With the head at 580 the cuts fall at
// 74 (name and type of the first descriptor, no value), 439 (inside the comment value at 244 to
// 443), 446 (inside the definition count at 444) and 579. At 580 the result is Ok although no
// session record follows.
TEST(ExperimentMalformed, HeadCutReportsWhereItEnds)
{
    const fx::Experiment e = Good();
    const auto [xf, xi] = fx::Build(e);
    struct Case {
        size_t cut;
        ExperimentFileStatus want;
    } cases[] = {
        {0, ExperimentFileStatus::HeaderCut},
        {29, ExperimentFileStatus::HeaderCut},
        {30 + 44, ExperimentFileStatus::DescriptorCut},           // the first text value missing
        {HeadEnd(e) - 4 - 3 * 44 - 4 - 1, ExperimentFileStatus::DescriptorCut},  // inside the last comment value
        {HeadEnd(e) - 3 * 44 - 2, ExperimentFileStatus::DefinitionCut},
        {HeadEnd(e) - 1, ExperimentFileStatus::DefinitionCut},
        {HeadEnd(e), ExperimentFileStatus::Ok},
    };
    for (const Case& c : cases) {
        ZQM_Experiment got;
        const fx::Bytes part(xf.begin(), xf.begin() + ptrdiff_t(c.cut));
        EXPECT_EQ(ParseExperimentHead(part, got), c.want) << "cut at " << c.cut;
    }
}

TEST(ExperimentMalformed, CountsAndPositionsTheBytesCannotHold)
{
    const fx::Experiment e = Good();
    const auto [xf, xi] = fx::Build(e);
    // Offset of the definition count, 444 for Good: the end of the head minus three definitions of
    // 44 bytes and the count itself.
    const size_t vAt = HeadEnd(e) - 4 - 44 * 3;
    // `read` tells whether the experiment is still listed. Counts that do not fit and positions at
    // or past the end refuse it as a whole, while a negative position or one that hits other data
    // costs just that session.
    struct Case {
        const char* what;
        std::function<void(fx::Bytes&, fx::Bytes&)> damage;
        bool read;
        size_t sessions;
    } cases[] = {
        {"huge D", [](fx::Bytes& x, fx::Bytes&) { Put32(x, 26, 0x7fffffff); }, false, 0},
        {"negative D", [](fx::Bytes& x, fx::Bytes&) { Put32(x, 26, -1); }, false, 0},
        {"huge V", [vAt](fx::Bytes& x, fx::Bytes&) { Put32(x, vAt, 0x40000000); }, false, 0},
        {"huge C", [](fx::Bytes&, fx::Bytes& i) { Put32(i, 0, 0x7fffffff); }, false, 0},
        {"negative C", [](fx::Bytes&, fx::Bytes& i) { Put32(i, 0, -5); }, false, 0},
        {"index cut", [](fx::Bytes&, fx::Bytes& i) { i.resize(i.size() - 1); }, false, 0},
        // The experiment file ends before the record: cut short.
        {"position past the end", [](fx::Bytes&, fx::Bytes& i) { Put64(i, 8, int64_t(1) << 40); }, false, 0},
        {"position at the end", [end = int64_t(xf.size())](fx::Bytes&, fx::Bytes& i) { Put64(i, 8, end); }, false, 0},
        {"negative position", [](fx::Bytes&, fx::Bytes& i) { Put64(i, 8, -12); }, true, 1},
        {"position inside a record", [](fx::Bytes&, fx::Bytes& i) { Put64(i, 8, 100); }, true, 1},
        {"type 9 definition", [vAt](fx::Bytes& x, fx::Bytes&) { Put32(x, vAt + 4 + 40, 9); }, true, 2},
    };
    // Two rows need a closer look. 0x40000000 definitions of 44 bytes come to exactly 0 in 32
    // bits, so a size check has to be done in a wider type. Position 100 lies in the head, where
    // the four bytes are zero and match index number 0; the next two are the "Ag" of "Age" instead
    // of the marker 1, so the number alone would not reveal the wrong place.
    for (const Case& c : cases) {
        Reader r;
        // Fresh copies, because the damage functions change the bytes in place.
        fx::Bytes x = xf, i = xi;
        c.damage(x, i);
        const ZQM_Experiment* got = r.Read(x, i);
        EXPECT_EQ(got != nullptr, c.read) << c.what;
        if (got) {
            EXPECT_EQ(got->sessions.size(), c.sessions) << c.what;
        } else {
            EXPECT_EQ(r.LastCode(), "C871") << c.what;
        }
    }
}

// A catalogue cut short or counting more than it holds leaves the experiment
// out (the overlay commands would write it anew from the overlays read),
// named, with the catalogue untouched.
TEST(ExperimentMalformed, DamagedCataloguesLeaveTheExperimentOut)
{
    const fx::Experiment e = Good();
    const auto [xf, xi] = fx::Build(e);
    struct {
        fx::Bytes b;
    } w{fx::MasterCatalogue()};
    // The whole catalogue has 248 bytes, 4 for the count and 244 for one entry. The loop includes
    // the full length as its good case; a length of 0 is refused as well, unlike four zero bytes,
    // which are a proper count of none.
    for (size_t cut = 0; cut <= w.b.size(); ++cut) {
        Reader r;
        const fx::Bytes part(w.b.begin(), w.b.begin() + ptrdiff_t(cut));
        const ZQM_Experiment* got = r.Read(xf, xi, &part);
        if (cut == w.b.size()) {
            ASSERT_NE(got, nullptr) << cut;
            EXPECT_EQ(got->overlays.size(), 1u);
            continue;
        }
        EXPECT_EQ(got, nullptr) << "cut at " << cut;
        EXPECT_EQ(r.LastCode(), "C871") << cut;
        EXPECT_TRUE(r.LastMessage().contains("E.tvov")) << cut;
        EXPECT_EQ(fx::ReadFile(r.folder + "E.tvov"), part) << cut;
    }
    Reader r;
    // The entry itself is intact here and just the count is too large, so the count must be
    // checked against the size before it is used.
    fx::Bytes huge = w.b;
    Put32(huge, 0, 0x7fffffff);
    EXPECT_EQ(r.Read(xf, xi, &huge), nullptr);
    EXPECT_EQ(r.LastCode(), "C871");
}

TEST(ExperimentMalformed, UnreadableFilesLeaveTheExperimentOutWithTheirName)
{
    Reader r;
    const auto [xf, xi] = fx::Build(Good());
    fx::WriteFile(r.folder + "E.tvxf", xf);
    // A folder of that name exists but cannot be read as a file, and this holds for root too, whom
    // removed permissions would not stop. The code is C870, apart from the C871 of damaged
    // contents.
    std::filesystem::create_directories(r.folder + "E.tvif");  // a folder where the index should be
    fx::WriteFile(r.folder + "E.tvst", {});
    r.list.ReadFolder(r.dir.path().toStdString() + "/");
    EXPECT_TRUE(r.list.experiments.empty());
    EXPECT_EQ(r.LastCode(), "C870");
    EXPECT_TRUE(r.LastMessage().contains("E.tvif"));
}

// The index and the catalogue at the bound of their counts: N entries in
// N x size bytes are read; a count one past the entries is refused, and so is
// the last entry one byte short.
TEST(ExperimentMalformed, IndexAndCatalogueCountsAtTheirBound)
{
    // None, one and several entries; the trace adds n to a failure message.
    for (const int32_t n : {0, 1, 3}) {
        SCOPED_TRACE(n);
        std::vector<SessionIndexEntry> entries;
        std::vector<std::unique_ptr<ZQM_Overlay>> overlays;
        for (int32_t i = 0; i < n; ++i) {
            // Numbers and positions differ from the loop index, so a mix-up of the fields shows:
            // for n = 3 the last entry is number 12 at position 200.
            entries.push_back({i + 10, 100 + 50 * i});
            auto o = std::make_unique<ZQM_Overlay>();
            o->number = i;
            o->name.Set("Overlay " + std::to_string(i));
            overlays.push_back(std::move(o));
        }
        // Here the bytes come from the store's own encoders, so the test also shows that encoder
        // and parser agree. The sizes are checked first: three entries make 4 + 3 x 12 = 40 bytes
        // of index.
        const fx::Bytes index = EncodeSessionIndex(entries);
        const fx::Bytes catalogue = EncodeOverlayCatalogue(overlays);
        ASSERT_EQ(index.size(), 4 + kIndexEntrySize * size_t(n));
        ASSERT_EQ(catalogue.size(), 4 + kOverlayEntrySize * size_t(n));
        std::vector<SessionIndexEntry> gotEntries;
        std::vector<std::unique_ptr<ZQM_Overlay>> gotOverlays;
        ASSERT_EQ(ParseSessionIndex(index, gotEntries), ExperimentFileStatus::Ok);
        ASSERT_EQ(gotEntries.size(), size_t(n));
        // back() must not be called on an empty vector, which is what n = 0 gives.
        if (n > 0) {
            EXPECT_EQ(gotEntries.back().number, n + 9);
            EXPECT_EQ(gotEntries.back().position, 100 + 50 * (n - 1));
        }
        ASSERT_EQ(ParseOverlayCatalogue(catalogue, gotOverlays), ExperimentFileStatus::Ok);
        ASSERT_EQ(gotOverlays.size(), size_t(n));
        if (n > 0) { EXPECT_STREQ(gotOverlays.back()->name.Get(), ("Overlay " + std::to_string(n - 1)).c_str()); }

        fx::Bytes onePast = index;
        // Just the count changes, the bytes stay the same. With n = 0 this claims one entry where
        // nothing follows the count.
        Put32(onePast, 0, n + 1);
        EXPECT_EQ(ParseSessionIndex(onePast, gotEntries), ExperimentFileStatus::IndexCut);
        onePast = catalogue;
        Put32(onePast, 0, n + 1);
        EXPECT_EQ(ParseOverlayCatalogue(onePast, gotOverlays), ExperimentFileStatus::CatalogueCut);
        // With no entries there is no last one to shorten, so the one-byte cut is tried from one
        // entry up.
        if (n > 0) {
            EXPECT_EQ(ParseSessionIndex(fx::Bytes(index.begin(), index.end() - 1), gotEntries),
                      ExperimentFileStatus::IndexCut);
            EXPECT_EQ(ParseOverlayCatalogue(fx::Bytes(catalogue.begin(), catalogue.end() - 1), gotOverlays),
                      ExperimentFileStatus::CatalogueCut);
        }
    }
}
