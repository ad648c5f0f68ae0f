#pragma once
// A long piece of work that has no safe stop, run on one worker thread while
// the GUI thread waits in a local event loop behind an application-modal
// dialog: a busy bar and the elapsed time, no Cancel. The window keeps
// painting but takes no input, so nothing else can start meanwhile.

#include <exception>
#include <functional>

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;

class BusyRunDialog : public QDialog {
  Q_OBJECT

public:
  BusyRunDialog(QWidget* parent, const QString& title, const QString& text);

  QLabel* TextLabel = nullptr;
  QLabel* ElapsedLabel = nullptr;
  QProgressBar* BusyBar = nullptr;

public Q_SLOTS:
  // Escape and the window's close button would otherwise end the wait while
  // the work goes on: both are refused until the work is over.
  void reject() override;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  friend std::exception_ptr run_behind_busy_dialog(QWidget*, const QString&, const QString&,
                                                   std::function<void()>);
  void ShowElapsed(qint64 ms);

  bool m_finished = false;
};

// Runs `work` on a worker thread behind a BusyRunDialog and returns once the
// thread is joined. `work` must touch no widget. What it threw comes back.
std::exception_ptr run_behind_busy_dialog(QWidget* parent, const QString& title, const QString& text,
                                          std::function<void()> work);

// How the worker thread runs the work: a wrapper gets the work and must call
// it once (tests hold a stage there to look at the waiting window). An empty
// wrapper runs the work as it is. Returns the previous wrapper.
using BusyWorkWrapper = std::function<void(const std::function<void()>& work)>;
BusyWorkWrapper set_busy_work_wrapper(BusyWorkWrapper wrapper);
