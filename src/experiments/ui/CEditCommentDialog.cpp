/*
 * Lets the user edit one comment and hands the text back through Result. The constructor builds
 * the widgets, Prepare fills them from the list's current experiment or session, and accept copies
 * the editor's text into the result. The mode must therefore be set before Prepare, and Prepare
 * must run before the dialog is shown. After Cancel the result keeps its former value, empty in a
 * new dialog.
 */
#include "experiments/ui/CEditCommentDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMEdits.h"

namespace {
const ZQM_CommentDescr* FirstComment(const DescrList& list) {
  // The type is tested before the cast, so an empty list or a first entry of another type gives
  // null.
  if (list.empty() || list.front()->GetType() != kDescrComment) return nullptr;
  return static_cast<const ZQM_CommentDescr*>(list.front().get());
}
}  // namespace

CEditCommentDialog::CEditCommentDialog(QWidget* parent, ZQM_ExperimentList* list)
    : QDialog(parent), m_list(list ? *list : MainExperimentList()) {
  setWindowTitle(QStringLiteral("View/Edit Comment"));
  auto* v = new QVBoxLayout(this);
  m_pLabel = new QLabel(this);
  v->addWidget(m_pLabel);
  m_pEdit = new CZQMCommentEdit(this);
  v->addWidget(m_pEdit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  v->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
  // At most 200 characters, as the files hold.
  connect(m_pEdit, &QPlainTextEdit::textChanged, this, [this] {
    const QString t = m_pEdit->toPlainText();
    // setPlainText fires textChanged again; that nested call sees exactly 200 characters and
    // stops. The cursor is then put back at the end, since replacing the text moves it to the
    // start.
    if (t.size() > 200) {
      m_pEdit->setPlainText(t.left(200));
      m_pEdit->moveCursor(QTextCursor::End);
    }
  });
}

void CEditCommentDialog::Prepare() {
  const bool session = m_nMode == 1;
  setWindowTitle(session ? QStringLiteral("Session Comment") : QStringLiteral("Experiment Comment"));
  m_pLabel->setText(session ? QStringLiteral("Session Comment (optional)") : QStringLiteral("Experiment Comment (optional)"));
  m_pEdit->SetBackgroundColor(session ? QColor(238, 255, 238) : QColor(255, 255, 240));
  const ZQM_CommentDescr* c = nullptr;
  if (const ZQM_Experiment* e = m_list.GetCurrentExperiment()) {
    if (!session) {
      c = FirstComment(e->commentDescriptors);
    } else {
      const int s = m_list.GetCurrentSessionIndex();
      // With no current session (index -1) the editor opens empty.
      if (s >= 0 && size_t(s) < e->sessions.size()) c = FirstComment(e->sessions[size_t(s)]->commentValues);
    }
  }
  m_pEdit->setPlainText(c ? QString::fromLatin1(c->GetComment()) : QString());
}

void CEditCommentDialog::accept() {
  m_result = m_pEdit->toPlainText();
  QDialog::accept();
}
