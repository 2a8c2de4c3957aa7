/*
 * Draws recorded tracks into an off-screen picture and paints it stretched over the widget. Each
 * paint first calls the view's Prepare, which serialises what the picture depends on into a byte
 * key and redraws only if that key differs from the last one or the picture is empty. The single
 * view draws the current session; the group view lays out a grid of tiles and draws every valid
 * session of a group into its tile. Frame sizes come from the panes through SetFrameSize and must
 * be positive before anything is drawn. Pictures are stored bottom row first, which affects tile
 * positions, name drawing and the final paint.
 */
#include "analysis/ui/CTrackViewPanes.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <map>
#include <opencv2/imgproc.hpp>

#include "analysis/AnalysisReplay.h"
#include "analysis/AnalysisRun.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "experiments/ExperimentPaths.h"
#include "experiments/ZQM_Experiment.h"
#include "experiments/ZQM_ExperimentList.h"
#include "sections/SettingsApplication.h"

namespace {

CSingleTrackView* g_pSingleView = nullptr;
CGroupTrackView* g_pGroupView = nullptr;

// A function-local static, built on first use, so it does not depend on the order in which globals
// are initialised.
TrackViewHooks& Hooks() {
  static TrackViewHooks hooks;
  return hooks;
}

// One fallback set for the whole process: group views share it as long as no options are installed
// through the hooks.
ZQM_ExperVisualiz& OwnOptions() {
  static ZQM_ExperVisualiz options;
  return options;
}

QWidget* CreateSingleView(QWidget* parent) { return new CSingleTrackView(parent); }
QWidget* CreateGroupView(QWidget* parent) { return new CGroupTrackView(parent); }
const CZorvViewClass kSingleViewClass{"CSingleTrackView", &CreateSingleView};
const CZorvViewClass kGroupViewClass{"CGroupTrackView", &CreateGroupView};

// The interval's records of a file by the first source's tracking rate.
void RecordRange(const ZQM_ExperimentList& list, int32_t rate, uint64_t records, int64_t& first, int64_t& last) {
  const AnalysisInterval& iv = list.GetAnalysisInterval();
  ReplayRange r;
  r.wholeSession = iv.wholeSession;
  r.startSeconds = iv.startTotalSeconds;
  r.endSeconds = iv.endTotalSeconds;
  r.rangeRate = rate;
  // The count is capped before it is narrowed to 32 bits; otherwise 2^32 + 5 records would wrap
  // round to 5.
  IntervalRecordRange(r, uint32_t(std::min<uint64_t>(records, UINT32_MAX)), first, last);
}

// Stays 0 when the callback is not run for source 0.
int32_t FirstSourceRate() {
  int32_t rate = 0;
  WithOpenEngine(0, [&](SourceEngine& e) { rate = e.GetTrackingFrameRate(); });
  return rate;
}

// The rate belongs in the key because the same seconds select other records at another rate.
void AddIntervalKey(QDataStream& k, const ZQM_ExperimentList& list) {
  const AnalysisInterval& iv = list.GetAnalysisInterval();
  k << iv.wholeSession << iv.startTotalSeconds << iv.endTotalSeconds << FirstSourceRate();
}

void AddSourceKey(QDataStream& k, const TrackSourceCopy& s) {
  k << s.sourceIndex << s.imageWidth << s.imageHeight << s.bodyColour;
  for (int i = 0; i < 12; ++i) k << s.ledColour[i] << s.markerColour[i];
  // QDataStream writes a QByteArray with its length in front, so keys of different lengths cannot
  // run into the fields that follow.
  k << QByteArray(reinterpret_cast<const char*>(s.arenaKey.data()), qsizetype(s.arenaKey.size()));
}

// Stands for the file's contents by size and time, which spares reading the file on each paint. A
// file that appears or vanishes changes the key as well, since a negative size marks one that is
// not there.
void AddStampKey(QDataStream& k, const std::string& path) {
  const FileStamp st = StampOf(path);
  k << QString::fromStdString(path) << qint64(st.size) << qint64(st.mtime);
}

}  // namespace

void SetTrackViewHooks(TrackViewHooks hooks) { Hooks() = std::move(hooks); }

CSingleTrackView* SingleTrackView() { return g_pSingleView; }
CGroupTrackView* GroupTrackView() { return g_pGroupView; }
bool IsGroupTrackViewOpen() { return g_pGroupView != nullptr; }

// ---- Painting --------------------------------------------------------------------

void CTrackViewBase::paintEvent(QPaintEvent*) {
  // Must come first: it may replace both the picture and the message that are tested below.
  Prepare();
  QPainter p(this);
  const QRect r = rect();
  const uint32_t bg = BackgroundColour();
  // An empty picture with an empty message leaves just the background, which the group view uses
  // during an update.
  if (!m_message.isEmpty() || m_picture.Empty()) {
    p.fillRect(r, QColor::fromRgb(bg));
    p.setPen(QColor(192, 192, 192));
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, m_message);
    return;
  }
  // Row 0 of the picture is its bottom line: mirrored for the screen.
  QImage image(reinterpret_cast<const uchar*>(m_picture.pixels.data()), m_picture.width, m_picture.height,
               m_picture.width * 4, QImage::Format_RGB32);
  // The picture keeps the frame's size while the widget can have any, so the drawing is scaled to
  // the full rectangle without keeping its proportions.
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(r, image.mirrored(false, true));
}

// ---- Single session ----------------------------------------------------------------

CSingleTrackView::CSingleTrackView(QWidget* parent, ZQM_ExperimentList* list)
    : CTrackViewBase(parent), m_list(list ? *list : MainExperimentList()) {
  g_pSingleView = this;
}

CSingleTrackView::~CSingleTrackView() {
  if (g_pSingleView == this) g_pSingleView = nullptr;
}

// Only a real change drops the picture; repeating the same size keeps the cache.
void CSingleTrackView::SetFrameSize(int byteSize, int width, int height) {
  const bool changed = byteSize != m_bytes || width != m_width || height != m_height;
  m_bytes = byteSize;
  m_width = width;
  m_height = height;
  if (changed) FreeTrack();
}

// Emptying the picture is what forces the next Prepare to rebuild, whatever its key.
void CSingleTrackView::FreeTrack() {
  m_picture = TrackPicture();
  m_key.clear();
}

void CSingleTrackView::Prepare() {
  if (m_bytes <= 0 || m_width <= 0 || m_height <= 0) {
    m_message = QStringLiteral("No data.");
    return;
  }
  const int32_t ei = m_list.GetCurrentExperimentIndex(), si = m_list.GetCurrentSessionIndex();
  // Indexes can be negative or past the end; either gives a null pointer, and a null session ends
  // in the "No track file available." message.
  ZQM_Experiment* e = ei >= 0 && size_t(ei) < m_list.experiments.size() ? m_list.experiments[size_t(ei)].get() : nullptr;
  const ZQM_Trial* s = e && si >= 0 && size_t(si) < e->sessions.size() ? e->sessions[size_t(si)].get() : nullptr;
  std::string trackPath, arenaPath;
  TrackSourceCopy src;
  bool haveSource = false;
  QByteArray key;
  {
    // The stream has its own block, so it is gone before the key it writes to is compared.
    QDataStream k(&key, QIODevice::WriteOnly);
    k << m_width << m_height << ei << si << m_list.GetCurrentOverlayIndex();
    if (s) {
      trackPath = JoinBareName(m_list.ExperimentFolder(*e), s->trackFileName);
      arenaPath = m_list.SessionArenaPath(*e, *s);
      haveSource = CopyTrackSource(s->sourceIndex, src);
      AddIntervalKey(k, m_list);
      AddStampKey(k, trackPath);
      AddStampKey(k, arenaPath);
      // Whether the source could be copied is part of the key, so the track is redrawn once the
      // source becomes available.
      k << haveSource;
      if (haveSource) AddSourceKey(k, src);
    }
  }
  // On a hit the message of the last build stays valid too.
  if (!m_picture.Empty() && key == m_key) return;
  // Stored before the drawing, so a build that finds no usable file is cached as well and is not
  // repeated until something in the key changes.
  m_key = key;
  ++m_builds;
  m_picture.Reset(m_width, m_height, 0);
  m_trackFile = false;
  if (s) {
    const FileStamp st = StampOf(trackPath);
    m_trackFile = !trackPath.empty() && st.size >= 0;
    const TrackFileView f = m_trackFile ? InspectTrackFile(trackPath) : TrackFileView{};
    if (f.usable && haveSource) {
      // Changes the local copy only after the key has taken the source's own arena; the session's
      // file is in the key through its stamp.
      ApplySessionArenaFile(arenaPath, src);
      // Without shapes there are no outlines to draw and the mapping is made unscaled. Outlines
      // and track share one mapping so that they line up.
      const bool scaled = src.arena && src.arena->ShapeCount() > 0;
      const TileMapping m = TileMapping::For(m_width, m_height, 0, 0, src.imageWidth, src.imageHeight, scaled);
      if (scaled) DrawArenaOutlines(m_picture, *src.arena, m, nullptr, true);
      m_objects = f.objects;
      int64_t first = 0, last = 0;
      RecordRange(m_list, FirstSourceRate(), f.records, first, last);
      DrawTrackFile(m_picture, trackPath, f, first, last, TrackColours(f, src), m, nullptr, src.imageWidth,
                    src.imageHeight);
    }
  }
  if (!m_trackFile)
    m_message = QStringLiteral("No track file available.");
  else if (m_objects == 0)
    m_message = QStringLiteral("No tracking data available.");
  else
    m_message.clear();
}

// ---- Groups --------------------------------------------------------------------------

CGroupTrackView::CGroupTrackView(QWidget* parent, ZQM_ExperimentAnalysis* analysis)
    : CTrackViewBase(parent), m_analysis(analysis ? *analysis : MainAnalysis()) {
  g_pGroupView = this;
  m_pMenu = new QMenu(QStringLiteral("Context Menu"), this);
  // The order is fixed: UpdateChecks addresses the actions by these positions, and the separator
  // test relies on the pairs.
  const struct {
    unsigned id;
    const char* text;
  } items[4] = {{TrackViewPane::kNameTop, "Group Name at the Top Left Corner"},
                {TrackViewPane::kNameBottom, "Group Name at the Bottom Left Corner"},
                {TrackViewPane::kBlack, "Black Background"},
                {TrackViewPane::kWhite, "White Background"}};
  for (int i = 0; i < 4; ++i) {
    m_actions[i] = m_pMenu->addAction(QString::fromLatin1(items[i].text));
    m_actions[i]->setCheckable(true);
    // Captured by value, because the items table is gone once the constructor returns.
    const unsigned id = items[i].id;
    // Listens to triggered, which setChecked does not emit, so UpdateChecks cannot set off a
    // command.
    connect(m_actions[i], &QAction::triggered, this, [this, id] { OnCommand(id); });
    if (i == 1 || i == 3) m_pMenu->addSeparator();
  }
  // The options may have been changed elsewhere since the menu was last open.
  connect(m_pMenu, &QMenu::aboutToShow, this, [this] { UpdateChecks(); });
  UpdateChecks();
}

CGroupTrackView::~CGroupTrackView() {
  if (g_pGroupView == this) g_pGroupView = nullptr;
}

ZQM_ExperVisualiz& CGroupTrackView::Options() const {
  return Hooks().options ? *Hooks().options : OwnOptions();
}

// Any value other than 1 counts as black here, though the menu ticks black only for 0.
uint32_t CGroupTrackView::BackgroundColour() const { return Options().groupBackgroundWhite == 1 ? 0xFFFFFFu : 0u; }

void CGroupTrackView::UpdateChecks() {
  const ZQM_ExperVisualiz& o = Options();
  m_actions[0]->setChecked(o.groupNameBottomLeft == 0);
  m_actions[1]->setChecked(o.groupNameBottomLeft == 1);
  m_actions[2]->setChecked(o.groupBackgroundWhite == 0);
  m_actions[3]->setChecked(o.groupBackgroundWhite == 1);
}

void CGroupTrackView::OnCommand(unsigned id) {
  ZQM_ExperVisualiz& o = Options();
  switch (id) {
    case TrackViewPane::kNameTop: o.groupNameBottomLeft = 0; break;
    case TrackViewPane::kNameBottom: o.groupNameBottomLeft = 1; break;
    case TrackViewPane::kBlack: o.groupBackgroundWhite = 0; break;
    case TrackViewPane::kWhite: o.groupBackgroundWhite = 1; break;
    // An unknown command leaves before anything is repainted or saved.
    default: return;
  }
  // A click flips a checkable action by itself, even off when it was already chosen; this sets
  // both pairs back to what the options say.
  UpdateChecks();
  // A repaint is enough, because both options are in the key and a changed one causes a rebuild.
  update();
  if (Hooks().saveOptions) Hooks().saveOptions();
}

void CGroupTrackView::contextMenuEvent(QContextMenuEvent* e) {
  UpdateChecks();
  m_pMenu->exec(e->globalPos());
}

void CGroupTrackView::SetFrameSize(int byteSize, int width, int height) {
  m_bytes = byteSize;
  m_width = width;
  m_height = height;
  // The grid has to be worked out first, since the kept picture is judged by the new composite
  // size. If the size is unchanged, the key still decides in Prepare.
  Layout();
  if (m_picture.width != m_columns * m_tileW || m_picture.height != m_rows * m_tileH) FreeImages();
}

void CGroupTrackView::FreeImages() {
  m_picture = TrackPicture();
  m_key.clear();
}

// Without groups the zero size makes Prepare show "No data."; with groups the picture is dropped
// even if its size would still fit.
void CGroupTrackView::OnGroupsChanged(int byteSize, int width, int height) {
  if (!m_analysis.groups.empty())
    SetFrameSize(byteSize, width, height);
  else
    SetFrameSize(0, 0, 0);
  FreeImages();
}

void CGroupTrackView::Layout() {
  GroupGrid(int32_t(m_analysis.groups.size()), m_rows, m_columns);
  m_tileW = m_width;
  m_tileH = m_height;
  // Both sides shrink by the same factor, which keeps the tile's shape: if the composite would be
  // twice the limit, f is 0.5 and a 640 x 480 tile becomes 320 x 240. The products are formed as
  // doubles so they cannot overflow an int. The floor of 8 pixels takes precedence over the limit.
  if (m_columns > 0 && m_rows > 0 && m_tileW > 0 && m_tileH > 0) {
    // The composite stays within kMaxCompositeSide: the tiles shrink.
    const double f = std::min({1.0, double(kMaxCompositeSide) / (double(m_columns) * m_tileW),
                               double(kMaxCompositeSide) / (double(m_rows) * m_tileH)});
    m_tileW = std::max(8, int(m_tileW * f));
    m_tileH = std::max(8, int(m_tileH * f));
  }
}

void CGroupTrackView::DrawNames() {
  const int W = m_picture.width, H = m_picture.height;
  if (W <= 0 || H <= 0) return;
  // The names are written top-down: a flipped copy, then back.
  std::vector<uint32_t> flipped(m_picture.pixels.size());
  // Picture row y lands in row H - 1 - y: with H = 480, the bottom line, row 0, becomes row 479,
  // where OpenCV expects the bottom.
  for (int y = 0; y < H; ++y)
    std::copy_n(m_picture.pixels.begin() + ptrdiff_t(y) * W, W, flipped.begin() + ptrdiff_t(H - 1 - y) * W);
  // Wraps the vector's memory without copying, so putText writes straight into it and the vector
  // must not be resized while the image is in use.
  cv::Mat image(H, W, CV_8UC4, flipped.data());
  const bool white = Options().groupBackgroundWhite == 1;
  const cv::Scalar colour = white ? cv::Scalar(0, 0, 0, 0) : cv::Scalar(255, 255, 255, 0);
  const int position = Options().groupNameBottomLeft;
  for (size_t i = 0; i < m_analysis.groups.size(); ++i) {
    const std::string name = m_analysis.groups[i]->name.toStdString();
    int baseline = 0;
    const cv::Size size = cv::getTextSize(name, cv::FONT_HERSHEY_DUPLEX, 0.8, 1, &baseline);
    const int h = size.height;
    // Groups fill the grid from left to right, top row first: with 3 columns, group index 4 sits
    // in column 1 of row 1. Prepare has already made sure that the column count is positive.
    const int col = int(i) % m_columns, row = int(i) / m_columns;
    cv::Point at(0, 0);
    // putText takes the lower left corner of the text, so the top position adds the text height.
    // With h = 17 and tiles 240 high, the first row's names sit at y = 27 at the top or 223 at the
    // bottom.
    if (position == 0)
      at = cv::Point(col * m_tileW + 2, h + row * m_tileH + 10);
    else if (position == 1)
      at = cv::Point(col * m_tileW + 2, (row + 1) * m_tileH - h);
    cv::putText(image, name, at, cv::FONT_HERSHEY_DUPLEX, 0.8, colour, 1, cv::LINE_8);
  }
  // The same row swap in reverse restores the bottom-up order.
  for (int y = 0; y < H; ++y)
    std::copy_n(flipped.begin() + ptrdiff_t(H - 1 - y) * W, W, m_picture.pixels.begin() + ptrdiff_t(y) * W);
}

void CGroupTrackView::Prepare() {
  ZQM_ExperimentList& list = m_analysis.List();
  if (list.IsUpdateRunning()) {
    // A session-file update rewrites the files: only the background shows.
    m_message.clear();
    // Dropping the picture and key makes the first paint after the update build afresh.
    m_picture = TrackPicture();
    m_key.clear();
    return;
  }
  if (m_rows <= 0 || m_columns <= 0 || m_tileW <= 0 || m_tileH <= 0 || m_bytes <= 0) {
    m_message = QStringLiteral("No data.");
    return;
  }
  ZQM_Experiment* e = list.GetCurrentExperiment();
  if (!e) {
    m_message = QStringLiteral("No data.");
    return;
  }
  const ZQM_ExperVisualiz& o = Options();
  // The sources the groups use, copied once per build.
  std::map<int32_t, TrackSourceCopy> sources;
  // Returns null for a source that cannot be copied. The failure is remembered as index -1, so
  // further sessions of that source do not try again. Returned pointers stay valid while other
  // sources are added, because std::map does not move its elements.
  auto sourceOf = [&](int32_t index) -> TrackSourceCopy* {
    auto it = sources.find(index);
    if (it == sources.end()) {
      TrackSourceCopy c;
      if (!CopyTrackSource(index, c)) c.sourceIndex = -1;
      it = sources.emplace(index, std::move(c)).first;
    }
    return it->second.sourceIndex >= 0 ? &it->second : nullptr;
  };
  const std::string folder = list.ExperimentFolder(*e);
  QByteArray key;
  {
    QDataStream k(&key, QIODevice::WriteOnly);
    k << list.GetCurrentExperimentIndex() << list.GetCurrentOverlayIndex() << m_tileW << m_tileH << m_rows
      << m_columns << o.groupNameBottomLeft << o.groupBackgroundWhite;
    AddIntervalKey(k, list);
    for (const auto& g : m_analysis.groups) {
      // The session count separates the groups in the key, so moving a session from one group to
      // the next changes it even when the order of sessions stays the same.
      k << g->name << qint64(g->sessions.size());
      for (size_t n = 0; n < g->sessions.size(); ++n) {
        const int32_t si = g->sessions[n];
        const ZQM_Trial* s = si >= 0 && size_t(si) < e->sessions.size() ? e->sessions[size_t(si)].get() : nullptr;
        k << si;
        if (!s) continue;
        AddStampKey(k, JoinBareName(folder, s->trackFileName));
        // Only the first session's arena is drawn, so changes to the others' arena files need no
        // rebuild.
        if (n == 0) AddStampKey(k, list.SessionArenaPath(*e, *s));
        if (TrackSourceCopy* c = sourceOf(s->sourceIndex)) AddSourceKey(k, *c);
      }
    }
  }
  if (!m_picture.Empty() && key == m_key) return;
  m_key = key;
  ++m_builds;
  const uint32_t bg = BackgroundColour();
  m_picture.Reset(m_columns * m_tileW, m_rows * m_tileH, bg);
  // The names go in before frames, arenas and tracks, which are therefore drawn over them.
  DrawNames();
  const int32_t rate = FirstSourceRate();
  const uint32_t frameColour = bg == 0 ? 0xFFFFFFu : 0u;
  bool anyTrack = false;
  for (size_t i = 0; i < m_analysis.groups.size(); ++i) {
    const ZQM_Group& g = *m_analysis.groups[i];
    const int col = int(i) % m_columns, row = int(i) / m_columns;
    // Tile rows count from the top but the picture starts at the bottom: with 2 rows of height
    // 240, row 0 begins at y = 240 and row 1 at 0. This matches where DrawNames puts the names.
    const TileRect tile{col * m_tileW, (m_rows - 1 - row) * m_tileH, m_tileW, m_tileH};
    for (size_t n = 0; n < g.sessions.size(); ++n) {
      const int32_t si = g.sessions[n];
      const ZQM_Trial* s = si >= 0 && size_t(si) < e->sessions.size() ? e->sessions[size_t(si)].get() : nullptr;
      if (!s) continue;
      const TrackSourceCopy* shared = sourceOf(s->sourceIndex);
      if (n == 0) {
        // The frame, then the first session's arena over its source's copy.
        const int x0 = tile.x0, y0 = tile.y0, x1 = tile.x0 + m_tileW - 1, y1 = tile.y0 + m_tileH - 1;
        // The four lines are kept within the tile by passing it as the clip, so they cannot spill
        // into a neighbour.
        DrawWideLine(m_picture, x0 + 1, y0 + 1, x1, y0 + 1, 1, frameColour, &tile);
        DrawWideLine(m_picture, x1, y0 + 1, x1, y1, 1, frameColour, &tile);
        DrawWideLine(m_picture, x1, y1, x0 + 1, y1, 1, frameColour, &tile);
        DrawWideLine(m_picture, x0 + 1, y1, x0 + 1, y0 + 1, 1, frameColour, &tile);
        if (shared && shared->arena) {
          TrackSourceCopy own;
          // The session's file is applied to a second copy, because the shared one serves every
          // other session and group with this source.
          own.arena = CopyArena(*shared->arena);
          ApplySessionArenaFile(list.SessionArenaPath(*e, *s), own);
          const TileMapping m =
              TileMapping::For(m_tileW, m_tileH, tile.x0, tile.y0, shared->imageWidth, shared->imageHeight, true);
          DrawArenaOutlines(m_picture, *own.arena, m, &tile, own.arena->ShapeCount() > 0);
        }
      }
      const std::string trackPath = JoinBareName(folder, s->trackFileName);
      if (trackPath.empty() || StampOf(trackPath).size < 0) continue;
      // Set as soon as a file exists, even if it turns out unusable or its source is unavailable;
      // the view then shows the tiles instead of the message.
      anyTrack = true;
      const TrackFileView f = InspectTrackFile(trackPath);
      if (!f.usable || !shared) continue;
      // Uses the image size of this session's own source, so sessions of one group recorded at
      // different sizes are each fitted to the tile.
      const TileMapping m =
          TileMapping::For(m_tileW, m_tileH, tile.x0, tile.y0, shared->imageWidth, shared->imageHeight, true);
      int64_t first = 0, last = 0;
      RecordRange(list, rate, f.records, first, last);
      DrawTrackFile(m_picture, trackPath, f, first, last, TrackColours(f, *shared), m, &tile, shared->imageWidth,
                    shared->imageHeight);
    }
  }
  // With no track file at all, paintEvent shows the message in place of the picture, names and
  // frames included; the picture stays cached behind it.
  m_message = anyTrack ? QString() : QStringLiteral("No track data available.");
}

// ---- Panes -----------------------------------------------------------------------------

CSingleTrackPane::CSingleTrackPane(int byteSize, int width, int height)
    : CZorvPane(TrackViewPane::kSinglePaneId), m_bytes(byteSize), m_width(width), m_height(height) {
  SetViewClass(&kSingleViewClass);
}

CSingleTrackPane::~CSingleTrackPane() {
  // Another view may be the registered one by now, in which case it is left alone.
  if (GetView() && g_pSingleView == GetView()) g_pSingleView = nullptr;
}

void CSingleTrackPane::SetView(QWidget* view) {
  CZorvPane::SetView(view);
  // Until this call a new view has zero sizes and can only show "No data.".
  if (auto* v = qobject_cast<CSingleTrackView*>(view)) v->SetFrameSize(m_bytes, m_width, m_height);
}

CGroupTrackPane::CGroupTrackPane(int byteSize, int width, int height)
    : CZorvPane(TrackViewPane::kGroupPaneId), m_bytes(byteSize), m_width(width), m_height(height) {
  SetViewClass(&kGroupViewClass);
}

CGroupTrackPane::~CGroupTrackPane() {
  if (GetView() && g_pGroupView == GetView()) g_pGroupView = nullptr;
}

void CGroupTrackPane::SetView(QWidget* view) {
  CZorvPane::SetView(view);
  // Also works out the tile grid from the groups present at this moment; later changes reach the
  // view through OnGroupsChanged.
  if (auto* v = qobject_cast<CGroupTrackView*>(view)) v->SetFrameSize(m_bytes, m_width, m_height);
}
