#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "run/settings_fields.h"

class QLineEdit;

namespace orbivex {

// The bodies' radii and the conditions that end a run early, as texts: one field per
// stop option, empty (or 0) meaning off. Reached from the main window's
// "Stop conditions..." button.
class StopConditionsDialog : public QDialog {
    Q_OBJECT
public:
    using Texts = std::array<std::string, kOptionCount>;

    StopConditionsDialog(const Texts& texts, QWidget* parent = nullptr);

    Texts texts() const;
    // The field of an option, by its short name ("radius1", "stop_ecc_in", ...).
    QLineEdit* field(const char* name) const;

private:
    std::array<QLineEdit*, kOptionCount> edits_{};
};

}  // namespace orbivex
