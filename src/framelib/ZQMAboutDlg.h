// The "About" box: product name, version and build date, the legal notice,
// the FFmpeg notice, links to the maker's web site, the support mailbox and
// the licence agreement, and a button that opens the system report.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class CModuleVersionInfo;
class QLabel;
class QPushButton;

class CZQMAboutDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kWebSite = "https://www.zorvan.com";

  explicit CZQMAboutDlg(QWidget* parent = nullptr);
  ~CZQMAboutDlg() override;

  void SetBuildText(const QString& text) { m_strBuildText = text; }
  // The program folder; the agreement is in its parent's "Manual" folder.
  void SetAgreementPath(const QString& programFolder);
  // The version information shown (the running program's by default).
  void SetVersionInfo(const CModuleVersionInfo& info);
  // Opens the system report (the program installs it; none: the button is
  // disabled).
  static void SetSystemReportOpener(std::function<void(QWidget* parent)> opener);

  // Fills the texts (done when the dialog is shown).
  void InitDialog();
  QString ProductLine() const;
  QString BuildLine() const;
  QString LegalLine() const;
  QString WebSiteTarget() const { return QString::fromLatin1(kWebSite); }
  QString SupportTarget() const;
  QString AgreementTarget() const { return m_strAgreement; }

  static QString AgreementPathOf(const QString& programFolder);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QString m_strBuildText;
  QString m_strAgreement;
  std::unique_ptr<CModuleVersionInfo> m_pVersion;
  QLabel* m_pProduct = nullptr;
  QLabel* m_pBuild = nullptr;
  QLabel* m_pLegal = nullptr;
  QLabel* m_pWebLink = nullptr;
  QLabel* m_pSupportLink = nullptr;
  QLabel* m_pAgreementLink = nullptr;
  QPushButton* m_pReport = nullptr;
  bool m_bInitialised = false;
};
