// The "Event Statistics" pane (913): one row per behaviour event of every
// shown source (its tracking events, then every source's combination
// events, then the global combination events) with the event's names,
// target, object, output line and five figures, kept up to date while the
// sources are tracked. Rows find their event through its source's engine
// (or the global list) each time; every figure shown is read under that
// engine's lock (a busy source is skipped until the next refresh).
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "framelib/UGCtrl.h"
#include "framelib/ZorvPane.h"

class SourceEngine;
class ZQM_Arena;
class ZQM_TrackEvent;
class ZQM_TrackEventBasic;
class ZQM_SourceEvents;

namespace EventStatPane {
constexpr unsigned kPaneId = 913;
constexpr int kGridId = 1234;
constexpr int kResetSelected = 4000, kResetAll = 5000;
// Posted to the frame: a row double-clicked (lParam the row), reset the
// row's event (lParam the row), reset every event.
constexpr int kRowOpened = 0x0400 + 9, kResetRow = 0x0400 + 10, kResetAllRows = 0x0400 + 11;
}  // namespace EventStatPane

struct EventTableInfoStruct {
  int32_t kind = 0;     // 0 track event, 1 combination event
  int32_t source = 0;   // -1 a global combination event
  int32_t index = 0;    // position in its list
};

// What the table reaches of the frame.
struct EventStatHooks {
  // The sources whose rows are shown: 0 .. n - 1 (camera mode: the cameras
  // found; file mode: the sources the experiment's sessions use).
  std::function<int()> shownSourceCount;
  // The application-wide tracking mode.
  std::function<int()> trackingMode;
  // Where double-clicks and the popup's commands are posted.
  QObject* window = nullptr;
  // The source whose results trigger the refreshes (WM_USER+6); unset or
  // -1: the first shown source with an engine.
  std::function<int()> refreshSource;
};
void SetEventStatHooks(EventStatHooks hooks);
EventStatHooks& GetEventStatHooks();

// Cell texts (kept apart so that each rule can be checked alone).
namespace EventStatText {
// A number cell: the value with its decimals in the user's locale.
QString Number(double v, int decimals);
// "%.3f" of the value rounded to 3 decimals, C locale.
QString Fixed3(double v);
QString Operator(int32_t op);  // "AND", "OR", "NOT", "XOR"; empty outside 0-3
// Column 2's live value of a speed, head-direction or angle event; empty
// for other targets.
QString LiveValue(int32_t target, double value, bool useCalib, double meanScale);
// Column 1 of a speed, head-direction or angle event; `keep` set when the
// cell keeps its text.
QString MeasureTarget(const ZQM_TrackEvent& ev, int32_t trackingMode, bool useCalib, double meanScale, int32_t units,
                      bool& keep);
QString Object(const ZQM_TrackEvent& ev, int32_t trackingMode);
QString LengthHeading(bool useCalib, int32_t units);
}  // namespace EventStatText

class UGEventStatGrid : public CUGCtrl {
  Q_OBJECT
 public:
  explicit UGEventStatGrid(QWidget* parent = nullptr);
  void OnSetup() override;
  void OnDClicked(int col, int row, const QPoint& point, bool processed) override;
  int OnMenuStart(int col, int row, int section) override;
  void OnMenuCommand(int col, int row, int section, int item) override;
  // The heading text of a column (both heading rows, joined by a line break).
  QString Heading(int col) const;
  void SetUpperHeading(int col, const QString& upper);

  const QColor headingColor{182, 207, 242};
  QColor defaultBackground;

 private:
  QString m_upper[10], m_lower[10];
};

class CEventStatView : public QWidget, public CZorvView {
  Q_OBJECT
 public:
  explicit CEventStatView(QWidget* parent = nullptr);
  ~CEventStatView() override;

  // Rows.
  void RebuildTable();
  void RemoveAllRows();
  void AddEventRow(int source, int index, bool comb);
  void RemoveEventRow(int source, int index, bool comb);
  void GetRowInfo(int row, int& source, int& index, int& kind) const;
  int RowCount() const { return int(m_rows.size()); }
  const std::vector<EventTableInfoStruct>& Rows() const { return m_rows; }

  // Cells.
  void UpdateNameCell(int source, int index, bool comb);
  void UpdateTargetCells(int source, int index, bool comb);
  void UpdateObjectCell(int source, int index);
  void UpdateOutputCell(int source, int index, bool comb);
  void UpdateMeasureTargetCells(int source);
  void UpdateLengthHeading();
  void UpdateZoneNameCells(int source, int zone);
  void UpdateSequenceNameCells(int source, int sequence);

  // Live updates (WM_USER+6, +7, +8) and resets.
  void RefreshActiveRows();
  void UpdateEventFigures(int source, int index);
  void OnEventCounted(int, int) {}
  void ClearActiveEvent(int source, int index, bool comb);
  void ClearActiveEventQuiet(int source, int index, bool comb);
  void ClearActiveEvents(int source, bool comb);
  void ClearAllActiveEvents();
  void ClearOutputMark(int source, int index, bool comb);
  void ResetSequenceEvents(int source, int sequence);

  UGEventStatGrid* Grid() const { return m_pGrid; }
  QString Text(int col, int row) const { return m_pGrid->QuickGetText(col, row); }
  QColor Background(int col, int row) const;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  int ShownSourceCount() const;
  void InsertRow(int position, const EventTableInfoStruct& entry);
  void Renumber(int from, int source, int kind, bool removal);
  void FillTrackRow(int row, int source, int index);
  void FillCombinationRow(int row, int source, int index);
  void ZeroRow(int row, bool sequenceTarget);
  bool RefreshTrackRows();
  bool RefreshCombinationRows(int source);
  void SetNumberCell(int col, int row, double v, int decimals);
  void LayoutColumns();
  void TellEngines(bool open);

  UGEventStatGrid* m_pGrid = nullptr;
  std::vector<EventTableInfoStruct> m_rows;
};

class CEventStatPane : public CZorvPane {
  Q_OBJECT
 public:
  CEventStatPane();
  ~CEventStatPane() override;
  QString GetTitle() const override { return QStringLiteral("Event Statistics"); }
  QSize GetDefaultSize() const override { return QSize(500, 200); }
  void SetView(QWidget* view) override;
  void OnPaneNotify(CZorvPane*, int, intptr_t) override {}
};

CEventStatView* EventStatView();
bool IsEventStatViewOpen();

// Runs `fn` on the event (a track event or combination event of `source`,
// or a global combination event for source < 0) under the lock its figures
// are written under. False when there is none, or its source is busy.
bool WithStatEvent(int source, int index, bool comb,
                   const std::function<void(ZQM_TrackEventBasic&, SourceEngine*)>& fn);
