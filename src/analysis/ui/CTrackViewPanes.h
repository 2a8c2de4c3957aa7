// The track views: "Track View" (pane 1012) draws the selected session's
// path over its arena and static zones; "Track Group View" (pane 1013) one
// tile per analysis group with its first session's arena and every
// session's path. Both draw from the session files and copies of the
// sources' arenas, never changing an engine, and rebuild their picture only
// when something it is made of changed (experiment, session or groups,
// interval, options, frame size, a file's size or time, a source's arena
// or track colours); other paints show the cached picture.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "analysis/ui/TrackPicture.h"
#include "framelib/ZorvPane.h"

class QMenu;
class QAction;
class ZQM_ExperimentAnalysis;
class ZQM_ExperimentList;
struct ZQM_ExperVisualiz;

namespace TrackViewPane {
constexpr unsigned kSinglePaneId = 1012, kGroupPaneId = 1013;
constexpr unsigned kNameTop = 33309, kNameBottom = 33311, kBlack = 33371, kWhite = 33372;
}  // namespace TrackViewPane

// What the group view reaches of the frame: the display options (the
// program's settings) and their save into the current overlay.
struct TrackViewHooks {
  ZQM_ExperVisualiz* options = nullptr;  // null: the view's own
  std::function<void()> saveOptions;
};
void SetTrackViewHooks(TrackViewHooks hooks);

// The message a view shows instead of a picture (empty: the picture).
class CTrackViewBase : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  QString Message() const { return m_message; }
  const TrackPicture& Picture() const { return m_picture; }
  // How often the picture was built (the caches' tests count them).
  int BuildCount() const { return m_builds; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  // Brings the picture up to date and sets the message; the paint then
  // shows the one or the other.
  virtual void Prepare() = 0;
  virtual uint32_t BackgroundColour() const { return 0x808080u; }

  TrackPicture m_picture;
  QString m_message;
  QByteArray m_key;
  int m_builds = 0;
};

class CSingleTrackView : public CTrackViewBase {
  Q_OBJECT
 public:
  // `list` null: the program's experiment list.
  explicit CSingleTrackView(QWidget* parent = nullptr, ZQM_ExperimentList* list = nullptr);
  ~CSingleTrackView() override;
  void SetFrameSize(int byteSize, int width, int height);
  void FreeTrack();
  // Runs what a paint runs (tests call it without a screen).
  void PrepareForTest() { Prepare(); }

 protected:
  void Prepare() override;

 private:
  ZQM_ExperimentList& m_list;
  int m_bytes = 0, m_width = 0, m_height = 0;
  bool m_trackFile = false;
  int m_objects = 0;
};

class CGroupTrackView : public CTrackViewBase {
  Q_OBJECT
 public:
  // `analysis` null: the program's analysis (and its experiment list).
  explicit CGroupTrackView(QWidget* parent = nullptr, ZQM_ExperimentAnalysis* analysis = nullptr);
  ~CGroupTrackView() override;
  void SetFrameSize(int byteSize, int width, int height);
  void FreeImages();
  void OnGroupsChanged(int byteSize, int width, int height);
  int Rows() const { return m_rows; }
  int Columns() const { return m_columns; }
  int TileWidth() const { return m_tileW; }
  int TileHeight() const { return m_tileH; }
  // The context menu's commands.
  void OnCommand(unsigned id);
  QMenu* ContextMenu() const { return m_pMenu; }
  ZQM_ExperVisualiz& Options() const;
  void PrepareForTest() { Prepare(); }

 protected:
  void Prepare() override;
  uint32_t BackgroundColour() const override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void Layout();
  void UpdateChecks();
  void DrawNames();

  ZQM_ExperimentAnalysis& m_analysis;
  int m_bytes = 0, m_width = 0, m_height = 0;
  int m_rows = 0, m_columns = 0, m_tileW = 0, m_tileH = 0;
  QMenu* m_pMenu = nullptr;
  QAction* m_actions[4] = {};
};

class CSingleTrackPane : public CZorvPane {
  Q_OBJECT
 public:
  CSingleTrackPane(int byteSize, int width, int height);
  ~CSingleTrackPane() override;
  QString GetTitle() const override { return QStringLiteral("Track View"); }
  QSize GetDefaultSize() const override { return QSize(300, 300); }
  void SetView(QWidget* view) override;

 private:
  int m_bytes, m_width, m_height;
};

class CGroupTrackPane : public CZorvPane {
  Q_OBJECT
 public:
  CGroupTrackPane(int byteSize, int width, int height);
  ~CGroupTrackPane() override;
  QString GetTitle() const override { return QStringLiteral("Track Group View"); }
  QSize GetDefaultSize() const override { return QSize(600, 300); }
  void SetView(QWidget* view) override;

 private:
  int m_bytes, m_width, m_height;
};

CSingleTrackView* SingleTrackView();
CGroupTrackView* GroupTrackView();
bool IsGroupTrackViewOpen();
