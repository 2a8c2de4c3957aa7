/*
 * Shows the program's version, licence notes, links and a button for a system report. The
 * constructor lays out the widgets with empty or placeholder texts, and the setters just store
 * values. InitDialog turns those values into visible text the first time the dialog is shown, so
 * the setters and the report opener should be called before that. The opener is shared by the
 * dialogs of the whole process.
 */
#include "framelib/ZQMAboutDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ZorvPaths.h"
#include "framelib/MessagesPane.h"

namespace {

// Returns a reference, so the setter can assign through it. The function object is created on
// first use and does not depend on the start-up order of other statics.
std::function<void(QWidget*)>& ReportOpener() {
  static std::function<void(QWidget*)> opener;
  return opener;
}

QPixmap Banner(int width) {
  QPixmap pm(width, 56);
  QPainter p(&pm);
  QLinearGradient g(0, 0, width, 0);
  g.setColorAt(0, QColor(54, 95, 145));
  g.setColorAt(1, QColor(191, 219, 255));
  // A new pixmap has undefined content, so the gradient has to cover it completely before the text
  // is drawn.
  p.fillRect(pm.rect(), g);
  QFont f = QApplication::font();
  f.setPixelSize(26);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(pm.rect().adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Zorvan"));
  return pm;
}

QLabel* Link(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::RichText);
  // Qt hands a clicked link to the desktop; without this the label would just emit linkActivated.
  l->setOpenExternalLinks(true);
  l->setTextInteractionFlags(Qt::TextBrowserInteraction);
  return l;
}

QString Anchor(const QString& target, const QString& text) {
  // Escaping keeps a quote or ampersand from breaking the markup. The two-argument arg fills both
  // places in one pass, so a percent sequence such as %20 in the target is not taken for a place
  // marker, as it could be with chained calls.
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped());
}

}  // namespace

void CZQMAboutDlg::SetSystemReportOpener(std::function<void(QWidget*)> opener) { ReportOpener() = std::move(opener); }

CZQMAboutDlg::CZQMAboutDlg(QWidget* parent) : QDialog(parent), m_pVersion(std::make_unique<CModuleVersionInfo>()) {
  auto* banner = new QLabel(this);
  banner->setPixmap(Banner(440));
  m_pProduct = new QLabel(QStringLiteral("ZQM Version"), this);
  m_pBuild = new QLabel(QStringLiteral("XXX"), this);
  m_pLegal = new QLabel(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  auto* n1 = new QLabel(QStringLiteral("Video encoder included in this program is based on FFmpeg"), this);
  auto* n2 = new QLabel(QStringLiteral("(https://ffmpeg.org), and FFmpeg is licensed under LGPL."), this);
  auto* n3 = new QLabel(QStringLiteral("For LGPL license, please refer to LICENSE.TXT in the program directory."), this);
  auto* links = new QGroupBox(this);
  auto* lg = new QGridLayout(links);
  m_pWebLink = Link(links);
  m_pSupportLink = Link(links);
  lg->addWidget(new QLabel(QStringLiteral("Visit our web site :"), links), 0, 0);
  lg->addWidget(m_pWebLink, 0, 1);
  lg->addWidget(new QLabel(QStringLiteral("Support e-mail :"), links), 1, 0);
  lg->addWidget(m_pSupportLink, 1, 1);
  m_pAgreementLink = Link(this);
  m_pReport = new QPushButton(QStringLiteral("System Report ..."), this);
  connect(m_pReport, &QPushButton::clicked, this, [this] {
    // Tested again at the click, since calling an empty function object would throw. The dialog
    // passes itself as the widget.
    if (ReportOpener()) ReportOpener()(this);
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* head = new QGridLayout;
  // The icon spans two rows, beside the product and build lines.
  head->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  head->addWidget(m_pProduct, 0, 1);
  head->addWidget(m_pBuild, 1, 1);
  auto* v = new QVBoxLayout(this);
  v->addWidget(banner);
  v->addLayout(head);
  v->addWidget(m_pLegal);
  v->addWidget(n1);
  v->addWidget(n2);
  v->addWidget(n3);
  v->addWidget(links);
  v->addWidget(m_pAgreementLink);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_pReport);
  bottom->addStretch(1);
  bottom->addWidget(buttons);
  v->addLayout(bottom);
}

CZQMAboutDlg::~CZQMAboutDlg() = default;

// Copies the values without touching the labels; after the first show, InitDialog has to be called
// again for them to appear.
void CZQMAboutDlg::SetVersionInfo(const CModuleVersionInfo& info) { *m_pVersion = info; }

// Cuts at the last slash twice, so the folder has to end with a forward slash. "C:/App/Bin/"
// becomes "C:/App/Bin", then "C:/App", and gives "C:/App/Manual/eula.pdf". Without the final slash
// the same folder would give "C:/Manual/eula.pdf".
QString CZQMAboutDlg::AgreementPathOf(const QString& programFolder) {
  QString t = programFolder;
  const int last = int(t.lastIndexOf(QLatin1Char('/')));
  t = last >= 0 ? t.left(last) : QString();
  const int parent = int(t.lastIndexOf(QLatin1Char('/')));
  t = parent >= 0 ? t.left(parent) : QString();
  return t + QStringLiteral("/Manual/eula.pdf");
}

void CZQMAboutDlg::SetAgreementPath(const QString& programFolder) { m_strAgreement = AgreementPathOf(programFolder); }

QString CZQMAboutDlg::ProductLine() const {
  return QStringLiteral("%1 Version %2").arg(m_pVersion->GetString(CModuleVersionInfo::kProductName),
                                             m_pVersion->GetVersionText());
}

QString CZQMAboutDlg::BuildLine() const { return QStringLiteral("Built on %1").arg(m_strBuildText); }

QString CZQMAboutDlg::LegalLine() const { return m_pVersion->GetString(CModuleVersionInfo::kLegalCopyRight); }

QString CZQMAboutDlg::SupportTarget() const { return QStringLiteral("mailto:") + QLatin1String(kSupportMailAddress); }

void CZQMAboutDlg::InitDialog() {
  m_bInitialised = true;
  setWindowTitle(QStringLiteral("About %1").arg(m_pVersion->GetString(CModuleVersionInfo::kProductName)));
  m_pProduct->setText(ProductLine());
  m_pBuild->setText(BuildLine());
  m_pLegal->setText(LegalLine());
  m_pWebLink->setText(Anchor(WebSiteTarget(), QString::fromLatin1(kWebSite)));
  m_pSupportLink->setText(Anchor(SupportTarget(), QString::fromLatin1(kSupportMailAddress)));
  // The path becomes a file URL, which the desktop can open as a link.
  m_pAgreementLink->setText(Anchor(QUrl::fromLocalFile(m_strAgreement).toString(), QStringLiteral("End User License Agreement")));
  // Without an opener the button stays visible but disabled; one set later does not enable it by
  // itself.
  m_pReport->setEnabled(bool(ReportOpener()));
}

void CZQMAboutDlg::showEvent(QShowEvent* e) {
  // Runs before the base class handles the first show. Later shows keep the texts already set.
  if (!m_bInitialised) InitDialog();
  QDialog::showEvent(e);
}
