#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVector>
#include <QWidget>
#include <array>
#include <cmath>
#include <cstdint>

#include "run/settings_reader.h"

class QCustomPlot;
class QCPAxis;
class QLabel;
class QPushButton;

namespace orbivex {

// Smallest and largest finite value seen on one axis; not-a-number points leave it alone.
struct AxisBounds {
    double lo = 0.0, hi = 0.0;
    bool any = false;

    void add(double v)
    {
        if (!std::isfinite(v)) return;
        if (!any) {
            lo = hi = v;
            any = true;
        } else if (v < lo) {
            lo = v;
        } else if (v > hi) {
            hi = v;
        }
    }
};

// Points waiting to be handed to one series, and whether they come in the series' order.
template <class Data>
struct PendingPoints {
    QVector<Data> points;
    bool sorted = true;
    double last_key = -HUGE_VAL;

    void add(const Data& d)
    {
        if (d.sortKey() < last_key) sorted = false;
        last_key = d.sortKey();
        points.append(d);
    }
    template <class Container>
    void move_to(Container& c)
    {
        if (points.isEmpty()) return;
        c.add(points, sorted);
        points.resize(0);  // keeps the capacity for the next batch
        sorted = true;
    }
};

// What the two chart windows share: the chart, the column of 19 information labels, the
// STOP button, saving the chart as an image, mouse zoom and a repaint that is coalesced
// so that a run with an output point at every step does not redraw at every step.
class ChartWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLabelCount = 19;

    // With an owner the window is still a top-level window; the owner deletes it.
    explicit ChartWindow(QWidget* owner);

    QCustomPlot* Chart1 = nullptr;
    QPushButton* Button1 = nullptr;                                                  // STOP
    QPushButton* SaveButton = nullptr;                                               // "Save image..."
    QLabel* label(int n) const { return labels_[static_cast<std::size_t>(n - 1)]; }  // 1..19

    // Lays the window out for an outer size W x H: the chart fills the left, the labels
    // and the buttons stand in a column on the right.
    void AdjustChart(int W, int H);

    // Labels 1..18: caption, tab, the entry text as typed; label 19: the relativity switch.
    void fill_information_labels(const SettingsInput& in);

    // Writes the chart as PNG, PDF or SVG, chosen by the file's suffix; an existing file
    // (or link) at the name only with `overwrite`, and never through a link. A PNG is
    // drawn `scale` times the window's size and says `dpi` in its header. Returns 0 or
    // the errno of the failure (EINVAL for a suffix that is none of the three).
    int save_image(const QString& path, bool overwrite, double scale = 1.0, int dpi = 96);
    // The scale that makes the chart `inches` wide at `dpi`.
    double print_scale(double inches, int dpi) const;
    // The file "Save image..." writes for a typed name and the chosen filter: the name
    // as typed when it ends in .png, .pdf or .svg, else with the filter's suffix added.
    static QString image_file_name(const QString& typed, const QString& filter);

    // Points in all series so far; whether the window has ever been on screen.
    std::int64_t point_count() const { return points_; }
    bool ever_shown() const { return ever_shown_; }

    // Queues a repaint of the points added since the last one, unless the last repaint
    // was too recent; called where the application is about to handle its messages.
    void refresh_if_due();
    // Queues a repaint of whatever was added since the last one (end of run).
    void flush_points();

    // Whether the axes follow the data; off once the user zooms or drags.
    bool follows_data() const { return follow_data_; }

signals:
    void stop_pressed();

public slots:
    void Button1Click();
    void save_image_dialog();
    // Back to the view the window had before the user zoomed or dragged.
    void reset_view();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Hands the points collected since the last repaint to the chart's series. Points
    // are collected first and handed over in one piece, which costs far less per point.
    virtual void move_pending_points() = 0;
    // Called after points were added: marks the chart for the next repaint.
    void points_added(std::int64_t n)
    {
        points_ += n;
        dirty_ = true;
    }
    void set_follow_data(bool on) { follow_data_ = on; }
    // Sets the axis ranges from the data, or to the window's fixed view.
    virtual void apply_view() = 0;

    static void set_range(QCPAxis* axis, const AxisBounds& b, double pad_fraction);
    void mirror_axes();

private:
    void replot_now();

    std::array<QLabel*, kLabelCount> labels_{};
    std::int64_t points_ = 0;
    bool dirty_ = false;
    bool ever_shown_ = false;
    bool follow_data_ = true;
    QElapsedTimer since_replot_;
    qint64 replot_interval_ms_ = 100;
};

}  // namespace orbivex
