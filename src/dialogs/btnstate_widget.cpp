/*
 * Turns check marks on 64 part buttons into signals that ask for a part to be shown or removed. A
 * toggle and the request slots first try RemoveIfUnchecked, and send a show request when it
 * declines. Asking does not turn a button green: that waits for btn_buttonchecked_slot to report
 * the part. m_buttons and m_shownParts share the part number as index, so they are filled and
 * cleared together, and slots that take a part number check it with HasButton first.
 */
#include "dialogs/btnstate_widget.h"

#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

const char* const kRed = "background-color:rgb(255,0,0);";
const char* const kGreen = "background-color: rgb(0, 255, 0);";

} // namespace

BtnstateWidget::BtnstateWidget(QWidget* parent) : QWidget(parent) { setupUi(); }

BtnstateWidget::~BtnstateWidget() = default;

void BtnstateWidget::setupUi() {
  if (objectName().isEmpty()) setObjectName("btnstate");
  resize(340, 426);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(320, 200);
  setMaximumWidth(500);
  setWindowTitle("Form");

  verticalLayout = new QVBoxLayout(this);
  verticalLayout->setObjectName("verticalLayout");
  scrollArea = new QScrollArea(this);
  scrollArea->setObjectName("scrollArea");
  scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  scrollArea->setMinimumSize(0, 0);
  scrollArea->setMaximumWidth(300);
  scrollArea->setWidgetResizable(true);
  scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);

  scrollAreaWidgetContents_3 = new QWidget();
  scrollAreaWidgetContents_3->setObjectName("scrollAreaWidgetContents_3");
  scrollAreaWidgetContents_3->setGeometry(0, 0, 300, 900);
  scrollAreaWidgetContents_3->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  scrollAreaWidgetContents_3->setMinimumSize(300, 900);
  scrollAreaWidgetContents_3->setMaximumWidth(280);
  verticalLayout_2 = new QVBoxLayout(scrollAreaWidgetContents_3);
  verticalLayout_2->setObjectName("verticalLayout_2");
  gridLayout_3 = new QGridLayout();
  gridLayout_3->setObjectName("gridLayout_3");
  verticalLayout_2->addLayout(gridLayout_3);
  verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  // The contents widget was made without a parent; the scroll area owns it from here. Its layout
  // has to be in place before this call.
  scrollArea->setWidget(scrollAreaWidgetContents_3);
  verticalLayout->addWidget(scrollArea);
}

QString BtnstateWidget::part_caption(int n) {
  // Splits n = x + 4y + 16z: part 27 gives 27 % 4 = 3, (27 / 4) % 4 = 2 and 27 / 16 = 1, so
  // "3-2-1". The last term needs no modulo while n is below 64.
  return QString::asprintf("%d-%d-%d", n % 4, (n / 4) % 4, n / 16);
}

void BtnstateWidget::btn_seperate_slot() { BuildButtons(nullptr, nullptr); }

void BtnstateWidget::btn_synsperate_slot(QStringList a, QStringList b) { BuildButtons(&a, &b); }

void BtnstateWidget::BuildButtons(const QStringList* a, const QStringList* b) {
  // A second column would leave 128 buttons answering for 64 parts.
  if (!m_buttons.isEmpty()) return;
  const bool syn = a != nullptr && b != nullptr;
  // The toggle handlers run long after this call, when the lists behind `a` and `b` are gone, so
  // they capture copies and not the pointers.
  const QStringList listA = syn ? *a : QStringList(), listB = syn ? *b : QStringList();
  gridLayout_3->setHorizontalSpacing(6);
  gridLayout_3->setVerticalSpacing(6);
  for (int n = 0; n < kParts; ++n) {
    auto* button = new QPushButton(part_caption(n), scrollAreaWidgetContents_3);
    button->setStyleSheet(kRed);
    button->setMinimumSize(30, 30);
    button->setMaximumSize(30, 30);
    button->setCheckable(true);
    gridLayout_3->addWidget(button, n / 8, n % 8, Qt::AlignHCenter);
    m_buttons.append(button);
    m_shownParts.push_back(false);
    // The toggled value is not used: the check mark is read when deciding.
    connect(button, &QPushButton::toggled, this, [this, n, syn, listA, listB](bool) {
      if (RemoveIfUnchecked(n)) return;
      if (syn) {
        Q_EMIT btn_synshow_signal(n, listA, listB);
      } else {
        Q_EMIT btn_Checkimagestate_signal(n);
      }
    });
  }
}

bool BtnstateWidget::RemoveIfUnchecked(int n) {
  // Both must hold: the part was reported as shown and its check mark is gone. Otherwise nothing
  // changes here and the caller goes on to its show request.
  if (!m_shownParts[n] || m_buttons[n]->isChecked()) return false;
  m_buttons[n]->setStyleSheet(kRed);
  Q_EMIT btn_removepart_signal(n);
  return true;
}

void BtnstateWidget::btn_deletebutton_slot() {
  for (QPushButton* button : m_buttons) {
    gridLayout_3->removeWidget(button);
    delete button;
  }
  // Emptying m_buttons drops the deleted pointers, makes HasButton refuse late reports and lets
  // BuildButtons build again.
  m_buttons.clear();
  m_shownParts.clear();
}

void BtnstateWidget::btn_buttonchecked_slot(int n) {
  if (!HasButton(n)) return;
  m_buttons[n]->setStyleSheet(kGreen);
  m_shownParts[n] = true;
}

void BtnstateWidget::btn_displaypart_slot(QString path, int n) {
  if (HasButton(n)) Q_EMIT btn_displaypart_signal(path, n);
}

void BtnstateWidget::btn_syndisplay_slot(int n, QStringList a, QStringList b) {
  if (!HasButton(n)) return;
  // Sends the lists passed in, not those captured when the buttons were built.
  if (!RemoveIfUnchecked(n)) Q_EMIT btn_synshow_signal(n, a, b);
}

void BtnstateWidget::btn_synpush_slot(int n) {
  // setChecked emits toggled on a change, so this takes the same path as a click; a button already
  // checked sends nothing.
  if (HasButton(n)) m_buttons[n]->setChecked(true);
}

void BtnstateWidget::btn_slot(int n) {
  if (!HasButton(n)) return;
  if (!RemoveIfUnchecked(n)) Q_EMIT btn_Checkimagestate_signal(n);
}
