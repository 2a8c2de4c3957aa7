// The track views offscreen: their pictures pixel by pixel over sessions
// and track files made by code, their caches, damaged track files, and
// that painting leaves every engine as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ui/CTrackViewPanes.h"
#include "analysis/ui/TrackPicture.h"
#include "analysis/ui/ViewTestApp.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "experiments/ExperimentSources.h"
#include "experiments/SessionArenaFile.h"
#include "experiments/ZQM_Experiment.h"
#include "experiments/ZQM_ExperimentList.h"
#include "recording/TrackFileHeader.h"
#include "sections/SettingsApplication.h"

namespace {

// Colours are written 0xRRGGBB. These two must stay equal to the outline colours that AddArenaRect
// and AddZoneRect set, because the tests find shapes by exact pixel value.
constexpr uint32_t kArenaColour = 0xFF0000, kZoneColour = 0x0000FF;
// The body's track colour as the engine keeps it (pure colours are nudged).
uint32_t kTrackColour = 0;
// Stands for a position that is not a number in the damaged file cases.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct P {
  float x, y;  // stored: y from the bottom
};

// Writes a track file of one object per record (kind 3 unless given).
void WriteTrack(const std::string& path, const std::vector<P>& points, int32_t kind = 3, int32_t n = 1,
                int64_t declared = -1) {
  // A file is the encoded header followed by packed records: a 4-byte counter, an 8-byte time in
  // seconds, then an x and y float per object. With one object a record takes 20 bytes.
  TrackFileHeader h;
  // A negative declared count means the true number of points. Passing 1000 with three points
  // gives a header that promises more records than the file holds.
  h.recordCount = uint32_t(declared < 0 ? int64_t(points.size()) : declared);
  h.objectKind = kind;
  h.objectCount = n;
  h.present[0] = 1;
  uint8_t head[TrackFileHeader::kSize];
  h.Encode(head);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(head), sizeof head);
  uint32_t counter = 0;
  for (const P& p : points) {
    // Thirty records a second, the same rate that Sources100 gives its engine.
    const double t = counter / 30.0;
    f.write(reinterpret_cast<const char*>(&counter), 4);
    f.write(reinterpret_cast<const char*>(&t), 8);
    // The pairs written are held to 1..12 whatever the header says, so n = 13 leaves a header
    // claiming 13 objects over records of 12. Each object of a record gets the same position.
    for (int32_t k = 0; k < std::max(1, std::min(n, 12)); ++k) {
      f.write(reinterpret_cast<const char*>(&p.x), 4);
      f.write(reinterpret_cast<const char*>(&p.y), 4);
    }
    ++counter;
  }
}

// Takes the centre and half the width and height, in image pixels with y from the top: (50, 50,
// 25, 25) spans 25 to 75 both ways.
std::unique_ptr<ZQM_Shape> Rect(float cx, float cy, float hw, float hh) {
  auto s = std::make_unique<ZQM_RectangleShape>(0, cx, cy, hw, hh, 0.0f, kShapeUnion, 0, 1);
  s->RecomputeGeometry();
  return s;
}

// One source of 100 x 100 pixels with its own engine. Its constructor also fills kTrackColour, so
// a test must build its TrackStore before it compares track pixels.
class Sources100 final : public ExperimentSources {
 public:
  Sources100() {
    engine.Init(0, 1, 100, 100);
    engine.SetTrackingFrameRate(30);
    engine.SetArena(new ZQM_Arena(0, QStringLiteral("Arena")));
    engine.SetBodyTrackColor(0, 255, 0);
    uint8_t r = 0, g = 0, b = 0;
    // The colour is read back rather than assumed, since the engine may keep another value than
    // the one set, and the pixel checks need an exact match.
    engine.GetBodyTrackColor(r, g, b);
    kTrackColour = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  }
  int32_t GetSourceCount() const override { return 1; }
  // The interface asks for a changeable engine from a const method, hence the cast. An index other
  // than 0 gives null.
  SourceEngine* GetEngine(int32_t i) const override { return i == 0 ? const_cast<SourceEngine*>(&engine) : nullptr; }
  SourceEngine engine;
};

// An experiment of format 4.1.1 (session arena files beside the tracks)
// whose source 0 sees 100 x 100 pixels.
struct TrackStore {
  // Declared first and so destroyed last: the scratch folder outlives the members below. For the
  // same reason sources must stay above list and analysis, which are built with its address.
  QTemporaryDir dir;
  Sources100 sources;
  ZQM_ExperimentList list{&sources};
  ZQM_AnalElemList elements;
  ZQM_ExperimentAnalysis analysis{list, elements, &sources};
  // Not owned: it points at the experiment that list.experiments holds, and is taken before the
  // unique_ptr is moved there.
  ZQM_Experiment* e = nullptr;

  TrackStore() {
    // A widget needs an application object, so it is made here, before a test can create its view.
    ViewTestApp();
    list.ReadFolder(dir.path().toStdString() + "/");
    auto x = std::make_unique<ZQM_Experiment>();
    x->name = "E";
    x->versionMajor = 4;
    x->versionMinor = 1;
    x->versionBuild = 1;
    e = x.get();
    list.experiments.push_back(std::move(x));
    list.SetCurrentExperimentIndex(0);
    std::filesystem::create_directories(Folder());
  }
  std::string Folder() const { return dir.path().toStdString() + "/E/"; }
  ZQM_Arena& Arena() { return *sources.engine.GetArena(); }
  void AddArenaRect(float cx, float cy, float hw, float hh) {
    Arena().AddShape(Rect(cx, cy, hw, hh));
    Arena().RebuildArea();
    Arena().SetOutlineColor(255, 0, 0);
  }
  // The zone is completed before AddZone, because the move gives up the local pointer.
  void AddZoneRect(float cx, float cy, float hw, float hh) {
    auto z = std::make_unique<ZQM_BasicZOI>(0);
    z->kind = kArenaObjectStaticZone;
    z->AddShape(Rect(cx, cy, hw, hh));
    z->RebuildArea();
    z->SetOutlineColor(0, 0, 255);
    Arena().AddZone(std::move(z));
  }
  // A session with a track (no points: no file).
  ZQM_Trial& AddSession(const std::vector<P>& points, bool withFile = true) {
    auto s = std::make_unique<ZQM_Trial>();
    s->number = int32_t(e->sessions.size());
    s->trackFileName = "s" + std::to_string(s->number) + ".tvtk";
    s->arenaFileName = "s" + std::to_string(s->number) + ".tvsc";
    if (withFile) WriteTrack(TrackPath(*s), points);
    e->sessions.push_back(std::move(s));
    return *e->sessions.back();
  }
  std::string TrackPath(const ZQM_Trial& s) const { return Folder() + s.trackFileName; }
  ZQM_Group& AddGroup(const QString& name, const std::vector<int32_t>& sessions) {
    analysis.groups.push_back(std::make_unique<ZQM_Group>(name));
    for (int32_t s : sessions) analysis.groups.back()->AddSession(s);
    return *analysis.groups.back();
  }
};

// The file's time moved on (a rewrite in the same second may keep it).
void Later(const std::string& path) {
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
}

// Counts over a half-open rectangle, x0 <= x < x1 and y0 <= y < y1, where a negative x1 or y1
// means the picture's edge. Row 0 is the bottom row of the picture.
int CountColour(const TrackPicture& p, uint32_t colour, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = p.width;
  if (y1 < 0) y1 = p.height;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += p.At(x, y) == colour;
  return n;
}

// ---- Single session ----

TEST(SingleTrackView, ArenaAndTrackShareTheMappingFlippedAboutTheImageHeight) {
  TrackStore st;
  st.AddArenaRect(50, 50, 25, 25);  // vertices at image (25, 25) .. (75, 75)
  // Stored y 75 is image row 25: the arena's top edge.
  st.AddSession({{25, 75}, {50, 75}});
  st.list.SetCurrentSessionIndex(0);
  CSingleTrackView v(nullptr, &st.list);
  // The first argument is the frame's size in bytes, four to a pixel: 100 * 100 * 4 = 40000, the
  // figure the other tests write out.
  v.SetFrameSize(100 * 100 * 4, 100, 100);
  v.PrepareForTest();
  const TrackPicture& p = v.Picture();
  EXPECT_TRUE(v.Message().isEmpty()) << v.Message().toStdString();
  // (25, 75) and the vertex (25, 25) both land on (26, 73); the track,
  // drawn last, lies over the arena's edge.
  EXPECT_EQ(p.At(26, 73), kTrackColour);
  // With x mapped by trunc(x * 0.94 + 3), the track runs from 26 to 50 and the arena's edge from
  // 26 to 73. Column 40 therefore has both, with the track on top, and column 60 has the edge
  // alone.
  EXPECT_EQ(p.At(40, 73), kTrackColour);
  EXPECT_EQ(p.At(60, 73), kArenaColour);
  // Flipped about the picture height less 6, the edge would be on row 67.
  EXPECT_EQ(p.At(60, 67), 0u);
  // The bottom edge (image row 75) on row trunc(25 * 0.94 + 3) = 26.
  EXPECT_EQ(p.At(60, 26), kArenaColour);
}

TEST(SingleTrackView, DifferingPositionsAreJoinedAndMissingOnesBreakTheLine) {
  TrackStore st;  // no arena shape: raw picture coordinates
  // The (-1, -1) record is the missing position: (20, 50) and (30, 50) must not be joined across
  // it. The repeated (40, 60) is a step of no length, and the line has to go on from there to (45,
  // 65).
  st.AddSession({{10, 50}, {20, 50}, {-1, -1}, {30, 50}, {40, 50}, {40, 60}, {40, 60}, {45, 65}});
  st.list.SetCurrentSessionIndex(0);
  CSingleTrackView v(nullptr, &st.list);
  v.SetFrameSize(40000, 100, 100);
  v.PrepareForTest();
  const TrackPicture& p = v.Picture();
  const struct {
    int x, y;
    bool drawn;
  } pixels[] = {{15, 50, true},  {25, 50, false}, {35, 50, true},  // horizontal steps, the gap
                {40, 55, true},  {43, 63, true},                    // a vertical step, a diagonal one
                {5, 50, false},  {50, 50, false}};
  for (const auto& px : pixels) {
    SCOPED_TRACE(::testing::Message() << px.x << "," << px.y);
    EXPECT_EQ(p.At(px.x, px.y) == kTrackColour, px.drawn);
  }
}

TEST(SingleTrackView, MessagesTellWhatIsMissing) {
  TrackStore st;
  st.AddSession({}, false);
  st.AddSession({{10, 10}, {20, 20}}, true);
  CSingleTrackView v(nullptr, &st.list);
  // Neither a frame size nor a session has been set at this point.
  v.PrepareForTest();
  EXPECT_EQ(v.Message(), "No data.");
  v.SetFrameSize(40000, 100, 100);
  st.list.SetCurrentSessionIndex(0);
  v.PrepareForTest();
  EXPECT_EQ(v.Message(), "No track file available.");
  st.list.SetCurrentSessionIndex(1);
  v.PrepareForTest();
  EXPECT_TRUE(v.Message().isEmpty());
  // Session 1 still has a good track, so this shows that losing the frame size is enough to bring
  // the message back.
  v.SetFrameSize(0, 0, 0);
  v.PrepareForTest();
  EXPECT_EQ(v.Message(), "No data.");
}

TEST(SingleTrackView, ASecondPaintRereadsNothingAndATouchedFileRedraws) {
  TrackStore st;
  ZQM_Trial& s = st.AddSession({{10, 10}, {20, 20}});
  st.list.SetCurrentSessionIndex(0);
  CSingleTrackView v(nullptr, &st.list);
  v.SetFrameSize(40000, 100, 100);
  v.PrepareForTest();
  v.PrepareForTest();
  EXPECT_EQ(v.BuildCount(), 1);
  // The file changes: longer, and later.
  WriteTrack(st.TrackPath(s), {{10, 10}, {20, 20}, {30, 30}});
  Later(st.TrackPath(s));
  v.PrepareForTest();
  EXPECT_EQ(v.BuildCount(), 2);
  // (25, 25) lies on the segment from (20, 20) to (30, 30), which only the rewritten file has, so
  // the new records were read and not just the old ones drawn again.
  EXPECT_EQ(v.Picture().At(25, 25), kTrackColour);
  // The interval changes what is drawn.
  AnalysisInterval iv;
  iv.wholeSession = false;
  iv.startSeconds = 0;
  iv.endSeconds = 0;
  iv.endMinutes = 0;
  iv.UpdateSeconds();
  // File, session and frame size are as they were at the last build, so the third build can come
  // only from the interval.
  st.list.SetAnalysisInterval(iv);
  v.PrepareForTest();
  EXPECT_EQ(v.BuildCount(), 3);
}

// Two kinds of damage are told apart. A header that promises too many records still yields the
// records present, while a wrong kind, a wrong object count or a cut header yields no track at
// all. A bad middle position leaves two single points with no neighbour to join, so again no track
// pixel is expected.
TEST(SingleTrackView, DamagedTrackFilesDrawOnlyWhatIsValid) {
  const std::vector<P> valid = {{10, 10}, {20, 10}, {30, 10}};
  const float huge = 1e30f;
  const struct {
    const char* name;
    std::vector<P> points;
    int32_t kind, n;
    int64_t declared;
    bool cutHeader;
    bool drawsValid;
  } cases[] = {
      {"count past the end", valid, 3, 1, 1000, false, true},
      {"n = 13", valid, 1, 13, -1, false, false},
      {"kind 7", valid, 7, 1, -1, false, false},
      {"NaN", {{10, 10}, {kNaN, kNaN}, {30, 10}}, 3, 1, -1, false, false},
      {"1e30", {{10, 10}, {huge, 10}, {30, 10}}, 3, 1, -1, false, false},
      {"cut header", valid, 3, 1, -1, true, false},
  };
  int validPixels = 0;
  {
    TrackStore st;
    st.AddSession(valid);
    st.list.SetCurrentSessionIndex(0);
    CSingleTrackView v(nullptr, &st.list);
    v.SetFrameSize(40000, 100, 100);
    v.PrepareForTest();
    validPixels = CountColour(v.Picture(), kTrackColour);
    // The valid track is one row from x 10 to x 30, both ends included: 21 pixels. Were this zero,
    // the comparison below could not tell a drawn track from an empty picture.
    ASSERT_EQ(validPixels, 21);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackStore st;
    // The session is added without a file so that WriteTrack can then put the damaged one at the
    // path the view will look for.
    ZQM_Trial& s = st.AddSession({}, false);
    WriteTrack(st.TrackPath(s), c.points, c.kind, c.n, c.declared);
    if (c.cutHeader) std::filesystem::resize_file(st.TrackPath(s), 10);
    st.list.SetCurrentSessionIndex(0);
    CSingleTrackView v(nullptr, &st.list);
    v.SetFrameSize(40000, 100, 100);
    v.PrepareForTest();
    EXPECT_EQ(CountColour(v.Picture(), kTrackColour), c.drawsValid ? validPixels : 0);
  }
}

TEST(SingleTrackView, PaintingLeavesTheEnginesArenaAsItWas) {
  TrackStore st;
  st.AddArenaRect(50, 50, 25, 25);
  st.AddZoneRect(50, 50, 10, 10);
  // Each session's arena file moves the zone elsewhere.
  for (int i = 0; i < 10; ++i) {
    ZQM_Trial& s = st.AddSession({{20, 20}, {30, 30}});
    // A separate arena is filled and encoded, so preparing the files does not itself change the
    // engine's arena that is compared later.
    std::unique_ptr<ZQM_Arena> other = std::make_unique<ZQM_Arena>(0, QStringLiteral("Arena"));
    other->AddShape(Rect(50, 50, 25, 25));
    auto z = std::make_unique<ZQM_BasicZOI>(0);
    z->kind = kArenaObjectStaticZone;
    z->AddShape(Rect(30 + i, 30, 5, 5));
    z->RebuildArea();
    other->AddZone(std::move(z));
    const std::vector<uint8_t> bytes = EncodeSessionArena(other.get());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the view opens it.
    std::ofstream(st.Folder() + s.arenaFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // The whole encoded arena serves as the snapshot; comparing bytes catches a change in anything
  // the encoding covers.
  const std::vector<uint8_t> before = EncodeSessionArena(&st.Arena());
  CSingleTrackView v(nullptr, &st.list);
  v.SetFrameSize(40000, 100, 100);
  for (int i = 0; i < 10; ++i) {
    st.list.SetCurrentSessionIndex(i);
    v.PrepareForTest();
    // The session's zone is drawn where its file puts it: its top edge at
    // image row 25 maps to row trunc(75 * 0.94 + 3) = 73.
    int32_t X = 0, Y = 0;
    TileMapping::For(100, 100, 0, 0, 100, 100, true).MapVertex(30 + i, 25, X, Y);
    // X is the middle of the zone's top edge, so X + 1 is still on it. The arena's top edge is
    // also at image row 25, so this passes only if the zone is drawn over the arena.
    EXPECT_EQ(v.Picture().At(X + 1, Y), kZoneColour) << i;
  }
  EXPECT_EQ(EncodeSessionArena(&st.Arena()), before);
  EXPECT_EQ(st.Arena().ZoneCount(), 1);
  // Reading the session's arena file for the picture must not mark the session as changed or as
  // having a bad file either.
  EXPECT_EQ(st.e->sessions[0]->arenaChanged, 0);
  EXPECT_EQ(st.e->sessions[0]->arenaFileProblem, 0);
}

// ---- Groups ----

TEST(GroupTrackView, GridIsNearSquare) {
  // The table fits rows as the square root rounded to the nearest whole number and columns as
  // groups / rows rounded up. For 7 groups, 2.65 gives 3 rows and 7 / 3 gives 3 columns; for 10,
  // 3.16 gives 3 rows and 10 / 3 gives 4 columns.
  const struct {
    int groups, rows, columns;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {3, 2, 2}, {4, 2, 2}, {5, 2, 3},
               {6, 2, 3}, {7, 3, 3}, {9, 3, 3}, {10, 3, 4}, {12, 3, 4}, {13, 4, 4}};
  for (const auto& c : cases) {
    // Starting at -1 shows that zero groups really sets both values to 0.
    int32_t rows = -1, columns = -1;
    GroupGrid(c.groups, rows, columns);
    EXPECT_EQ(rows, c.rows) << c.groups;
    EXPECT_EQ(columns, c.columns) << c.groups;
  }
}

TEST(GroupTrackView, ShapesPastTheImageStayInTheirTile) {
  TrackStore st;
  // The arena reaches 20 pixels past the image's right edge.
  st.AddArenaRect(90, 50, 30, 30);
  st.AddSession({{60, 50}, {140, 50}, {99, 99}});
  // Group B's session has no track file, so a track pixel in tile 1 could only have spilled over
  // from tile 0.
  st.AddSession({}, false);
  st.AddGroup("A", {0});
  st.AddGroup("B", {1});
  CGroupTrackView v(nullptr, &st.analysis);
  v.SetFrameSize(40000, 100, 100);
  v.PrepareForTest();
  ASSERT_EQ(v.Columns(), 2);
  const TrackPicture& p = v.Picture();
  ASSERT_EQ(p.width, 200);
  // Tile 0's arena is cut at its tile; tile 1's own starts at x 100 + 59.
  EXPECT_GT(CountColour(p, kArenaColour, 0, 0, 100, 100), 0);
  // Uncut, the arena's right side at image x 120 would land on 120 * 0.94 + 3 = 115, inside the
  // columns checked here.
  EXPECT_EQ(CountColour(p, kArenaColour, 100, 0, 150, 100), 0);
  EXPECT_GT(CountColour(p, kArenaColour, 150, 0, 200, 100), 0);
  EXPECT_EQ(CountColour(p, kTrackColour, 100, 0, 200, 100), 0);
  EXPECT_TRUE(v.Message().isEmpty());
}

TEST(GroupTrackView, WhiteBackgroundTurnsFramesAndNamesBlack) {
  TrackStore st;
  st.AddSession({{10, 10}, {20, 20}});
  st.AddGroup("AB", {0});
  ZQM_ExperVisualiz options;
  TrackViewHooks hooks;
  int saves = 0;
  hooks.options = &options;
  hooks.saveOptions = [&] { ++saves; };
  // The hooks are kept beyond this call and point at locals of the test, so they are reset before
  // the test returns.
  SetTrackViewHooks(hooks);
  CGroupTrackView v(nullptr, &st.analysis);
  v.SetFrameSize(40000, 100, 100);
  for (unsigned id : {TrackViewPane::kBlack, TrackViewPane::kWhite}) {
    v.OnCommand(id);
    v.PrepareForTest();
    const TrackPicture& p = v.Picture();
    const bool white = id == TrackViewPane::kWhite;
    const uint32_t bg = white ? 0xFFFFFFu : 0u, ink = white ? 0u : 0xFFFFFFu;
    EXPECT_EQ(p.At(50, 50), bg);
    EXPECT_EQ(p.At(1, 50), ink);   // the frame's left side
    EXPECT_EQ(p.At(50, 99), ink);  // its top
    // The name's pixels are the ink colour and nothing else.
    int inkPixels = 0, other = 0;
    // The window covers the name's corner but leaves out the frame's lines. Counting every colour
    // besides ink, background and track shows that the letters have no blended edges.
    for (int y = 60; y < 98; ++y)
      for (int x = 2; x < 60; ++x) {
        const uint32_t c = p.At(x, y);
        inkPixels += c == ink;
        other += c != ink && c != bg && c != kTrackColour;
      }
    EXPECT_GT(inkPixels, 20);
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(v.ContextMenu()->actions()[white ? 4 : 3]->isChecked());  // after a separator
  }
  EXPECT_EQ(options.groupBackgroundWhite, 1);
  // One save for each of the two commands.
  EXPECT_EQ(saves, 2);
  SetTrackViewHooks({});
}

TEST(GroupTrackView, NamesSitAtTheirCornerOfTheTile) {
  TrackStore st;
  st.AddSession({}, false);
  st.AddGroup("AB", {0});
  ZQM_ExperVisualiz options;
  TrackViewHooks hooks;
  hooks.options = &options;
  SetTrackViewHooks(hooks);
  int baseline = 0;
  // Measured with the library itself, so the expected position follows its font metrics.
  const int h = cv::getTextSize("AB", cv::FONT_HERSHEY_DUPLEX, 0.8, 1, &baseline).height;
  const int H = 100;
  for (int position : {0, 1}) {
    SCOPED_TRACE(position);
    options.groupNameBottomLeft = position;
    CGroupTrackView v(nullptr, &st.analysis);
    v.SetFrameSize(40000, 100, H);
    v.PrepareForTest();
    // The message does not replace the picture: frame and name are still drawn and are checked
    // below.
    EXPECT_EQ(v.Message(), "No track data available.");
    const TrackPicture& p = v.Picture();
    // Ink inside the frame, counted from the top.
    int top = H, bottom = -1, left = 100;
    for (int y = 2; y < H - 2; ++y)
      for (int x = 2; x < 98; ++x)
        if (p.At(x, y) == 0xFFFFFFu) {
          // Picture rows count from the bottom, so the row is turned round to compare with
          // distances from the top.
          const int fromTop = H - 1 - y;
          top = std::min(top, fromTop);
          bottom = std::max(bottom, fromTop);
          left = std::min(left, x);
        }
    // bottom keeps its start value of -1 when no ink is found, which would make the position
    // checks meaningless.
    ASSERT_GE(bottom, 0);
    EXPECT_GE(left, 2);
    EXPECT_LE(left, 4);
    if (position == 0) {
      EXPECT_NEAR(top, 10, 1);
    } else {
      EXPECT_NEAR(bottom, H - h, 1);
    }
  }
  SetTrackViewHooks({});
}

TEST(GroupTrackView, CompositeIsCappedAndTilesShrink) {
  TrackStore st;
  for (int i = 0; i < 100; ++i) st.AddSession({}, false);
  for (int i = 0; i < 100; ++i) st.AddGroup(QString::number(i), {i});
  CGroupTrackView v(nullptr, &st.analysis);
  v.SetFrameSize(1280 * 1024 * 4, 1280, 1024);
  // The sizes are read without preparing a picture: SetFrameSize is enough to settle them. Full
  // tiles would make a composite of 12800 x 10240, and the lower limit on the tile width catches
  // shrinking too far.
  EXPECT_EQ(v.Rows(), 10);
  EXPECT_EQ(v.Columns(), 10);
  EXPECT_LE(v.Columns() * v.TileWidth(), kMaxCompositeSide);
  EXPECT_LE(v.Rows() * v.TileHeight(), kMaxCompositeSide);
  EXPECT_GT(v.TileWidth(), 300);
}

TEST(GroupTrackView, ASecondPaintRereadsNothingAndNewGroupsRedraw) {
  TrackStore st;
  ZQM_Trial& s = st.AddSession({{10, 10}, {20, 20}});
  st.AddGroup("A", {0});
  CGroupTrackView v(nullptr, &st.analysis);
  v.SetFrameSize(40000, 100, 100);
  v.PrepareForTest();
  v.PrepareForTest();
  EXPECT_EQ(v.BuildCount(), 1);
  WriteTrack(st.TrackPath(s), {{10, 10}, {20, 20}, {30, 30}});
  Later(st.TrackPath(s));
  v.PrepareForTest();
  EXPECT_EQ(v.BuildCount(), 2);
  // Nothing differs from the last build here, so the notice alone must force a new one.
  v.OnGroupsChanged(40000, 100, 100);
  v.PrepareForTest();
  EXPECT_EQ(v.BuildCount(), 3);
  st.analysis.groups.clear();
  v.OnGroupsChanged(40000, 100, 100);
  v.PrepareForTest();
  EXPECT_EQ(v.Message(), "No data.");
}

}  // namespace
