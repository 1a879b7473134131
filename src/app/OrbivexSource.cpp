#include "app/OrbivexSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string_view>

#include "app/run_options_dialog.h"
#include "output/example_settings.h"
#include "output/run_resume.h"
#include "output/safe_file.h"
#include "output/settings_file.h"
#include "run/invariable_plane.h"
#include "run/secular_run.h"
#include "run/simulation.h"
#include "run/stability.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include "output/run_files.h"

namespace orbivex {

namespace {

constexpr const char* kCaption = "Orbivex (Algorithm by Ilvar Brennard, implementation by Qualtis)";
constexpr const char* kMessageCaption = "Orbivex";

// The radio buttons of "Draw live chart" from top to bottom, by number (RadioButtonN).
struct ChartChoice {
    int number;
    const char* caption;
};

constexpr ChartChoice kChartChoices[] = {
    {1, "Semiaxes"},
    {2, "Eccentricity"},
    {3, "Inclinations"},
    {9, "Spin periods (tides)"},
    {10, "Obliquities (tides)"},
    {6, "Radial v1 (z-direction)"},
    {7, "Radial v1, v3 (z-direction)"},
    {5, "Orbits 1, 2 in x-y plane"},
    {8, "Orbits 1, 2, 3 in x-y plane"},
    {4, "None"},
};

// RadioButtonN selects the chart mode numbered N - 1.
ChartMode mode_of_radio(std::size_t index)
{
    return static_cast<ChartMode>(index);
}

// Parts of the toolkit (text and painting) return with the upper halves of the AVX
// registers in use. Until those are cleared every SSE instruction of the integration
// carries a false dependency on them, which slowed a run with an output point at every
// step by 40 per cent. So the windows clear them before handing back to the run.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void clear_upper_vector_state_avx()
{
    _mm256_zeroupper();
}
void clear_upper_vector_state()
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) clear_upper_vector_state_avx();
}
#else
void clear_upper_vector_state() {}
#endif

}  // namespace

QString window_field_name(const SettingField& f)
{
    QString caption = QString::fromUtf8(f.window_caption).replace('\n', ' ').simplified();
    const QString group = QString::fromUtf8(f.group);
    if (f.edit == 0) return "Run options, " + caption;
    if (group.startsWith("Inner orbit")) return "Inner orbit, " + caption;
    if (group.startsWith("Outer orbit")) return "Outer orbit, " + caption;
    if (group == "Masses") return "Masses, " + caption;
    return caption;
}

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setObjectName("Form1");
    setWindowTitle(kCaption);
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans"});
    font.setPixelSize(13);  // fixed pixels: not scaled with the system font size
    setFont(font);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    build_controls();
    resize(901, 530);
}

TForm1::~TForm1() = default;

void TForm1::set_chart_owners(TForm2* graph_owner, TForm3* orbit_owner)
{
    graph_owner_ = graph_owner;
    orbit_owner_ = orbit_owner;
}

void TForm1::build_controls()
{
    const auto caption = [this](const char* text, int x, int y, int w = 160) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, 16);
        return l;
    };
    const auto edit = [this](const char* name, int x, int y, int w) {
        const SettingField& f = *setting_by_name(name);
        auto* e = new QLineEdit(f.default_text, this);
        e->setObjectName(QStringLiteral("Edit%1").arg(f.edit));
        e->setGeometry(x, y, w, 21);
        e->setToolTip(field_tooltip(f));
        Edit[static_cast<std::size_t>(f.edit - 1)] = e;
        return e;
    };
    // A setting's caption, one or two lines, from (x, y) down.
    const auto captions = [&](const char* name, int x, int y, int w, int line_step) {
        const QStringList lines = QString::fromUtf8(setting_by_name(name)->window_caption).split('\n');
        for (int k = 0; k < lines.size(); ++k)
            caption(lines[k].toUtf8().constData(), x, y + k * line_step, w);
    };

    // Run controls, top row.
    captions("NS", 16, 14, 160, 14);
    edit("NS", 16, 48, 121);
    captions("Ist", 168, 14, 160, 14);
    edit("Ist", 168, 48, 121);
    captions("Tmax", 328, 14, 200, 14);
    edit("Tmax", 328, 48, 121);
    captions("a1", 576, 12, 108, 14);
    edit("a1", 688, 16, 121)->setFocusPolicy(Qt::ClickFocus);
    captions("a2", 576, 52, 108, 14);
    edit("a2", 688, 56, 121)->setFocusPolicy(Qt::ClickFocus);
    caption("(See Brennard 1997 CemDA 67:145-165)", 576, 88, 300);

    // Masses.
    caption("MASSES", 16, 92, 100);
    const char* masses[] = {"M1", "M2", "M3"};
    for (std::size_t k = 0; k < 3; ++k) {
        const int y = 116 + 28 * static_cast<int>(k);
        captions(masses[k], 16, y + 2, 26, 0);
        edit(masses[k], 44, y, 80);
    }

    // Orbits: one row per element, the inner orbit on the left.
    caption("INNER ORBIT ", 140, 92);
    caption("OUTER ORBIT ", 410, 92);
    const char* rows[][2] = {{"ax1", "ax2"},   {"ecc1", "ecc2"},   {"inc1", "inc2"},
                             {"Ome1", "Ome2"}, {"peri1", "peri2"}, {"anom1", "anom2"}};
    int y = 116;
    for (const auto& row : rows) {
        captions(row[0], 140, y + 2, 168, 0);
        edit(row[0], 310, y, 80);
        captions(row[1], 410, y + 2, 136, 0);
        edit(row[1], 548, y, 80);
        y += 28;
    }

    // Options and chart choice.
    CheckBox1 = new QCheckBox("Genetal Relativity ON", this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(660, 114, 225, 20);
    CheckBox2 = new QCheckBox("Write output data", this);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox2->setGeometry(660, 138, 225, 20);
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) { rows_wanted_ = on; });
    GroupBox1 = new QGroupBox("Draw live chart", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(660, 166, 225, 216);
    int ry = 22;
    for (const auto& choice : kChartChoices) {
        auto* r = new QRadioButton(choice.caption, GroupBox1);
        r->setObjectName(QStringLiteral("RadioButton%1").arg(choice.number));
        r->setGeometry(12, ry, 205, 19);
        RadioButton[static_cast<std::size_t>(choice.number - 1)] = r;
        ry += 19;  // ten choices in the group's height
    }
    RadioButton[5]->setChecked(true);  // "Radial v1 (z-direction)"
    // The run asks for the chart mode and "Write output data" at every output point;
    // they are kept up to date here so that answering costs nothing.
    for (std::size_t k = 0; k < RadioButton.size(); ++k)
        connect(RadioButton[k], &QRadioButton::toggled, this, [this, k](bool on) {
            if (on) chart_mode_ = mode_of_radio(k);
        });

    // Progress and commands.
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(16, 394, 633, 20);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    QFont mono;
    mono.setFamilies({"Lucida Console", "DejaVu Sans Mono", "Liberation Mono"});
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFixedPitch(true);
    mono.setPixelSize(13);
    const auto status = [&](const char* name, const char* text, int x, int yy, int w) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setFont(mono);
        l->setGeometry(x, yy, w, 17);
        return l;
    };
    LEcc1Max = status("LEcc1Max", "Inner eccentricity", 16, 444, 360);
    LEcc2Max = status("LEcc2Max", "Outer eccentricity", 16, 464, 360);
    TimeLabel = status("TimeLabel", "Time processed", 16, 424, 360);
    LEnergyError = status("LEnergyError", "Relative energy error", 384, 444, 265);
    LAngMomError = status("LAngMomError", "Rel. ang. momentum error", 384, 424, 290);
    LMutualInc = status("LMutualInc", "Mutual inclination", 16, 484, 360);
    LMutualInc->setToolTip("Angle between the inner and the outer orbit at the latest output point");
    LFiles = new QLabel(this);
    LFiles->setObjectName("LFiles");
    LFiles->setGeometry(16, 502, 869, 28);
    LFiles->setWordWrap(true);
    LFiles->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Button1 = new QPushButton("Start calculation", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(680, 392, 120, 28);
    Button2 = new QPushButton("STOP", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(808, 392, 77, 28);
    Button2->setFocusPolicy(Qt::ClickFocus);
    ChartsButton = new QPushButton("Chart windows", this);
    ChartsButton->setObjectName("ChartsButton");
    ChartsButton->setGeometry(680, 426, 205, 28);
    FileButton = new QPushButton("File", this);
    FileButton->setObjectName("FileButton");
    FileButton->setGeometry(818, 14, 67, 26);
    FileButton->setFocusPolicy(Qt::ClickFocus);
    auto* file_menu = new QMenu(FileButton);
    file_menu->addAction("Open settings...", this, &TForm1::open_settings_dialog);
    file_menu->addAction("Save settings...", this, &TForm1::save_settings_dialog);
    QMenu* examples = file_menu->addMenu("Examples");
    examples->setObjectName("ExamplesMenu");
    for (const ExampleSettings& e : example_settings()) {
        const std::string_view name = e.name;
        QAction* a =
            examples->addAction(QString::fromUtf8(e.title), this, [this, name] { load_example(name); });
        a->setObjectName(QString("Example_") + e.name);
    }
    file_menu->addSeparator();
    file_menu->addAction("Resume run...", this, &TForm1::resume_run_dialog);
    file_menu->addSeparator();
    file_menu->addAction("Restore defaults", this, &TForm1::restore_defaults);
    FileButton->setMenu(file_menu);
    charts_menu_ = new QMenu(ChartsButton);
    ChartsButton->setMenu(charts_menu_);
    connect(charts_menu_, &QMenu::aboutToShow, this, &TForm1::fill_charts_menu);

    StopsButton = new QPushButton("Run options...", this);
    StopsButton->setObjectName("StopsButton");
    StopsButton->setGeometry(680, 458, 205, 28);
    connect(StopsButton, &QPushButton::clicked, this, &TForm1::edit_run_options);
    LStability = new QLabel(this);
    LStability->setObjectName("LStability");
    LStability->setGeometry(384, 464, 290, 17);
    QPalette warn = LStability->palette();
    warn.setColor(QPalette::WindowText, Qt::darkRed);
    LStability->setPalette(warn);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

    // Tab goes through the run controls, the masses, the inner and the outer orbit, the
    // options and Start; the two weights and STOP are reached with the mouse only.
    QWidget* previous = nullptr;
    const auto chain = [&previous](QWidget* w) {
        if (previous) setTabOrder(previous, w);
        previous = w;
    };
    for (const SettingField* f : settings_by_group())
        if (std::string_view(f->name) != "a1" && std::string_view(f->name) != "a2")
            chain(Edit[static_cast<std::size_t>(f->edit - 1)]);
    chain(CheckBox1);
    chain(CheckBox2);
    for (const auto& choice : kChartChoices) chain(RadioButton[static_cast<std::size_t>(choice.number - 1)]);
    chain(Button1);
    chain(ChartsButton);
    chain(StopsButton);
}

void TForm1::edit_run_options()
{
    RunOptionsDialog dialog(run_options, this);
    if (dialog.exec() != QDialog::Accepted) return;
    run_options = dialog.options();
    show_orientation();
}

void TForm1::show_orientation()
{
    // With a mutual inclination (Run options) the orbits are placed about the invariable
    // plane: the inclination and outer node fields show where, and are not typed in.
    const bool placed = run_options.text("imut").find_first_not_of(" \t") != std::string::npos;
    for (const char* name : {"inc1", "inc2", "Ome2"}) {
        QLineEdit* e = field(name);
        e->setReadOnly(placed);
        e->setToolTip(placed ? "Set by the mutual inclination (Run options...)" : QString());
    }
    if (!placed) return;
    RunSettings s;
    try {
        read_settings(settings_input(), s);
    } catch (const SettingsError&) {
        return;  // said when the run starts
    }
    // Shown to a micro-degree (the run takes the placement itself, not these texts).
    const Orientation o = initial_orientation(s);
    const auto show = [this](const char* name, double deg) {
        field(name)->setText(QString::number(deg, 'f', 6));
        field(name)->setCursorPosition(0);
    };
    show("inc1", o.inc1);
    show("inc2", o.inc2);
    show("Ome2", o.Ome2);
}

QLineEdit* TForm1::field(const char* name) const
{
    return Edit[static_cast<std::size_t>(setting_by_name(name)->edit - 1)];
}

bool TForm1::focusNextPrevChild(bool next)
{
    // Tab enters "Draw live chart" at the selected choice, as in any radio group.
    const bool moved = QWidget::focusNextPrevChild(next);
    auto* r = qobject_cast<QRadioButton*>(QApplication::focusWidget());
    if (moved && r && !r->isChecked()) {
        for (QRadioButton* checked : RadioButton)
            if (checked->isChecked()) checked->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
    return moved;
}

SettingsInput TForm1::settings_input() const
{
    SettingsInput in = run_options;
    in.given.assign(in.given.size(), false);
    for (const SettingField& f : setting_fields()) in.text(f) = field(f.name)->text().toStdString();
    in.set_flag("gr", CheckBox1->isChecked());
    in.write_output = CheckBox2->isChecked();
    in.chart_mode = checked_chart_mode();
    // The window always shows a step count: it runs as shown, unless an accuracy (Run
    // options) chooses the method and NS.
    const SettingField& accuracy = *schema_entry("accuracy");
    if (in.text(accuracy).find_first_not_of(" \t") == std::string::npos)
        in.given[schema_index(*schema_entry("NS"))] = true;
    return in;
}

void TForm1::set_settings_input(const SettingsInput& in)
{
    for (const SettingField& f : setting_fields()) field(f.name)->setText(QString::fromStdString(in.text(f)));
    CheckBox1->setChecked(in.flag("gr"));
    CheckBox2->setChecked(static_cast<bool>(in.write_output));
    check_chart_mode(in.chart_mode);
    run_options = in;
    show_orientation();
}

void TForm1::restore_defaults()
{
    set_settings_input(default_settings_input());
}

bool TForm1::load_example(std::string_view name)
{
    const ExampleSettings* example = example_by_name(name);
    if (example == nullptr) return false;
    SettingsInput in = default_settings_input();
    in.write_output = CheckBox2->isChecked();
    try {
        read_example(*example, in);
        RunSettings check;
        read_settings(in, check);
    } catch (const SettingsError& e) {
        show_message(kMessageCaption, QString::fromUtf8(e.what()));
        return false;
    }
    set_settings_input(in);
    return true;
}

bool TForm1::open_settings_file(const QString& path)
{
    SettingsInput in = settings_input();
    try {
        read_settings_file(QFile::encodeName(path).toStdString(), in);
        RunSettings check;
        read_settings(in, check);
    } catch (const SettingsError& e) {
        show_message(kMessageCaption, QString::fromUtf8(e.what()));
        return false;
    }
    set_settings_input(in);
    return true;
}

bool TForm1::save_settings_file(const QString& path)
{
    RunSettings settings;
    try {
        read_settings(settings_input(), settings);
    } catch (const SettingsError& e) {
        show_message(kMessageCaption, QString::fromUtf8(e.what()));
        return false;
    }
    // The dialog asked before replacing a file; a link at the name is replaced, not followed.
    const int err =
        write_file_replacing(QFile::encodeName(path).toStdString(), settings_file_text(settings), true);
    if (err != 0) {
        show_message(kMessageCaption,
                     "Cannot write " + path + ": " + QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    return true;
}

namespace {
// A file to open, asked for in the folder last used, which is then remembered; "" when
// the user cancels.
QString ask_file_to_open(QWidget* parent, const char* caption, const char* filter)
{
    QSettings store;
    const QString path =
        QFileDialog::getOpenFileName(parent, caption, store.value("last_folder").toString(), filter);
    if (!path.isEmpty()) store.setValue("last_folder", QFileInfo(path).absolutePath());
    return path;
}
}  // namespace

void TForm1::open_settings_dialog()
{
    const QString path = ask_file_to_open(this, "Open settings", "Orbivex settings (*.toml);;All files (*)");
    if (!path.isEmpty()) open_settings_file(path);
}

void TForm1::save_settings_dialog()
{
    QSettings store;
    QString path = QFileDialog::getSaveFileName(
        this, "Save settings", QDir(store.value("last_folder").toString()).filePath("triple.toml"),
        "Orbivex settings (*.toml)");
    if (path.isEmpty()) return;
    store.setValue("last_folder", QFileInfo(path).absolutePath());
    save_settings_file(path);
}

void TForm1::resume_run_dialog()
{
    const QString path =
        ask_file_to_open(this, "Resume run", "Orbivex run records (*_run.toml);;All files (*)");
    if (!path.isEmpty()) resume_run_file(path);
}

bool TForm1::resume_run_file(const QString& record_path)
{
    if (driver_.running()) return false;
    const QFileInfo info(record_path);
    const QString name = info.fileName();
    bool ok = name.endsWith("_run.toml");
    const std::int64_t stamp = ok ? name.left(name.size() - 9).toLongLong(&ok) : -1;
    if (!ok || stamp < 0) {
        show_message(kMessageCaption, name + " is not a run record (<stamp>_run.toml)");
        return false;
    }
    const std::string folder = QFile::encodeName(info.absolutePath()).toStdString();
    // The run's one resume path: its lock, then its checkpoint, then its files.
    auto resume = std::make_unique<RunResume>(folder, "orbivex (desktop)");
    const std::string typed_tmax = field("Tmax")->text().toStdString();
    const ChartMode chart = chart_mode();
    std::string refused;
    try {
        refused = resume->open(stamp, [&](RunSettings& settings) {
            // The run goes on to the Maximum time typed here when that is longer.
            RunSettings typed;
            try {
                read_setting(typed, *schema_entry("Tmax"), typed_tmax);
                if (typed.Tmax > settings.Tmax) settings.Tmax = typed.Tmax;
            } catch (const SettingsError&) {
            }
            settings.chart_mode = chart;
            return std::string();
        });
    } catch (const std::exception& e) {
        refused = e.what();
    }
    RunSettings& settings = resume->checkpoint().simulation.settings;
    if (refused.empty() && resume->reached_length())
        refused = "Run " + std::to_string(stamp) + " already reached its length (Maximum time " +
                  shortest_text(settings.Tmax) + "): type a longer one to continue it";
    if (!refused.empty()) {
        show_message(kMessageCaption, QString::fromStdString(refused));
        return false;
    }
    // The window shows the run being continued.
    SettingsInput in = default_settings_input();
    read_settings_text(settings_file_text(settings), "record", in);
    set_settings_input(in);

    reset_run_state();
    Button1->setEnabled(false);
    QString error;
    try {
        RunFiles& files = resume->files();
        DesktopRun run(*this, in, &files);
        const RunResult r = resume->run(driver_, run, run, 0.0);
        last_result_ = r;
        LFiles->setText(QStringLiteral("Files of this run: %1/%2_*")
                            .arg(QDir(QString::fromStdString(files.folder())).absolutePath())
                            .arg(files.stamp()));
        if (r.end == EndReason::FileError) error = QString::fromStdString(r.error);
        if (is_breakdown(r.end))
            error = QString::asprintf("The run failed: %s after %.6g inner periods", end_reason_text(r.end),
                                      r.t_periods);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    Button1->setEnabled(true);
    if (!error.isNull()) show_message(kMessageCaption, error);
    if (close_after_run_) close();
    return error.isNull();
}

void save_session(const TForm1& form, QSettings& store)
{
    // The texts as typed, whatever they hold: a half-typed triple comes back as it was.
    const SettingsInput in = form.settings_input();
    // Characters that would end a quoted value are left out; no number holds them.
    const auto quoted = [](const std::string& t) {
        std::string q(1, '"');
        for (const char c : t)
            if (c != '"' && c != '\\' && c != '\n' && c != '\r') q.push_back(c);
        q.push_back('"');
        return q;
    };
    std::string text;
    for (const SettingField* f : settings_schema())
        text += std::string(f->name) + " = " +
                (f->kind == SettingKind::Flag ? input_text(in, *f) : quoted(input_text(in, *f))) + "\n";
    store.setValue("last_triple", QString::fromStdString(text));
}

void restore_session(TForm1& form, QSettings& store)
{
    const QString text = store.value("last_triple").toString();
    if (text.isEmpty()) return;
    SettingsInput in = default_settings_input();
    try {
        read_settings_text(text.toStdString(), "last session", in);
    } catch (const SettingsError&) {
        return;  // a session of another version: the defaults
    }
    form.set_settings_input(in);
}

void TForm1::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&TForm1::output_point)) ++output_point_watchers_;
}

void TForm1::disconnectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&TForm1::output_point)) --output_point_watchers_;
}

ChartMode TForm1::checked_chart_mode() const
{
    for (std::size_t k = 0; k < RadioButton.size(); ++k)
        if (RadioButton[k]->isChecked()) return mode_of_radio(k);
    return ChartMode::None;
}

void TForm1::check_chart_mode(ChartMode mode)
{
    RadioButton[static_cast<std::size_t>(mode)]->setChecked(true);
}

void TForm1::reset_run_state()
{
    stop_pressed_ = false;
    output_points_ = 0;
    input_clock_.invalidate();
    input_interval_ms_ = kInputIntervalMs;
    since_clock_read_ = 0;
    clock_read_stride_ = 1;
}

RunResult TForm1::run_orbit_averaged(const RunSettings& settings, DesktopRun& run)
{
    if (const std::string bad = secular_refusal(settings); !bad.empty())
        throw SettingsError("has no meaning in the orbit-averaged mode (Run options: Engine secular)",
                            schema_entry(bad));
    // The chart windows start from the initial state as the direct engine sets it up.
    RunSettings direct = settings;
    direct.mode = RunMode::Direct;
    TripleState st;
    IntegratorContext ctx;
    set_up_integration(direct, st, ctx);
    run.run_started(RunStart{settings, st});
    const double p_in = initial_inner_period_years(settings);
    const double length = secular_run_years(settings);
    OutputSample sample;
    ProgressReport progress;
    long long index = 0;
    const auto started = std::chrono::steady_clock::now();
    const SecularRunResult sr = run_secular(
        settings,
        [&](const secular::SecularSample& x) {
            secular_output_sample(x, p_in, sample);
            progress.progress = static_cast<std::int32_t>(100.0 * x.t_years / length);
            progress.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            progress.e_in_max = std::fmax(progress.e_in_max, x.inner.e);
            progress.e_in_min = std::fmin(progress.e_in_min, x.inner.e);
            progress.e_out_max = std::fmax(progress.e_out_max, x.outer.e);
            progress.e_out_min = std::fmin(progress.e_out_min, x.outer.e);
            run.output_point(OutputPoint{sample, ++index, false, &progress});
        },
        [&] { return run.stop_requested(); });
    const RunResult r = secular_run_result(sr, settings);
    run.run_ended(r);
    run.finish();
    return r;
}

void TForm1::Button1Click()
{
    // Two runs must never work on the one state: Start is disabled during a run, and a
    // click that reached us anyway is ignored.
    if (driver_.running()) return;

    const SettingsInput in = settings_input();
    reset_run_state();
    LFiles->clear();

    RunSettings settings;
    std::optional<RunFiles> files;
    QString error;
    Button1->setEnabled(false);
    try {
        // Settings are read before anything else happens, so a refused setting leaves
        // no window and no file behind.
        read_settings(in, settings);
        settings.stamp = static_cast<std::int64_t>(std::time(nullptr));
        // Unstable triples run all the same, under a warning.
        const Stability stability = assess_stability(settings);
        const QString warning = QString::fromStdString(stability_warning(stability));
        LStability->setText(
            stability.stable ? QString()
            : stability.orbits_cross
                ? QStringLiteral("Not hierarchical: the orbits cross")
                : QStringLiteral("Unstable triple (ratio %1)").arg(stability.ratio, 0, 'g', 3));
        LStability->setToolTip(warning);
        if (settings.write_output && settings.mode == RunMode::Direct) {
            files.emplace(".");
            files->set_run_record(true, "orbivex (desktop)");
        }
        DesktopRun run(*this, in, files ? &*files : nullptr);
        const RunResult r = settings.mode == RunMode::Secular ? run_orbit_averaged(settings, run)
                                                              : driver_.run(settings, run, run);
        if (settings.mode == RunMode::Secular && settings.write_output)
            LFiles->setText(
                QStringLiteral("No files: an orbit-averaged run writes its table with orbivex-cli "
                               "--mode secular"));
        last_result_ = r;
        if (files && !files->file_paths().empty())
            LFiles->setText(QStringLiteral("Files of this run: %1/%2_*")
                                .arg(QDir(QString::fromStdString(files->folder())).absolutePath())
                                .arg(files->stamp()));
        if (r.end == EndReason::FileError) error = QString::fromStdString(r.error);
        if (is_breakdown(r.end))
            error = QString::asprintf("The run failed: %s after %.6g inner periods", end_reason_text(r.end),
                                      r.t_periods);
        if (is_stop_condition(r.end))
            error = QString::asprintf("The run ended: %s after %.6g inner periods", end_reason_text(r.end),
                                      r.t_periods);
    } catch (const SettingsError& e) {
        // Named as the user sees the field; the reader's own words follow.
        error = QString::fromUtf8(e.what());
        if (e.field() != nullptr && !error.contains(QString::fromUtf8(e.field()->label)))
            error = window_field_name(*e.field()) + ": " + error;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("");  // shown, with nothing to say
    }
    Button1->setEnabled(true);
    if (!error.isNull()) show_message(kMessageCaption, error);
    if (close_after_run_) close();
}

void TForm1::Button2Click()
{
    stop_pressed_ = true;
}

void TForm1::show_progress(const ProgressReport& p)
{
    ProgressBar1->setValue(std::min(p.progress, 100));
    TimeLabel->setText(QString::asprintf("Time processed %7.1f sec", p.seconds));
    LEcc1Max->setText(QString::asprintf("Inner eccentricity: %5.3f - %5.3f = %5.3f", p.e_in_max, p.e_in_min,
                                        p.e_in_max - p.e_in_min));
    LEcc2Max->setText(QString::asprintf("Outer eccentricity: %5.3f - %5.3f = %5.3f", p.e_out_max, p.e_out_min,
                                        p.e_out_max - p.e_out_min));
    LEnergyError->setText(QString::asprintf("Relative energy error %10.3e", p.energy_error));
    LAngMomError->setText(QString::asprintf("Rel. ang. momentum error %10.3e", p.angmom_error));
    clear_upper_vector_state();
}

void TForm1::show_mutual_inclination()
{
    if (mutual_inclination_shown_) return;
    LMutualInc->setText(QString::asprintf("Mutual inclination: %7.2f\u00B0", mutual_inclination_));
    mutual_inclination_shown_ = true;
}

bool TForm1::input_due()
{
    ++output_points_;
    mutual_inclination_shown_ = false;
    if (output_point_watchers_ > 0) {
        show_mutual_inclination();
        emit output_point(output_points_);
    }
    // Asking the window system for its messages costs several microseconds, as much as
    // a few integration steps, and a chart repaint far more; with an output point at
    // every step that would double the run. So messages are handled at the first output
    // point and then at output points at least kInputIntervalMs apart (and ten times as
    // long apart as the last handling took), which the user cannot tell from every one.
    if (!input_clock_.isValid()) return true;
    // Even the clock is read only every so many output points, about once per 0.2 to
    // 1 ms whatever the time an output point takes.
    if (++since_clock_read_ < clock_read_stride_) return false;
    since_clock_read_ = 0;
    const qint64 now_ns = input_clock_.nsecsElapsed();
    const qint64 gap_ns = now_ns - last_clock_read_ns_;
    last_clock_read_ns_ = now_ns;
    if (gap_ns < 200'000 && clock_read_stride_ < 4096)
        clock_read_stride_ *= 2;
    else if (gap_ns > 1'000'000 && clock_read_stride_ > 1)
        clock_read_stride_ /= 2;
    return now_ns >= input_interval_ms_ * 1'000'000;
}

void TForm1::process_pending_input()
{
    show_mutual_inclination();
    QElapsedTimer took;
    took.start();
    QCoreApplication::processEvents();
    input_interval_ms_ = std::max<qint64>(kInputIntervalMs, 10 * took.elapsed());
    input_clock_.start();
    last_clock_read_ns_ = 0;
    clear_upper_vector_state();
}

void TForm1::show_message(const QString& caption, const QString& text)
{
    QMessageBox box(caption == "Look" ? QMessageBox::Warning : QMessageBox::Critical, caption, text,
                    QMessageBox::Ok, this);
    box.exec();
    clear_upper_vector_state();
}

void TForm1::add_run_graph_window(TForm2* graph)
{
    run_windows_.push_back({graph, nullptr});
}

void TForm1::add_run_orbit_window(TForm3* orbit)
{
    if (run_windows_.empty()) run_windows_.push_back({nullptr, nullptr});
    run_windows_.back().orbit = orbit;
}

void TForm1::fill_charts_menu()
{
    charts_menu_->clear();
    const auto bring_back = [](ChartWindow* w) {
        w->show();
        w->raise();
        w->activateWindow();
    };
    for (std::size_t k = run_windows_.size(); k-- > 0;) {
        const auto& pair = run_windows_[k];
        const std::array<ChartWindow*, 2> windows = {pair.graph.data(), pair.orbit.data()};
        for (ChartWindow* w : windows) {
            // A window that was never shown and got no points has nothing to show.
            if (!w || (!w->ever_shown() && w->point_count() == 0)) continue;
            const QString text = QStringLiteral("Run %1: %2%3")
                                     .arg(k + 1)
                                     .arg(w->windowTitle())
                                     .arg(w->isVisible() ? QString() : QStringLiteral(" (closed)"));
            charts_menu_->addAction(text, w, [w, bring_back] { bring_back(w); });
        }
    }
    if (charts_menu_->isEmpty()) charts_menu_->addAction("No chart windows yet")->setEnabled(false);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (driver_.running()) {
        // Stop at the next output point; the run closes its files and Start then closes
        // this window again.
        close_after_run_ = true;
        stop_pressed_ = true;
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

// ---- DesktopRun -----------------------------------------------------------------

void DesktopRun::run_started(const RunStart& start)
{
    const ChartMode mode = texts_.chart_mode;
    graph_ = new TForm2(form_.graph_owner());
    QObject::connect(graph_, &ChartWindow::stop_pressed, &form_, &TForm1::Button2Click);
    form_.add_run_graph_window(graph_);
    graph_->prepare(mode, texts_);

    // A continued run's files were opened again before it started.
    if (files_ && !start.resumed) files_->open(start.settings);

    orbit_ = new TForm3(form_.orbit_owner());
    QObject::connect(orbit_, &ChartWindow::stop_pressed, &form_, &TForm1::Button2Click);
    form_.add_run_orbit_window(orbit_);
    orbit_->prepare(mode, texts_, start.settings.ax1, start.settings.ax2);

    if (files_ && !start.resumed) files_->write_plot_scripts();
}

void DesktopRun::output_point(const OutputPoint& p)
{
    if (p.progress) form_.show_progress(*p.progress);
    form_.note_mutual_inclination(p.sample.i_mutual);
    if (files_ && p.rows) files_->write_rows(p.sample);
    const ChartMode mode = form_.chart_mode();
    graph_->add_points(mode, p.sample);
    orbit_->add_points(mode, p.sample);
    if (!form_.input_due()) return;
    graph_->refresh_if_due();
    orbit_->refresh_if_due();
    form_.process_pending_input();
}

void DesktopRun::warning(const std::string& text)
{
    // A large error is told in red beside the errors (its words in the tooltip), not in a
    // box that would hold the end of the run.
    if (text.rfind("large error", 0) == 0) {
        QLabel* label = form_.LStability;
        label->setText(label->text().isEmpty() ? QStringLiteral("Large error (see tooltip)")
                                               : label->text() + QStringLiteral("; large error"));
        label->setToolTip((label->toolTip().isEmpty() ? QString() : label->toolTip() + "\n") +
                          QString::fromStdString(text));
        return;
    }
    form_.show_message("Look", QString::fromStdString(text));
}

void DesktopRun::finish()
{
    if (files_) files_->close();
}

void DesktopRun::run_ended(const RunResult& r)
{
    if (files_) files_->run_ended(r);
    if (graph_) graph_->flush_points();
    if (orbit_) orbit_->flush_points();
    form_.show_mutual_inclination();
}

// ---- Start-up ---------------------------------------------------------------------

StartupWindows create_startup_windows()
{
    StartupWindows w;
    w.Form1 = std::make_unique<TForm1>();
    w.Form2 = std::make_unique<TForm2>();
    w.Form3 = std::make_unique<TForm3>();
    w.Form1->set_chart_owners(w.Form2.get(), w.Form3.get());
    return w;
}

}  // namespace orbivex
