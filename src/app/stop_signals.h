#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace orbivex {

// SIGINT and SIGTERM for the desktop program: delivered into the event loop (through a
// pipe the handler writes to), where they close the main window as the user would: a
// running run stops at its next output point and closes its files with whole rows
// first. A second signal of the same kind takes the default action at once.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // The first signal received, or 0.
    int received() const { return received_; }

signals:
    void stop_requested(int signal);

private:
    void on_readable();

    std::unique_ptr<QSocketNotifier> notifier_;
    int received_ = 0;
};

}  // namespace orbivex
