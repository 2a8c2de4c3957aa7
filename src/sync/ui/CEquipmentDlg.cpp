#include "sync/ui/CEquipmentDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

const char* const CEquipmentDlg::kZorvanZmu = "Zorvan ZMU";
const char* const CEquipmentDlg::kExternalBySarnel = "External equipment controlled by Sarnel";

CEquipmentDlg::CEquipmentDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("External Equipment"));
    setObjectName(QString::number(kResourceId));
    auto* label = new QLabel(QStringLiteral("Select System Type"), this);
    label->setObjectName(QStringLiteral("1422"));
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QString::number(kComboId));
    m_combo->setEditable(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_combo, 0, 1);
    grid->addWidget(buttons, 1, 0, 1, 2, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    // 290 x 58 dialog units of the resource, in this font's units.
    const QFontMetrics fm(font());
    resize(290 * fm.averageCharWidth() / 4, 58 * fm.height() / 8);
}

void CEquipmentDlg::OnInitDialog()
{
    m_combo->blockSignals(true);
    m_combo->clear();
    m_combo->addItem(QString::fromLatin1(kZorvanZmu));
    m_combo->addItem(QString::fromLatin1(kExternalBySarnel));
    m_combo->setCurrentIndex(m_combo->findText(m_strChosen, Qt::MatchExactly));
    m_combo->blockSignals(false);
    connect(m_combo, &QComboBox::currentIndexChanged, this, &CEquipmentDlg::OnSelChange, Qt::UniqueConnection);
}

void CEquipmentDlg::OnSelChange(int index)
{
    if (index >= 0)
        m_strChosen = m_combo->itemText(index);
}

int CEquipmentDlg::exec()
{
    OnInitDialog();
    return QDialog::exec();
}
