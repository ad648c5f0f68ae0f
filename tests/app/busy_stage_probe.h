#pragma once
// Holds the next stage's work on its worker thread while a check looks at
// the waiting window on the GUI thread, then lets the work go on.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "dialogs/busy_run_dialog.h"

class BusyStageProbe {
public:
  // `check` runs on the GUI thread once the work is held and the GUI thread
  // has handled a few timer ticks meanwhile.
  explicit BusyStageProbe(std::function<void()> check) : m_check(std::move(check)) {
    m_previous = set_busy_work_wrapper([this](const std::function<void()>& work) {
      ++m_held;
      while (!m_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      work();
    });
    QObject::connect(&m_ticker, &QTimer::timeout, [this] { ++m_ticks; });
    m_ticker.start(5);
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
      if (m_held.load() == 0 || m_ticks < 5 || m_checked) return;
      m_checked = true;
      m_check();
      m_release.store(true);
    });
    m_poll.start(5);
  }
  ~BusyStageProbe() {
    m_release.store(true);
    set_busy_work_wrapper(m_previous);
  }
  BusyStageProbe(const BusyStageProbe&) = delete;
  BusyStageProbe& operator=(const BusyStageProbe&) = delete;

  bool Checked() const { return m_checked; }
  int Held() const { return m_held.load(); }

  // The busy dialog in front: application modal, titled `title`, no button,
  // refusing to close; nullptr when there is none.
  static BusyRunDialog* FrontDialog() { return qobject_cast<BusyRunDialog*>(QApplication::activeModalWidget()); }

private:
  std::function<void()> m_check;
  BusyWorkWrapper m_previous;
  std::atomic<int> m_held{0};
  std::atomic<bool> m_release{false};
  int m_ticks = 0;
  bool m_checked = false;
  QTimer m_ticker, m_poll;
};
