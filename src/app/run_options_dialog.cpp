#include "app/run_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>

#include "run/methods.h"

namespace orbivex {

QString field_tooltip(const SettingField& f)
{
    QString tip = QString::fromUtf8(f.meaning);
    tip[0] = tip[0].toUpper();
    if (f.unit[0] != '\0') tip += QString(", in ") + QString::fromUtf8(f.unit);
    tip += QString(". Accepted: ") + QString::fromUtf8(range_doc(f.range)) + ".";
    return tip;
}

namespace {

// The tallest the form's area asks to be: with the buttons, the frame and a panel the
// dialog then fits a screen 768 pixels high.
constexpr int kFormAreaMaxHeight = 560;

// A scroll area as wide as its form (no sideways scrolling) and as tall as the form or
// kFormAreaMaxHeight, whichever is less.
class FormScrollArea : public QScrollArea {
public:
    explicit FormScrollArea(QWidget* parent) : QScrollArea(parent)
    {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    QSize sizeHint() const override
    {
        if (widget() == nullptr) return QScrollArea::sizeHint();
        const QSize form = widget()->sizeHint();
        const int bar = verticalScrollBar()->sizeHint().width();
        return {form.width() + bar + 2 * frameWidth(),
                std::min(form.height(), kFormAreaMaxHeight) + 2 * frameWidth()};
    }
    QSize minimumSizeHint() const override { return {sizeHint().width(), 120}; }
};

// The choices and flags with a control of their own: on the main window (gr, output,
// chart) or in a box of this dialog.
bool has_own_control(std::string_view name)
{
    for (const std::string_view own :
         {"gr", "output", "chart", "table", "constants", "method", "stop_roche", "mode", "tide_model"})
        if (name == own) return true;
    return false;
}

// Sets a choice to its k-th name.
void choose(SettingsInput& in, std::string_view name, int k)
{
    const SettingField& f = *schema_entry(name);
    in.text(f) = f.choices[k];
}

}  // namespace

RunOptionsDialog::RunOptionsDialog(const SettingsInput& options, QWidget* parent)
    : QDialog(parent), options_(options)
{
    setObjectName("RunOptions");
    setWindowTitle("Run options");
    // The groups scroll inside the dialog and the buttons stay below them: with all its
    // fields the form is taller than a 768-pixel screen.
    auto* outer = new QVBoxLayout(this);
    auto* form_area = new FormScrollArea(this);
    form_area->setObjectName("OptionsScroll");
    auto* content = new QWidget(form_area);
    auto* layout = new QVBoxLayout(content);

    auto* stops = new QGroupBox("Stop conditions", content);
    auto* stops_layout = new QVBoxLayout(stops);
    auto* intro = new QLabel(
        "A run also ends when one of these is met (empty or 0: off). A radius left empty "
        "is a point mass. An inner or outer orbit that becomes unbound always ends the run.",
        stops);
    intro->setWordWrap(true);
    stops_layout->addWidget(intro);
    auto* form = new QFormLayout;

    auto* tides = new QGroupBox(kTidesGroup, content);
    tides->setObjectName("TidesGroup");
    auto* tides_layout = new QVBoxLayout(tides);
    auto* tides_intro = new QLabel(
        "Equilibrium tides with constant time lag and rotational bulges of M1 and M2, with "
        "their spins (docs/tides.md). A body with a Love number needs its radius (above) "
        "and a moment of inertia; give a time lag or a quality factor, not both. A spin "
        "period left empty is pseudo-synchronous.",
        tides);
    tides_intro->setWordWrap(true);
    tides_layout->addWidget(tides_intro);
    auto* tides_form = new QFormLayout;

    const auto& fields = option_fields();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const SettingField& f = fields[k];
        const bool tide = is_tide_setting(f);
        auto* e = new QLineEdit(QString::fromStdString(options.text(f)), tide ? tides : stops);
        e->setObjectName(QString::fromUtf8(f.name));
        // An empty field reads as the default: off, but warn_error's own.
        const bool own_default = !tide && said_only_when_changed(f);
        e->setPlaceholderText(std::string_view(f.name).substr(0, 4) == "spin" ? "pseudo-synchronous"
                              : own_default                                   ? f.default_text
                              : tide && f.range == SettingRange::Any          ? "0"
                                                                              : "off");
        e->setToolTip(field_tooltip(f));
        edits_[k] = e;
        (tide ? tides_form : form)->addRow(QString::fromUtf8(f.window_caption), e);
    }
    stops_layout->addLayout(form);
    layout->addWidget(stops);

    tides_layout->addLayout(tides_form);
    roche_ = new QCheckBox("Stop when the inner pericentre falls inside a Roche limit, 2.7 R (M12/M)^(1/3)",
                           tides);
    roche_->setObjectName("RocheBox");
    roche_->setToolTip(field_tooltip(*schema_entry("stop_roche")));
    roche_->setChecked(options.flag("stop_roche"));
    tides_layout->addWidget(roche_);
    tide_model_ = new QComboBox(tides);
    tide_model_->setObjectName("TideModelBox");
    tide_model_->addItem("lag: a quality factor's lag fixed at the initial mean motion");
    tide_model_->addItem("Q: the lag follows the current mean motion (constant Q)");
    tide_model_->setToolTip(field_tooltip(*schema_entry("tide_model")));
    tide_model_->setCurrentIndex(options.choice(*schema_entry("tide_model")));
    tides_layout->addWidget(tide_model_);
    layout->addWidget(tides);

    auto* engine = new QGroupBox("Engine", content);
    auto* engine_layout = new QVBoxLayout(engine);
    mode_ = new QComboBox(engine);
    mode_->setObjectName("ModeBox");
    mode_->addItem("direct: every orbit integrated");
    mode_->addItem("secular: the orbit-averaged equations (docs/secular.md)");
    mode_->setToolTip(field_tooltip(*schema_entry("mode")));
    mode_->setCurrentIndex(options.choice(*schema_entry("mode")));
    engine_layout->addWidget(mode_);
    auto* engine_help = new QLabel(
        "The orbit-averaged mode runs Gyr in seconds where double averaging holds; it keeps Steps "
        "per period and Output after every... at their defaults (1000, 1), integrates with an "
        "adaptive step (Secular tolerance) and charts a, e and the inclinations, no orbits and no "
        "radial velocities; its files come from orbivex-cli --mode secular.",
        engine);
    engine_help->setWordWrap(true);
    engine_layout->addWidget(engine_help);
    layout->addWidget(engine);

    auto* output = new QGroupBox("Output", content);
    auto* output_layout = new QVBoxLayout(output);
    table_ = new QCheckBox("Also write the table <stamp>_table.csv (named columns with units)", output);
    table_->setObjectName("TableBox");
    table_->setChecked(options.choice(*schema_entry("table")) != 0);
    output_layout->addWidget(table_);
    layout->addWidget(output);

    auto* constants = new QGroupBox("Constants", content);
    auto* constants_layout = new QVBoxLayout(constants);
    convention_ = new QRadioButton(
        "The files' convention: c = 10000 internal units, 29.9792458 km/s per unit", constants);
    physical_ = new QRadioButton("Physical: c = 299792.458 km/s, 29.78469 km/s per unit", constants);
    convention_->setObjectName("ConventionButton");
    physical_->setObjectName("PhysicalButton");
    (options.choice(*schema_entry("constants")) != 0 ? physical_ : convention_)->setChecked(true);
    constants_layout->addWidget(convention_);
    constants_layout->addWidget(physical_);
    layout->addWidget(constants);

    auto* integration = new QGroupBox("Integration method", content);
    auto* integration_layout = new QVBoxLayout(integration);
    method_ = new QComboBox(integration);
    method_->setObjectName("MethodBox");
    for (const MethodInfo& m : methods()) {
        method_->addItem(QString::fromUtf8(m.name));
        method_->setItemData(method_->count() - 1, QString::fromUtf8(m.help), Qt::ToolTipRole);
    }
    // The list holds the methods in the order of the choice's names.
    method_->setCurrentIndex(options.choice(*schema_entry("method")));
    auto* method_help = new QLabel(integration);
    method_help->setWordWrap(true);
    const auto show_help = [method_help](int index) {
        method_help->setText(QString::fromUtf8(methods()[static_cast<std::size_t>(index)].help));
    };
    show_help(method_->currentIndex());
    connect(method_, &QComboBox::currentIndexChanged, this, show_help);
    integration_layout->addWidget(method_);
    integration_layout->addWidget(method_help);
    layout->addWidget(integration);

    // Any other choice or flag: a list or a check box, in a box of its group.
    std::vector<std::pair<std::string_view, QVBoxLayout*>> more_boxes;
    for (const SettingField& f : choice_fields()) {
        if (has_own_control(f.name)) continue;
        QVBoxLayout* box = nullptr;
        for (const auto& [group, l] : more_boxes)
            if (group == f.group) box = l;
        if (box == nullptr) {
            auto* g = new QGroupBox(QString::fromUtf8(f.group), content);
            box = new QVBoxLayout(g);
            layout->addWidget(g);
            more_boxes.emplace_back(f.group, box);
        }
        QWidget* w = nullptr;
        if (f.kind == SettingKind::Flag) {
            auto* c = new QCheckBox(QString::fromUtf8(f.label), box->parentWidget());
            c->setChecked(options.choice(f) != 0);
            w = c;
        } else {
            auto* c = new QComboBox(box->parentWidget());
            for (int k = 0; f.choices[k] != nullptr; ++k) c->addItem(QString::fromUtf8(f.choices[k]));
            c->setCurrentIndex(options.choice(f));
            w = c;
        }
        w->setObjectName(QString::fromUtf8(f.name));
        w->setToolTip(field_tooltip(f));
        box->addWidget(w);
        more_.emplace_back(&f, w);
    }

    layout->addStretch(1);
    form_area->setWidget(content);
    outer->addWidget(form_area, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("OptionsButtons");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
}

SettingsInput RunOptionsDialog::options() const
{
    SettingsInput o = options_;
    const auto& fields = option_fields();
    for (std::size_t k = 0; k < edits_.size(); ++k) o.text(fields[k]) = edits_[k]->text().toStdString();
    choose(o, "table", table_->isChecked() ? 1 : 0);
    choose(o, "constants", physical_->isChecked() ? 1 : 0);
    choose(o, "mode", mode_->currentIndex());
    choose(o, "tide_model", tide_model_->currentIndex());
    choose(o, "method", method_->currentIndex());
    choose(o, "stop_roche", roche_->isChecked() ? 1 : 0);
    for (const auto& [f, w] : more_) {
        const auto* box = qobject_cast<const QCheckBox*>(w);
        choose(
            o, f->name,
            box != nullptr ? (box->isChecked() ? 1 : 0) : qobject_cast<const QComboBox*>(w)->currentIndex());
    }
    return o;
}

QLineEdit* RunOptionsDialog::field(const char* name) const
{
    const auto& fields = option_fields();
    for (std::size_t k = 0; k < fields.size(); ++k)
        if (std::string_view(fields[k].name) == name) return edits_[k];
    return nullptr;
}

}  // namespace orbivex
