#include "app/stop_conditions_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <string_view>

namespace orbivex {

StopConditionsDialog::StopConditionsDialog(const Texts& texts, QWidget* parent) : QDialog(parent)
{
    setObjectName("StopConditions");
    setWindowTitle("Stop conditions");
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        "A run also ends when one of these is met (empty or 0: off). A radius left empty "
        "is a point mass. An inner or outer orbit that becomes unbound always ends the run.",
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    const auto& options = option_fields();
    for (std::size_t k = 0; k < options.size(); ++k) {
        const SettingField& f = options[k];
        auto* e = new QLineEdit(QString::fromStdString(texts[k]), this);
        e->setObjectName(QString::fromUtf8(f.name));
        e->setPlaceholderText("off");
        e->setToolTip(QString::fromUtf8(f.meaning) + (f.unit[0] ? QString(", ") + f.unit : QString()) + "; " +
                      QString::fromUtf8(range_doc(f.range)));
        edits_[k] = e;
        form->addRow(QString::fromUtf8(f.window_caption), e);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

StopConditionsDialog::Texts StopConditionsDialog::texts() const
{
    Texts t;
    for (std::size_t k = 0; k < edits_.size(); ++k) t[k] = edits_[k]->text().toStdString();
    return t;
}

QLineEdit* StopConditionsDialog::field(const char* name) const
{
    const auto& options = option_fields();
    for (std::size_t k = 0; k < options.size(); ++k)
        if (std::string_view(options[k].name) == name) return edits_[k];
    return nullptr;
}

}  // namespace orbivex
