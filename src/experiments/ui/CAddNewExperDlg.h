// "Add New Experiment": the name, the experiment descriptors and their
// values, the session variables, the comment, what the settings are based
// on and the number of sources for new experiments in file mode. It checks
// the input and leaves the results in its members; it writes no file.
#pragma once

#include <QLineEdit>

#include <QDialog>
#include <QString>
#include <string>

#include "experiments/ZQM_Experiment.h"
#include "framelib/UGCtrl.h"

class CAddNewExperDlg;
class CZQMCommentEdit;
class CZQMExperNameEditCheck;
class QComboBox;
class QLabel;
class QPushButton;

// What the two definition grids share: a row per definition, the name (and
// for descriptors the value) edited in place, a click selecting the row.
class UGDefinitionGrid : public CUGCtrl {
  Q_OBJECT
 public:
  UGDefinitionGrid(CAddNewExperDlg* dlg, bool withValues, QWidget* parent)
      : CUGCtrl(parent), m_pDlg(dlg), m_bValues(withValues) {}
  void OnLClicked(int col, int row, int updn, const QPoint& point, bool processed) override;
  void OnSH_LClicked(int col, int row, int updn, bool processed) override;
  void OnDClicked(int col, int row, const QPoint& point, bool processed) override;
  int OnEditStart(int col, int row, CUGEdit* edit) override;
  int OnEditVerify(int col, int row, CUGEdit* edit, int* key) override;

 protected:
  void AddRow(const ZQM_BasicDescr& d);
  virtual void Select(int row) = 0;
  CAddNewExperDlg* m_pDlg;
  bool m_bValues;
};

class UGExperDescriptGrid : public UGDefinitionGrid {
  Q_OBJECT
 public:
  UGExperDescriptGrid(CAddNewExperDlg* dlg, QWidget* parent) : UGDefinitionGrid(dlg, true, parent) {}
  void OnSetup() override;
  void AddDescriptorRow(const ZQM_BasicDescr& d) { AddRow(d); }
  int OnEditFinish(int col, int row, CUGEdit* edit, const QString& text, bool cancelFlag) override;

 protected:
  void Select(int row) override;
};

class UGTrialDescriptGrid : public UGDefinitionGrid {
  Q_OBJECT
 public:
  UGTrialDescriptGrid(CAddNewExperDlg* dlg, QWidget* parent) : UGDefinitionGrid(dlg, false, parent) {}
  void OnSetup() override;
  void AddVariableRow(const ZQM_BasicDescr& d) { AddRow(d); }
  int OnEditFinish(int col, int row, CUGEdit* edit, const QString& text, bool cancelFlag) override;

 protected:
  void Select(int row) override;
};

class CAddNewExperDlg : public QDialog {
  Q_OBJECT
 public:
  // `recordingFolder` ends with '/'; `sourceSlots` configured sources;
  // `camerasAsSources` disables the number of sources.
  CAddNewExperDlg(const std::string& recordingFolder, int sourceSlots, bool camerasAsSources, int numFilesForNew,
                  QWidget* parent = nullptr);
  ~CAddNewExperDlg() override;

  // Grid call-backs.
  void SelectExperimentDescriptor(int row);
  void SelectSessionVariable(int row);
  void SetExperimentDescriptorName(const QString& name, int row);
  void SetExperimentDescriptorValue(const QString& text, int row);
  void SetSessionVariableName(const QString& name, int row);
  bool IsExperimentDescriptorNameUsed(const QString& name, int row) const;
  bool IsSessionVariableNameUsed(const QString& name, int row) const;

  // Buttons.
  void OnAddTextDescriptor() { AddDescriptor(false); }
  void OnAddNumericDescriptor() { AddDescriptor(true); }
  void OnDeleteDescriptor();
  void OnAddTextVariable() { AddVariable(false); }
  void OnAddNumericVariable() { AddVariable(true); }
  void OnDeleteVariable();
  void OnBaseChanged(int index);
  void OnBrowse();
  void accept() override;

  // Results (valid after OK).
  QString name;
  DescrList descriptors, commentDescriptors, sessionVariables, sessionCommentVariables;
  int baseKind = 0;
  std::string settingsPath, parametersPath, baseFolder, baseName;
  int numFilesForNew = 1;

  CZQMExperNameEditCheck* NameEdit() const { return m_pName; }
  CZQMCommentEdit* CommentEdit() const { return m_pComment; }
  QComboBox* SourcesCombo() const { return m_pSources; }
  QComboBox* BaseCombo() const { return m_pBase; }
  UGExperDescriptGrid* DescriptorGrid() const { return m_pDescrGrid; }
  UGTrialDescriptGrid* VariableGrid() const { return m_pVarGrid; }

 private:
  void AddDescriptor(bool numeric);
  void AddVariable(bool numeric);

  std::string m_recordingFolder;
  CZQMExperNameEditCheck* m_pName = nullptr;
  QComboBox* m_pSources = nullptr;
  QComboBox* m_pBase = nullptr;
  QPushButton* m_pBrowse = nullptr;
  QLabel* m_pBaseLabel = nullptr;
  UGExperDescriptGrid* m_pDescrGrid = nullptr;
  UGTrialDescriptGrid* m_pVarGrid = nullptr;
  QPushButton* m_pDelDescr = nullptr;
  QPushButton* m_pDelVar = nullptr;
  CZQMCommentEdit* m_pComment = nullptr;
  int m_nSelDescr = -1;
  int m_nSelVar = -1;
};

// The key filter the grids of the experiment dialogs share: whether a key
// typed into a cell of `tag` with `length` characters passes. Tags: 0 name
// (40), 1 integer (10 digits), 2 float (6, one point), 3 text (30),
// 4 comment (200); others pass.
bool ExperCellKeyAccepted(int tag, int length, const QString& text, int key);
// The same for a key typed into `edit`: a character typed over selected
// text replaces it, so the rules apply to the text that stays.
bool ExperCellKeyAccepted(int tag, const QLineEdit& edit, int key);
QString TextKeptWhenTyping(const QLineEdit& edit);
bool IsDeletionKey(int key);
