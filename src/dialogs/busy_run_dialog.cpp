/*
 * Holds the GUI thread in a nested event loop until the worker sets `done` and posts a quit, then
 * joins it and returns the caught exception, or null when there was none. A timer in that loop
 * refreshes the elapsed time. m_finished blocks both ways of closing the dialog until the join is
 * over. A wrapper shared by the whole process can be put around the work.
 */
#include "dialogs/busy_run_dialog.h"

#include <atomic>
#include <thread>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

BusyRunDialog::BusyRunDialog(QWidget* parent, const QString& title, const QString& text) : QDialog(parent) {
  setObjectName("BusyRunDialog");
  setWindowTitle(title);
  setWindowModality(Qt::ApplicationModal);
  // No close button in the title bar: there is nothing it could stop.
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint &
                 ~Qt::WindowContextHelpButtonHint);
  auto* layout = new QVBoxLayout(this);
  TextLabel = new QLabel(text, this);
  BusyBar = new QProgressBar(this);
  BusyBar->setRange(0, 0);
  BusyBar->setTextVisible(false);
  ElapsedLabel = new QLabel(this);
  layout->addWidget(TextLabel);
  layout->addWidget(BusyBar);
  layout->addWidget(ElapsedLabel);
  ShowElapsed(0);
  resize(360, 120);
}

void BusyRunDialog::reject() {
  if (m_finished) QDialog::reject();
}

void BusyRunDialog::closeEvent(QCloseEvent* event) {
  if (m_finished) {
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}

void BusyRunDialog::ShowElapsed(qint64 ms) {
  // Whole seconds, with the seconds padded to two digits: 125400 ms gives s = 125 and "2:05".
  // Minutes are not carried into hours, so one hour reads "60:00".
  const qint64 s = ms / 1000;
  ElapsedLabel->setText(QString("Elapsed: %1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0')));
}

namespace {

BusyWorkWrapper& work_wrapper() {
  static BusyWorkWrapper wrapper;
  return wrapper;
}

} // namespace

BusyWorkWrapper set_busy_work_wrapper(BusyWorkWrapper wrapper) {
  BusyWorkWrapper previous = std::move(work_wrapper());
  work_wrapper() = std::move(wrapper);
  return previous;
}

std::exception_ptr run_behind_busy_dialog(QWidget* parent, const QString& title, const QString& text,
                                          std::function<void()> work) {
  // Taken on the GUI thread, before the worker starts.
  const BusyWorkWrapper wrapper = work_wrapper();
  BusyRunDialog dialog(parent, title, text);
  QEventLoop loop;
  // Needs no lock: the worker writes it, and this thread reads it after the join.
  std::exception_ptr failure;
  std::atomic<bool> done{false};

  QElapsedTimer clock;
  clock.start();
  QTimer ticks;
  ticks.setInterval(500);
  QObject::connect(&ticks, &QTimer::timeout, &dialog, [&] {
    dialog.ShowElapsed(clock.elapsed());
    // A fallback to the queued quit below, should it ever be missed.
    if (done.load()) loop.quit();
  });

  dialog.show();
  ticks.start();
  std::thread worker([&] {
    // An exception that left the thread function would end the whole program, so it is caught here
    // and carried over.
    try {
      if (wrapper) {
        wrapper(work);
      } else {
        work();
      }
    } catch (...) {
      failure = std::current_exception();
    }
    done.store(true);
    // Posted to the GUI thread: delivered by the loop even if it has not started yet.
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  if (!done.load()) loop.exec();
  // The worker uses `loop`, `failure` and `done` by reference, so it must be over before they go
  // out of scope.
  worker.join();
  ticks.stop();
  // Has to be set before close(), because closeEvent would otherwise ignore the request.
  dialog.m_finished = true;
  dialog.close();
  return failure;
}
