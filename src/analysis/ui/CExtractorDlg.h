// The Extractor: a modal dialog that writes what the recording open on the
// first active file source carries, as a CSV of chosen columns, a DVT 2.0
// coordinate file (both on a worker thread, with progress and Stop) and the
// recording's settings as commented text.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/ExtractorFormats.h"
#include "analysis/ExtractorSettingsText.h"
#include "analysis/ExtractorWorker.h"
#include "framelib/ZQMListCtrlEx.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QPushButton;
class SourceEngine;

// One of the two lists; a drag carries which list it came from.
class CExtractList : public ZQMListCtrlEx {
  Q_OBJECT
 public:
  static constexpr const char* kMimeType = "application/x-morvexa-extract-rows";
  CExtractList(const QString& role, QWidget* parent);
  QString Role() const { return role_; }

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
  void startDrag(Qt::DropActions actions) override;
  // The one column is as wide as the list's client area less 15 pixels.
  void resizeEvent(QResizeEvent* e) override;

 private:
  QString role_;
};

class CExtractorDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kProgressMessage = 0x0400 + 13;

  // `engine` is the first active file source's engine (null: none); the
  // application values are those the settings text takes from the program.
  CExtractorDlg(SourceEngine* engine, int sourceIndex, ExtractAppValues app, QWidget* parent = nullptr);
  ~CExtractorDlg() override;

  // Shows the dialog modally, or hands it to the installed hook (tests).
  using ExecHook = std::function<void(CExtractorDlg&)>;
  static ExecHook SetExecHook(ExecHook hook);
  static void Exec(CExtractorDlg& dlg);

  void OnExtractSettings();
  void OnExtractData();
  void OnMakeDvt2();
  void OnStop();
  bool IsRunning() const { return running_; }
  // The worker's end (tests wait for it).
  const ExtractorWorker& Worker() const { return worker_; }

  CExtractList* AvailableList() const { return available_; }
  CExtractList* ExtractList() const { return extract_; }
  QLineEdit* SettingsNameEdit() const { return settingsName_; }
  QLineEdit* DataNameEdit() const { return dataName_; }
  QString DvtName() const { return dvtName_; }
  QProgressBar* Progress() const { return progress_; }
  // The item of a row of either list.
  const ExtractItem* ItemOf(const ZQMListCtrlEx* list, int row) const;

  // Moves the selected rows of `from` onto `to` at `dropRow` (-1: append).
  void DropRows(CExtractList* from, CExtractList* to, int dropRow);
  void DeleteSelectedExtractRows();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void reject() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void SetSourceFile();
  void FillAvailable(const std::vector<ExtractItem>& items);
  int AddRow(CExtractList* list, int at, const ExtractItem& item);
  void RemoveRow(CExtractList* list, int row);
  int FindRowStartingWith(CExtractList* list, const std::string& text) const;
  void UpdateExtractDataButton();
  std::FILE* CreateOutput(const QString& name);
  bool FinishOutput(bool written);
  void StartRun(ExtractorWorker::Mode mode, const QString& name);
  void SetRunning(bool on);
  void OnProgress(intptr_t what, intptr_t counter);
  void SetExtractionFlag(bool on);
  bool CanExtractSettings() const;
  void ShowDone(const QString& text);
  void ReportCannotWrite();

  SourceEngine* engine_;
  int sourceIndex_;
  ExtractAppValues app_;
  bool loaded_ = false;
  bool hasRecord_ = false;
  std::string videoPath_;
  uint32_t total_ = 0;
  std::array<int32_t, 4> version_{};
  ExtractViewInfo viewInfo_;
  ExtractSettingsWriter textWriter_;
  bool running_ = false;
  bool flagSet_ = false;
  ExtractorWorker worker_;
  QString dvtName_;
  // The file the open output replaces once written, and what is written.
  std::string outputPath_;
  std::string outputWritten_;

  std::map<intptr_t, ExtractItem> items_;
  intptr_t nextItem_ = 1;

  QLineEdit* sourcePath_;
  QLineEdit* settingsName_;
  QLineEdit* dataName_;
  QComboBox* precision_;
  CExtractList* available_;
  CExtractList* extract_;
  QPushButton* extractSettings_;
  QPushButton* extractData_;
  QPushButton* makeDvt_;
  QPushButton* stop_;
  QPushButton* close_;
  QLabel* startedLabel_;
  QProgressBar* progress_;
};
