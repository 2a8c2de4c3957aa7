// The External Equipment dialog: the user picks the kind of equipment the
// program works with, and in a group of its own how recordings are
// controlled and how the I/O card is used; the main frame applies the
// choices (the second pair at the next start).
#pragma once
#include <QDialog>
#include <QString>
#include <cstdint>

#include "recording/RecordingFileNaming.h"

class QComboBox;
class QGroupBox;

class CEquipmentDlg : public QDialog {
public:
    static constexpr int kResourceId = 172;
    static constexpr int kComboId = 1423;
    static const char* const kZorvanZmu;
    static const char* const kExternalBySarnel;

    explicit CEquipmentDlg(QWidget* parent = nullptr);

    // Set before the dialog is shown: the current equipment name. After OK it
    // holds the chosen entry, or the old name when none was chosen.
    QString m_strChosen;
    // Set before the dialog is shown: the recording control and card mode the
    // next start would use. After OK they hold the ones chosen.
    RecordingControl m_recordingControl = RecordingControl::Linked;
    int32_t m_ioCardMode = 0;

    // Fills the lists and selects the entry equal to the chosen text (none
    // when it is not in the list) and the chosen control and card mode.
    void OnInitDialog();
    QComboBox* Combo() const { return m_combo; }
    int exec() override;
    // Takes the control and card mode shown.
    void accept() override;

private:
    void OnSelChange(int index);
    QComboBox* m_combo = nullptr;
    QGroupBox* m_setup = nullptr;
    QComboBox* m_control = nullptr;
    QComboBox* m_cardMode = nullptr;
};
