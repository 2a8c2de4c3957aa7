/*
 * Lets the user pick an equipment name, a recording control and a card mode. The caller sets the
 * public members first; exec then fills the lists from them and runs the dialog. The equipment
 * name follows the selection at once, whereas the control and card mode are taken over only in
 * accept. Nothing is stored here, so the caller has to act on the members afterwards.
 */
#include "sync/ui/CEquipmentDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "sync/SyncSetup.h"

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

    m_setup = new QGroupBox(QStringLiteral("Recording Control"), this);
    m_setup->setObjectName(QStringLiteral("RecordingSetup"));
    m_control = new QComboBox(m_setup);
    m_control->setObjectName(QStringLiteral("RecordingControl"));
    m_cardMode = new QComboBox(m_setup);
    m_cardMode->setObjectName(QStringLiteral("IoCardMode"));
    auto* note = new QLabel(QStringLiteral("A change takes effect the next time Morvexa starts."), m_setup);
    note->setObjectName(QStringLiteral("NextStartNote"));
    note->setWordWrap(true);
    auto* form = new QFormLayout(m_setup);
    form->addRow(QStringLiteral("Recordings"), m_control);
    form->addRow(QStringLiteral("I/O card mode"), m_cardMode);
    form->addRow(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CEquipmentDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_combo, 0, 1);
    grid->addWidget(m_setup, 1, 0, 1, 2);
    grid->addWidget(buttons, 2, 0, 1, 2, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    // 290 dialog units wide as the resource, in this font's units; the
    // group adds its own height.
    const QFontMetrics fm(font());
    // A horizontal dialog unit is a quarter of the average character width: at 8 pixels a
    // character the width is 290 * 8 / 4 = 580.
    resize(290 * fm.averageCharWidth() / 4, sizeHint().height());
}

void CEquipmentDlg::OnInitDialog()
{
    // Filling an empty combo box makes its first item current. On a second exec the slot is
    // already connected, and without the block it would overwrite m_strChosen before findText
    // looks it up.
    m_combo->blockSignals(true);
    m_combo->clear();
    m_combo->addItem(QString::fromLatin1(kZorvanZmu));
    m_combo->addItem(QString::fromLatin1(kExternalBySarnel));
    m_combo->setCurrentIndex(m_combo->findText(m_strChosen, Qt::MatchExactly));
    m_combo->blockSignals(false);
    // exec runs this each time; the unique connection keeps the slot from being called once more
    // per showing.
    connect(m_combo, &QComboBox::currentIndexChanged, this, &CEquipmentDlg::OnSelChange, Qt::UniqueConnection);

    m_control->clear();
    for (RecordingControl c : {RecordingControl::Linked, RecordingControl::Standalone})
        m_control->addItem(RecordingControlName(c), int(c));
    // The tool tips go by row, so rows 0 and 1 must match the order of the loop above.
    m_control->setItemData(0, QStringLiteral("Linked: numbered recordings in the recording folder, with the I/O card"),
                           Qt::ToolTipRole);
    m_control->setItemData(1, QStringLiteral("Standalone: every recording is a set of new sessions of the current experiment"),
                           Qt::ToolTipRole);
    m_control->setCurrentIndex(m_control->findData(int(m_recordingControl)));
    m_cardMode->clear();
    for (int32_t mode = 0; mode <= 3; ++mode)
        m_cardMode->addItem(QStringLiteral("%1 - %2").arg(mode).arg(IoCardModeDescription(mode)), mode);
    // A mode outside 0..3 is not found and leaves the box without a selection; accept then keeps
    // the old value.
    m_cardMode->setCurrentIndex(m_cardMode->findData(m_ioCardMode));
}

void CEquipmentDlg::OnSelChange(int index)
{
    // This takes effect before OK is pressed, so after Cancel the member may already hold another
    // entry; the result of exec tells the two apart.
    if (index >= 0)
        m_strChosen = m_combo->itemText(index);
}

void CEquipmentDlg::accept()
{
    if (m_control->currentIndex() >= 0)
        m_recordingControl = RecordingControl(m_control->currentData().toInt());
    if (m_cardMode->currentIndex() >= 0)
        m_ioCardMode = m_cardMode->currentData().toInt();
    QDialog::accept();
}

int CEquipmentDlg::exec()
{
    OnInitDialog();
    return QDialog::exec();
}
