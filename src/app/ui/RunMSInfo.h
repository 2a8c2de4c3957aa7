// The "System Report" dialog: shows a report of this machine, or saves it to
// a text file the user chooses.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QRadioButton;

class CRunMSInfo : public QDialog {
  Q_OBJECT

 public:
  enum { IDD = 46019, IDC_RUN_DISPLAY = 46020, IDC_RUN_SAVE = 46021, IDC_RUN_MAIL = 46022 };

  explicit CRunMSInfo(QWidget* parent = nullptr);

  // The radio button of a choice id (46020..46022), or null.
  QRadioButton* Choice(int id) const;
  // Asks for the file the report is saved to; an empty answer is a cancel.
  // The default is a save dialog for text files.
  using SavePathPrompt = std::function<QString(QWidget* parent)>;
  void SetSavePathPrompt(SavePathPrompt prompt) { prompt_ = std::move(prompt); }

  // Runs the chosen action, then closes as with OK.
  void accept() override;

 private:
  void ShowReport(const QString& text);
  static QString AskForSavePath(QWidget* parent);

  QRadioButton* display_ = nullptr;
  QRadioButton* save_ = nullptr;
  QRadioButton* mail_ = nullptr;
  SavePathPrompt prompt_;
};
