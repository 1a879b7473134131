#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "run/settings_reader.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace orbivex {

// A setting's tooltip: meaning, unit and accepted range, from the settings table.
QString field_tooltip(const SettingField& f);

// The options of a run beyond the main window's: the bodies' radii and the conditions
// that end a run early (texts, one field per stop option, empty or 0 meaning off), the
// tides and spins of M1 and M2 (group "Tides and spins", with the Roche limit), the
// self-describing table, the constants and the integration method. Reached from the main window's
// "Run options..." button. A choice or flag without a control of its own here or on the
// main window gets a check box or a list in a box of its group.
class RunOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit RunOptionsDialog(const SettingsInput& options, QWidget* parent = nullptr);

    // The settings given, with the dialog's texts and choices in place of theirs.
    SettingsInput options() const;
    // The field of a stop option, by its short name ("radius1", "stop_ecc_in", ...).
    QLineEdit* field(const char* name) const;
    QCheckBox* table_box() const { return table_; }
    QRadioButton* physical_button() const { return physical_; }
    QComboBox* method_box() const { return method_; }
    QCheckBox* roche_box() const { return roche_; }
    QComboBox* mode_box() const { return mode_; }
    QComboBox* tide_model_box() const { return tide_model_; }

private:
    std::array<QLineEdit*, kOptionCount> edits_{};
    QCheckBox* table_ = nullptr;
    QRadioButton* convention_ = nullptr;
    QRadioButton* physical_ = nullptr;
    QComboBox* method_ = nullptr;
    QCheckBox* roche_ = nullptr;
    QComboBox* mode_ = nullptr;
    QComboBox* tide_model_ = nullptr;
    SettingsInput options_;
    // The choices and flags shown by the generic controls: a check box or a list.
    std::vector<std::pair<const SettingField*, QWidget*>> more_;
};

}  // namespace orbivex
