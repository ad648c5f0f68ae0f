#pragma once
// The column of 64 part buttons: the image is divided into 4 x 4 x 4 parts,
// and button n asks for part n of the data list's current file. A button's
// check mark says what the user asked for, its colour what was shown (red:
// not shown, green: on display).

#include <vector>

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class BtnstateWidget : public QWidget {
  Q_OBJECT

public:
  static constexpr int kParts = 64;

  explicit BtnstateWidget(QWidget* parent = nullptr);
  ~BtnstateWidget() override;

  // "bx-by-bz" of part n (x fastest).
  static QString part_caption(int n);

  const QList<QPushButton*>& Buttons() const { return m_buttons; }
  const std::vector<bool>& ShownParts() const { return m_shownParts; }
  QGridLayout* Grid() const { return gridLayout_3; }

public Q_SLOTS:
  void btn_seperate_slot();
  void btn_synsperate_slot(QStringList a, QStringList b);
  void btn_deletebutton_slot();
  void btn_buttonchecked_slot(int n);
  void btn_displaypart_slot(QString path, int n);
  void btn_syndisplay_slot(int n, QStringList a, QStringList b);
  void btn_synpush_slot(int n);
  void btn_slot(int n);

Q_SIGNALS:
  void btn_removepart_signal(int n);
  void btn_synshow_signal(int n, QStringList a, QStringList b);
  void btn_Checkimagestate_signal(int n);
  void btn_displaypart_signal(QString path, int n);

private:
  void setupUi();
  // Builds the column once; `synLists` set: the toggles ask with these lists.
  void BuildButtons(const QStringList* a, const QStringList* b);
  bool HasButton(int n) const { return n >= 0 && n < m_buttons.size(); }
  // True (and the button red, removal asked for) when a shown part was unchecked.
  bool RemoveIfUnchecked(int n);

  QList<QPushButton*> m_buttons;
  std::vector<bool> m_shownParts;

  QVBoxLayout* verticalLayout = nullptr;
  QScrollArea* scrollArea = nullptr;
  QWidget* scrollAreaWidgetContents_3 = nullptr;
  QVBoxLayout* verticalLayout_2 = nullptr;
  QGridLayout* gridLayout_3 = nullptr;
};
