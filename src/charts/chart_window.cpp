#include "charts/chart_window.h"

#include <qcustomplot.h>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSvgGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>

#include "output/safe_file.h"

namespace orbivex {

namespace {

constexpr int kChartMarginW = 205;
constexpr int kChartMarginH = 43;
constexpr int kLabelInset = 200;
constexpr int kStopInsetW = 120;
constexpr int kStopInsetH = 90;
constexpr int kLabelTop = 8, kLabelBottom = 472;
constexpr int kMinReplotIntervalMs = 100;  // ten frames a second

}  // namespace

ChartWindow::ChartWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    QFont font = this->font();
    font.setPixelSize(13);
    setFont(font);

    Chart1 = new QCustomPlot(this);
    Chart1->setObjectName("Chart1");
    Chart1->setBackground(Qt::white);
    Chart1->setLocale(QLocale::c());
    Chart1->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    Chart1->setContextMenuPolicy(Qt::CustomContextMenu);
    Chart1->xAxis2->setVisible(true);
    Chart1->yAxis2->setVisible(true);

    // The legend stands in a row of its own under the axes, so it never hides the data.
    Chart1->legend->setVisible(true);
    Chart1->axisRect()->insetLayout()->take(Chart1->legend);
    const int row = Chart1->plotLayout()->rowCount();
    Chart1->plotLayout()->addElement(row, 0, Chart1->legend);
    Chart1->plotLayout()->setRowStretchFactor(row, 0.001);
    Chart1->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    Chart1->legend->setBorderPen(Qt::NoPen);
    Chart1->legend->setMargins(QMargins(4, 0, 4, 2));

    for (int n = 1; n <= kLabelCount; ++n) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("Label%1").arg(n));
        l->resize(kLabelInset - 5, 20);
        labels_[static_cast<std::size_t>(n - 1)] = l;
    }

    Button1 = new QPushButton("STOP", this);
    Button1->setObjectName("Button1");
    Button1->resize(75, 25);
    SaveButton = new QPushButton("Save image...", this);
    SaveButton->setObjectName("SaveButton");
    SaveButton->resize(155, 25);

    connect(Button1, &QPushButton::clicked, this, &ChartWindow::Button1Click);
    connect(SaveButton, &QPushButton::clicked, this, &ChartWindow::save_image_dialog);

    // A drag or a wheel turn means the user wants this view: stop following the data.
    connect(Chart1, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
        if (e->button() == Qt::LeftButton) follow_data_ = false;
    });
    connect(Chart1, &QCustomPlot::mouseWheel, this, [this](QWheelEvent*) { follow_data_ = false; });
    connect(Chart1, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) { reset_view(); });
    connect(Chart1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction("Save image...", this, &ChartWindow::save_image_dialog);
        menu.addAction("Rescale", this, &ChartWindow::reset_view);
        menu.exec(Chart1->mapToGlobal(at));
    });
}

void ChartWindow::AdjustChart(int W, int H)
{
    Chart1->setGeometry(0, 0, std::max(W - kChartMarginW, 0), std::max(H - kChartMarginH, 0));
    for (int k = 0; k < kLabelCount; ++k)
        labels_[static_cast<std::size_t>(k)]->move(
            W - kLabelInset, kLabelTop + k * (kLabelBottom - kLabelTop) / (kLabelCount - 1));
    Button1->move(W - kStopInsetW, H - kStopInsetH);
    SaveButton->move(W - kLabelInset, H - kStopInsetH + 34);
}

void ChartWindow::fill_information_labels(const SettingsInput& in)
{
    // Every setting but the two weights, as the main window groups them.
    std::size_t k = 0;
    for (const SettingField* f : settings_by_group()) {
        if (f->chart_caption[0] == '\0') continue;
        labels_[k++]->setText(QString::fromUtf8(f->chart_caption) + '\t' +
                              QString::fromStdString(in.text(*f)));
    }
    labels_[18]->setText(in.flag("gr") ? "General Relativity is ON" : "General Relativity is OFF");
}

int ChartWindow::save_image(const QString& path, bool overwrite, double scale, int dpi)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != "pdf" && suffix != "png" && suffix != "svg") return EINVAL;
    move_pending_points();
    if (follow_data_) apply_view();
    // The chart library writes by name; it writes into a folder of our own, and the
    // bytes then go to the user's name without following a link there.
    QTemporaryDir scratch;
    if (!scratch.isValid()) return EACCES;
    const QString drawn = scratch.filePath("chart." + suffix);
    bool ok = false;
    if (suffix == "pdf") {
        ok = Chart1->savePdf(drawn);
    } else if (suffix == "png") {
        ok = Chart1->savePng(drawn, 0, 0, scale, -1, dpi, QCP::ruDotsPerInch);
    } else {
        QSvgGenerator svg;
        svg.setFileName(drawn);
        svg.setSize(Chart1->size());
        svg.setViewBox(QRect(QPoint(0, 0), Chart1->size()));
        svg.setTitle(windowTitle());
        QCPPainter painter;
        ok = painter.begin(&svg);
        if (ok) {
            Chart1->toPainter(&painter, Chart1->width(), Chart1->height());
            ok = painter.end();
        }
    }
    if (!ok) return EIO;
    QFile file(drawn);
    if (!file.open(QIODevice::ReadOnly)) return EIO;
    const QByteArray bytes = file.readAll();
    return write_file_replacing(QFile::encodeName(path).toStdString(),
                                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                overwrite);
}

double ChartWindow::print_scale(double inches, int dpi) const
{
    return inches * dpi / std::max(1, Chart1->width());
}

QString ChartWindow::image_file_name(const QString& typed, const QString& filter)
{
    const QString suffix = QFileInfo(typed).suffix().toLower();
    if (suffix == "png" || suffix == "pdf" || suffix == "svg") return typed;
    return typed + (filter.startsWith("PDF") ? ".pdf" : filter.startsWith("SVG") ? ".svg" : ".png");
}

void ChartWindow::save_image_dialog()
{
    QString filter;
    // The question about an existing file is asked here, about the name with its
    // suffix, which is the file actually written.
    QString path = QFileDialog::getSaveFileName(
        this, "Save image", "chart.png", "PNG image (*.png);;PDF document (*.pdf);;SVG drawing (*.svg)",
        &filter, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) return;
    path = image_file_name(path, filter);
    bool overwrite = false;
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        const auto answer = QMessageBox::question(
            this, "Save image",
            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(info.fileName()));
        if (answer != QMessageBox::Yes) return;
        overwrite = true;
    }
    // Raster images at screen size or at 300 dpi for a journal's column or page.
    double scale = 1.0;
    int dpi = 96;
    if (QFileInfo(path).suffix().toLower() == "png") {
        const QStringList sizes = {"Screen size", "Journal column: 3.5 in at 300 dpi",
                                   "Full page width: 7 in at 300 dpi"};
        bool chosen = false;
        const QString size =
            QInputDialog::getItem(this, "Save image", "Image size:", sizes, 1, false, &chosen);
        if (!chosen) return;
        if (size != sizes[0]) {
            dpi = 300;
            scale = print_scale(size == sizes[1] ? 3.5 : 7.0, dpi);
        }
    }
    const int err = save_image(path, overwrite, scale, dpi);
    if (err != 0)
        QMessageBox::critical(this, "Save image",
                              "Could not write " + path + ": " + QString::fromLocal8Bit(std::strerror(err)));
}

void ChartWindow::Button1Click()
{
    emit stop_pressed();
}

void ChartWindow::reset_view()
{
    follow_data_ = true;
    move_pending_points();
    apply_view();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void ChartWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AdjustChart(event->size().width(), event->size().height());
}

void ChartWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ever_shown_ = true;
    if (dirty_) replot_now();
}

void ChartWindow::refresh_if_due()
{
    if (!dirty_ || !isVisible()) return;
    if (since_replot_.isValid() && since_replot_.elapsed() < replot_interval_ms_) return;
    replot_now();
}

void ChartWindow::flush_points()
{
    move_pending_points();
    if (dirty_ && isVisible()) replot_now();
}

void ChartWindow::replot_now()
{
    move_pending_points();
    if (follow_data_) apply_view();
    // Queued: drawn when the application next handles its pending events. The next
    // repaint waits twenty times as long as the last one took, so that even a chart
    // with millions of points leaves nearly all of the time to the integration.
    Chart1->replot(QCustomPlot::rpQueuedReplot);
    dirty_ = false;
    since_replot_.start();
    replot_interval_ms_ =
        std::max<qint64>(kMinReplotIntervalMs, static_cast<qint64>(20.0 * Chart1->replotTime()));
}

void ChartWindow::set_range(QCPAxis* axis, const AxisBounds& b, double pad_fraction)
{
    if (!b.any) return;
    double lo = b.lo, hi = b.hi;
    double span = hi - lo;
    if (!(span > 0.0)) {
        // A single value: show it in the middle of a small range around it.
        span = std::abs(lo) > 0.0 ? std::abs(lo) * 0.1 : 1.0;
        lo -= span;
        hi += span;
    } else {
        lo -= span * pad_fraction;
        hi += span * pad_fraction;
    }
    axis->setRange(lo, hi);
}

void ChartWindow::mirror_axes()
{
    // The top and right axes frame the chart and follow the bottom and left ones.
    Chart1->xAxis2->setTickLabels(false);
    Chart1->yAxis2->setTickLabels(false);
    connect(Chart1->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), Chart1->xAxis2,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    connect(Chart1->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), Chart1->yAxis2,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
}

}  // namespace orbivex
