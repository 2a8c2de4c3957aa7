// The grids of the overlay dialogs: every experiment of a folder with its
// overlays (the overlays dialog's and the overlay chooser's), and the
// overlays of the main list's current experiment with their names and
// comments to edit. Rows of experiments and overlays carry wide item ids;
// the rows of UGOverlaysGrid keep their overlay's position, so an overlay
// whose folder is missing shifts nothing. The dialogs are reached through
// OverlayDialogCalls (the dialogs themselves belong to the settings commands).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framelib/UGCtrl.h"

class ZQM_ExperimentList;

struct OverlayDialogCalls {
  std::function<void(int row)> onExperimentOverlayClicked;
  std::function<void(int row)> onOverlayRowSelected;
  std::function<bool(int row, const QString& name)> renameOverlay;
  std::function<void(int row, const QString& text)> setOverlayComment;
};
void SetOverlayDialogCalls(OverlayDialogCalls calls);

// Both grids of experiments and their overlays.
class UGExperOverlaysGridBase : public CUGCtrl {
  Q_OBJECT
 public:
  // `browsing` lists the folder's experiments; `main` is the program's list.
  UGExperOverlaysGridBase(ZQM_ExperimentList& browsing, ZQM_ExperimentList& main, QWidget* parent);
  void OnSetup() override;
  // Rebuilds the rows from the browsing list; `folder` ends with '/'.
  void Fill(const std::string& folder);
  void GotoRow(int row) { GotoCell(0, row); }
  static uint32_t RowId(uint32_t kind, uint32_t experiment, uint32_t overlay);

 protected:
  void WriteOverlayRow(int row, int experiment, int overlay);
  int FindOverlayRow(int experiment, int overlay) const;
  void FrameLastRow();
  virtual bool UnjoinsOverlayRows() const { return false; }
  ZQM_ExperimentList& m_browsing;
  ZQM_ExperimentList& m_main;
};

class UGExperOverlaysGrid : public UGExperOverlaysGridBase {
  Q_OBJECT
 public:
  using UGExperOverlaysGridBase::UGExperOverlaysGridBase;
  void UnjoinAllRows();
  void InsertNewOverlayRow();
  // The rows are matched by experiment name, so the two lists may differ.
  void UpdateOverlayName(int overlay);
  void UpdateOverlayComment(int overlay);
  void FitCommentColumn(int width);
  void OnLClicked(int col, int row, int updn, const QPoint& point, bool processed) override;
  void OnRowChange(int oldRow, int newRow) override;
  int OnEditStart(int, int, CUGEdit*) override { return 0; }

 private:
  int BrowsingIndexOfCurrent() const;
};

class UGOverlaysForSettingsGrid : public UGExperOverlaysGridBase {
  Q_OBJECT
 public:
  using UGExperOverlaysGridBase::UGExperOverlaysGridBase;
  void MarkOverlay(int experiment, int overlay);
  void UnmarkOverlay(int experiment, int overlay);
  void FitCommentColumn(int width);
  int OnEditStart(int, int, CUGEdit*) override { return 0; }

 protected:
  bool UnjoinsOverlayRows() const override { return true; }
};

class UGOverlaysGrid : public CUGCtrl {
  Q_OBJECT
 public:
  UGOverlaysGrid(ZQM_ExperimentList& main, const std::string& recordingFolder, QWidget* parent);
  void OnSetup() override;
  void Fill();
  void AddOverlayRow(int overlay);
  void MarkRow(int row);
  void UnmarkRow(int row);
  void FitCommentColumn(int width);
  void GotoRow(int row) { GotoCell(0, row); }
  // The overlay position a row stands for (-1 none).
  int OverlayOfRow(int row) const;
  int RowOfOverlay(int overlay) const;
  void OnLClicked(int col, int row, int updn, const QPoint& point, bool processed) override;
  void OnRowChange(int oldRow, int newRow) override;
  void OnDClicked(int col, int row, const QPoint& point, bool processed) override;
  int OnEditStart(int col, int row, CUGEdit* edit) override;
  int OnEditVerify(int col, int row, CUGEdit* edit, int* key) override;
  int OnEditFinish(int col, int row, CUGEdit* edit, const QString& text, bool cancelFlag) override;

 private:
  ZQM_ExperimentList& m_main;
  std::string m_folder;
  std::vector<int> m_rowOverlay;
};
