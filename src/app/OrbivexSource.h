#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/Unit2.h"
#include "charts/Unit3.h"
#include "output/run_files.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSettings;

namespace orbivex {

// The main window: every input of a run, Start and STOP, the progress bar and the
// status labels. A run is computed inside Start on this thread; the window answers the
// user only at the run's output points.
class DesktopRun;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 kInputIntervalMs = 10;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The start-up chart windows that own the chart windows of every run; without them
    // the main window owns those windows.
    void set_chart_owners(TForm2* graph_owner, TForm3* orbit_owner);

    std::array<QLineEdit*, 20> Edit{};  // Edit[0] is Edit1
    // The entry field of a setting, by its short name ("NS", "ax1", ...).
    QLineEdit* field(const char* name) const;
    QCheckBox* CheckBox1 = nullptr;               // "Genetal Relativity ON"
    QCheckBox* CheckBox2 = nullptr;               // "Write output data"
    QGroupBox* GroupBox1 = nullptr;               // "Draw live chart"
    std::array<QRadioButton*, 10> RadioButton{};  // RadioButton[0] is RadioButton1
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* LEcc1Max = nullptr;
    QLabel* LEcc2Max = nullptr;
    QLabel* TimeLabel = nullptr;
    QLabel* LEnergyError = nullptr;       // relative energy error of the latest progress display
    QLabel* LFiles = nullptr;             // folder and stamp of the last run that wrote files
    QPushButton* Button1 = nullptr;       // Start
    QPushButton* Button2 = nullptr;       // STOP
    QPushButton* ChartsButton = nullptr;  // brings back chart windows the user closed
    QPushButton* StopsButton = nullptr;  // "Run options...": radii, stop conditions, table, constants, method
    QLabel* LStability = nullptr;        // a warning when the triple is not stable
    QLabel* LAngMomError = nullptr;      // relative angular-momentum error of the latest progress display
    QLabel* LMutualInc = nullptr;        // mutual inclination of the latest output point
    // The settings of the run options dialog (every one without a field, check box or
    // radio button here), as the dialog left them; the stop options' empty texts are off.
    SettingsInput run_options = default_settings_input();
    // An orbit-averaged run (mode secular) watched by the run's windows: the graph of
    // elements, no orbits, no files (orbivex-cli writes them).
    RunResult run_orbit_averaged(const RunSettings& settings, DesktopRun& run);

    QPushButton* FileButton = nullptr;  // "File": open and save settings, restore defaults

    // What the fields, check boxes and radio buttons hold now, and setting them all.
    SettingsInput settings_input() const;
    void set_settings_input(const SettingsInput& in);
    // The inclination and outer node fields when a mutual inclination places the orbits.
    void show_orientation();

    // File menu actions. A settings file that cannot be read, or settings that cannot be
    // saved, are named in a message box and change nothing.
    bool open_settings_file(const QString& path);
    bool save_settings_file(const QString& path);
    void restore_defaults();
    // File > Examples: the example triple of that name (example_settings) in the fields,
    // every other setting at its default but "Write output data", which stays as the
    // user left it. False for a name that is no example's.
    bool load_example(std::string_view name);
    // Continues the run a run record "<stamp>_run.toml" belongs to, from the checkpoint
    // beside it, appending to its files; the run goes on to the Maximum time typed in
    // this window when that is longer. A run that cannot be continued is named in a
    // message box and nothing changes.
    bool resume_run_file(const QString& record_path);
    ChartMode checked_chart_mode() const;
    // The same two answers, kept current as the user clicks.
    ChartMode chart_mode() const { return chart_mode_; }
    bool rows_wanted() const { return rows_wanted_; }
    void resume_run_dialog();
    void check_chart_mode(ChartMode mode);

    // The chart windows each run created, oldest first.
    struct RunWindowPair {
        QPointer<TForm2> graph;
        QPointer<TForm3> orbit;
    };
    const std::vector<RunWindowPair>& run_windows() const { return run_windows_; }

    bool running() const { return driver_.running(); }
    // The program's one driver: its integrator context carries over from run to run.
    RunDriver& driver() { return driver_; }
    const std::optional<RunResult>& last_result() const { return last_result_; }
    std::int64_t output_points_seen() const { return output_points_; }

    // The run notifications that land on this window.
    void show_progress(const ProgressReport& p);
    // The mutual inclination of each output point, in degrees: kept at every point and
    // shown whenever the window can repaint (when pending input is handled, to watchers
    // of output_point, and at the end of a run).
    void note_mutual_inclination(double degrees) { mutual_inclination_ = degrees; }
    void show_mutual_inclination();
    // Counts the output point and tells whether pending input is to be handled at it.
    bool input_due();
    void process_pending_input();
    bool stop_pressed() const { return stop_pressed_; }
    void show_message(const QString& caption, const QString& text);
    void add_run_graph_window(TForm2* graph);
    void add_run_orbit_window(TForm3* orbit);
    QWidget* graph_owner() { return graph_owner_ ? static_cast<QWidget*>(graph_owner_) : this; }
    QWidget* orbit_owner() { return orbit_owner_ ? static_cast<QWidget*>(orbit_owner_) : this; }

signals:
    // At every output point of a run, just before pending input is handled.
    void output_point(qint64 index);
    // The window was closed for good: the application ends.
    void closed();

public slots:
    void Button1Click();  // Start
    void Button2Click();  // STOP
    void edit_run_options();
    void open_settings_dialog();
    void save_settings_dialog();

protected:
    void closeEvent(QCloseEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;
    bool focusNextPrevChild(bool next) override;

private:
    // A run starts with STOP released and the input pacing at its start.
    void reset_run_state();
    void build_controls();
    void fill_charts_menu();

    TForm2* graph_owner_ = nullptr;
    TForm3* orbit_owner_ = nullptr;
    QMenu* charts_menu_ = nullptr;
    RunDriver driver_;
    std::optional<RunResult> last_result_;
    std::vector<RunWindowPair> run_windows_;
    std::int64_t output_points_ = 0;
    bool stop_pressed_ = false;
    bool close_after_run_ = false;
    ChartMode chart_mode_ = ChartMode::RadialV1;
    bool rows_wanted_ = false;
    double mutual_inclination_ = 0.0;
    bool mutual_inclination_shown_ = true;  // nothing new to show
    int output_point_watchers_ = 0;
    QElapsedTimer input_clock_;  // since pending input was last handled
    qint64 input_interval_ms_ = kInputIntervalMs;
    qint64 last_clock_read_ns_ = 0;  // on input_clock_
    int since_clock_read_ = 0;
    int clock_read_stride_ = 1;  // output points between two readings of the clock
};

// A setting as the user sees it in the windows ("Inner orbit, Eccentricity"); its
// tooltip is field_tooltip (run_options_dialog.h).
QString window_field_name(const SettingField& f);

// The last triple and options between starts of the program, kept as a settings file
// text in the user's settings (with the last folder used for settings files).
void save_session(const TForm1& form, QSettings& store);
void restore_session(TForm1& form, QSettings& store);

// The desktop program's side of a run, built on the run's events in the order the
// program has always shown them. At the start: the graph window, the files and the
// input echo, the orbit window, the plot scripts. At every output point: progress when
// due, the rows (when "Write output data" is ticked now), the chart points for the
// chart mode checked now, then pending input (STOP, the radio buttons, the check box).
class DesktopRun : public RunObserver, public RunControl {
public:
    // files: the run's files when output is on, else nullptr.
    DesktopRun(TForm1& form, SettingsInput texts, RunFiles* files)
        : form_(form), texts_(std::move(texts)), files_(files)
    {
    }

    void run_started(const RunStart& start) override;
    void output_point(const OutputPoint& point) override;
    void warning(const std::string& text) override;
    void finish() override;
    void run_ended(const RunResult&) override;

    bool stop_requested() override { return form_.stop_pressed(); }
    bool rows_paused() override { return !form_.rows_wanted(); }

private:
    TForm1& form_;
    SettingsInput texts_;  // what the fields held at Start, for the chart windows' labels
    RunFiles* files_;
    TForm2* graph_ = nullptr;
    TForm3* orbit_ = nullptr;
};

// The application's windows at start-up: the main window, then the graph and orbit
// windows that own every run's chart windows and are never shown themselves.
struct StartupWindows {
    std::unique_ptr<TForm2> Form2;
    std::unique_ptr<TForm3> Form3;
    std::unique_ptr<TForm1> Form1;  // declared last, so destroyed first
};
StartupWindows create_startup_windows();

}  // namespace orbivex
