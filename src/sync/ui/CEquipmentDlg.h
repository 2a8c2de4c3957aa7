// The External Equipment dialog: the user picks the kind of equipment the
// program works with; the main frame applies the choice.
#pragma once
#include <QDialog>
#include <QString>

class QComboBox;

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

    // Fills the list and selects the entry equal to the chosen text (none
    // when it is not in the list).
    void OnInitDialog();
    QComboBox* Combo() const { return m_combo; }
    int exec() override;

private:
    void OnSelChange(int index);
    QComboBox* m_combo = nullptr;
};
