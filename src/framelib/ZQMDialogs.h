// The "File Name Options" dialog, which confirms the name of the next
// recording file (completing its extension and asking before an existing
// file is overwritten), and the folder picker.
#pragma once

#include "recording/RecordingFileNaming.h"
#include <QDialog>
#include <QString>
#include <QValidator>

class QFileDialog;
class QLineEdit;

// A file name typed for a folder: no separators (the extension is always
// added to "." or "..", so they never stay a folder name).
class CZQMFileNameValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& text, int& pos) const override;
};

class CFileNameDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CFileNameDialog(QWidget* parent = nullptr);

  // The folder ends with a separator; the name is appended to it directly.
  void SetFolder(const QString& folder) { m_strFolder = folder; }
  void SetFileName(const QString& name);
  QString GetFileName() const { return m_strFileName; }
  void SetVideoMode(bool video) { m_bVideoMode = video; }
  bool IsAccepted() const { return m_bAccepted; }
  // The user agreed to overwrite the existing file(s) of the accepted name.
  bool IsOverwriteConfirmed() const { return m_bOverwrite; }
  QLineEdit* NameEdit() const { return m_pEdit; }
  // The OK button: completes the extension, asks before overwriting, closes
  // with OK in every case.
  void accept() override;

 private:
  QString m_strFolder;
  QString m_strFileName;
  bool m_bAccepted = false;
  bool m_bOverwrite = false;
  bool m_bVideoMode = false;
  QLineEdit* m_pEdit = nullptr;
};

// The recording naming's file-name dialog, shown modally over `parent`.
FileNameDialogHook MakeRecordingFileNameDialog(QWidget* parent);

class CFolderDialog : public QObject {
  Q_OBJECT
 public:
  static constexpr unsigned BIF_RETURNONLYFSDIRS = 0x1;
  static constexpr unsigned BIF_STATUSTEXT = 0x4;
  static constexpr unsigned BIF_EDITBOX = 0x10;
  static constexpr unsigned BIF_NEWDIALOGSTYLE = 0x40;

  CFolderDialog(const QString& title, const QString& initialFolder = QString(), QWidget* parent = nullptr,
                unsigned flags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE);
  ~CFolderDialog() override;
  // 1 OK, 2 Cancel, -1 when the choice is not a file-system folder.
  int DoModal();
  QString GetFolderPath() const { return m_strSelected; }
  QFileDialog* Picker() const { return m_pPicker; }

 protected:
  virtual void OnBrowseInit();
  virtual void OnBrowseSelChange(const QString& path);
  virtual int OnBrowseValidateFailed(const QString& text);

 private:
  QString m_strTitle;
  QString m_strInitial;
  QString m_strSelected;
  QString m_strStatus;
  unsigned m_nFlags;
  QFileDialog* m_pPicker = nullptr;
};
