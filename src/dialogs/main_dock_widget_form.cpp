/*
 * Builds the contents of a dock widget by hand: a tree at the top and below it a scroll area with
 * brightness, range, scale and colour controls and a button panel. The small helpers create named
 * child widgets, and setupUi places them in blocks at fixed coordinates, with layouts arranging
 * the controls inside a block. Widgets are first created without texts; setupUi then calls
 * retranslateUi, which fills them in through Qt's translation lookup. Once created, the widgets
 * belong to Qt's parent tree, and the form only keeps pointers to them.
 */
#include "dialogs/main_dock_widget_form.h"

#include "dialogs/btnstate_widget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include "dialogs/data_tree_widget.h"

namespace {

// Passing the owner to the constructor installs the layout on that widget at once, so it serves
// only for a block's outermost layout; a widget can have just one. The zero margins let the
// controls use the block's full geometry.
template <typename Layout>
Layout* tight_layout(QWidget* owner, const char* name) {
  auto* layout = new Layout(owner);
  layout->setObjectName(name);
  layout->setSpacing(6);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}

QLabel* label_in(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  return label;
}

// Only the maximum is set, so the lower end stays at QSpinBox's default of 0: a maximum of 99
// gives the range 0 to 99. Each box bounds its own value alone.
QSpinBox* spin_in(QWidget* parent, const char* name, int maximum, int minimumWidth) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(name);
  box->setMaximum(maximum);
  box->setMinimumWidth(minimumWidth);
  return box;
}

// The value is set after the range because a spin box clamps a new value to the range in force.
// The box starts at 1.00, moves by 0.01 and accepts 0.00 to 10.00, both ends included.
QDoubleSpinBox* scale_box_in(QWidget* parent, const char* name) {
  auto* box = new QDoubleSpinBox(parent);
  box->setObjectName(name);
  box->setDecimals(2);
  box->setRange(0.0, 10.0);
  box->setSingleStep(0.01);
  box->setValue(1.0);
  return box;
}

// The frame is 16 pixels high and draws its line near the middle, so y lies about 8 pixels above
// the visible line. With y = 30 the line shows near 38, between the first row, which ends at 10 +
// 22 = 32, and the grid starting at 40.
QFrame* line_in(QWidget* parent, const char* name, int y) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setGeometry(10, y, 311, 16);
  frame->setFrameShape(QFrame::HLine);
  frame->setFrameShadow(QFrame::Sunken);
  return frame;
}

// Expands sideways and so takes the spare width of a row, which keeps the controls before it at
// the left. The layout that receives it through addItem becomes its owner.
QSpacerItem* spacer() { return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum); }

} // namespace

// Creates a new set of widgets and overwrites the member pointers, so it has to run before
// anything else uses the form. The dock starts at its minimum height of 654 and can be narrowed
// only from 361 to 350 pixels.
void MainDockWidgetForm::setupUi(QDockWidget* dock) {
  if (dock->objectName().isEmpty()) dock->setObjectName("MainDockWidget");
  dock->resize(361, 654);
  dock->setMinimumSize(350, 654);

  // Created without a parent; dock->setWidget at the end hands it to the dock, and its children go
  // with it.
  widget = new QWidget();
  widget->setObjectName("widget");

  imagetreeWidget = new DataTreeWidget(widget);
  imagetreeWidget->setObjectName("imagetreeWidget");
  imagetreeWidget->setGeometry(10, 10, 341, 121);
  imagetreeWidget->setMinimumSize(296, 100);
  imagetreeWidget->header()->setDefaultSectionSize(100);

  scrollArea = new QScrollArea(widget);
  scrollArea->setObjectName("scrollArea");
  scrollArea->setGeometry(10, 150, 341, 800);
  scrollArea->setMinimumSize(341, 400);
  scrollArea->setWidgetResizable(true);
  scrollAreaWidgetContents = new QWidget();
  scrollAreaWidgetContents->setObjectName("scrollAreaWidgetContents");
  // This is the scroll area's 341 by 800 less one pixel on each side. The contents get no layout
  // of their own, so the blocks inside keep the coordinates given below, and a block that grows in
  // height means moving those under it by hand.
  scrollAreaWidgetContents->setGeometry(0, 0, 339, 798);

  QWidget* contents = scrollAreaWidgetContents;

  layoutWidget = new QWidget(contents);
  layoutWidget->setObjectName("layoutWidget");
  layoutWidget->setGeometry(10, 10, 272, 22);
  auto* horizontalLayout = tight_layout<QHBoxLayout>(layoutWidget, "horizontalLayout");
  label_2 = label_in(layoutWidget, "label_2");
  label_9 = label_in(layoutWidget, "label_9");
  lowOpacspinBox = spin_in(layoutWidget, "lowOpacspinBox", 5000, 60);
  label_10 = label_in(layoutWidget, "label_10");
  highOpacspinBox = spin_in(layoutWidget, "highOpacspinBox", 50000, 60);
  // The casts give the braced list one element type, which a range-based for needs to deduce it.
  // The order of the list is the order on screen from left to right.
  for (QWidget* w : {static_cast<QWidget*>(label_2), static_cast<QWidget*>(label_9),
                     static_cast<QWidget*>(lowOpacspinBox), static_cast<QWidget*>(label_10),
                     static_cast<QWidget*>(highOpacspinBox)}) {
    horizontalLayout->addWidget(w);
  }

  line_2 = line_in(contents, "line_2", 30);
  line = line_in(contents, "line", 140);
  line_3 = line_in(contents, "line_3", 210);

  layoutWidget1 = new QWidget(contents);
  layoutWidget1->setObjectName("layoutWidget1");
  layoutWidget1->setGeometry(10, 40, 262, 100);
  auto* gridLayout = tight_layout<QGridLayout>(layoutWidget1, "gridLayout");
  label = label_in(layoutWidget1, "label");
  xMinspinBox = spin_in(layoutWidget1, "xMinspinBox", 99, 85);
  label_4 = label_in(layoutWidget1, "label_4");
  xMaxspinBox = spin_in(layoutWidget1, "xMaxspinBox", 10000, 85);
  label_5 = label_in(layoutWidget1, "label_5");
  yMinspinBox = spin_in(layoutWidget1, "yMinspinBox", 99, 85);
  label_7 = label_in(layoutWidget1, "label_7");
  yMaxspinBox = spin_in(layoutWidget1, "yMaxspinBox", 10000, 85);
  label_6 = label_in(layoutWidget1, "label_6");
  zMinspinBox = spin_in(layoutWidget1, "zMinspinBox", 99, 85);
  label_8 = label_in(layoutWidget1, "label_8");
  zMaxspinBox = spin_in(layoutWidget1, "zMaxspinBox", 10000, 85);
  // Each inner row is label, minimum, label, maximum for one axis. The table holds const pointers
  // while addWidget wants mutable ones, hence the const_cast; the widgets themselves were not
  // created const. Table row 0 goes to grid row 1, so grid row 0 stays empty.
  const QWidget* rows[3][4] = {{label, xMinspinBox, label_4, xMaxspinBox},
                               {label_5, yMinspinBox, label_7, yMaxspinBox},
                               {label_6, zMinspinBox, label_8, zMaxspinBox}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) gridLayout->addWidget(const_cast<QWidget*>(rows[r][c]), r + 1, c);
  }

  layoutWidget2 = new QWidget(contents);
  layoutWidget2->setObjectName("layoutWidget2");
  layoutWidget2->setGeometry(10, 150, 292, 55);
  auto* verticalLayout_4 = tight_layout<QVBoxLayout>(layoutWidget2, "verticalLayout_4");
  // Made without an owner because layoutWidget2 already has verticalLayout_4 as its layout;
  // addLayout then makes this row a child of that one.
  auto* horizontalLayout_5 = new QHBoxLayout();
  horizontalLayout_5->setObjectName("horizontalLayout_5");
  horizontalLayout_5->setSpacing(6);
  label_11 = label_in(layoutWidget2, "label_11");
  label_12 = label_in(layoutWidget2, "label_12");
  resXSpinBox = scale_box_in(layoutWidget2, "resXSpinBox");
  label_13 = label_in(layoutWidget2, "label_13");
  resYSpinBox = scale_box_in(layoutWidget2, "resYSpinBox");
  label_14 = label_in(layoutWidget2, "label_14");
  resZSpinBox = scale_box_in(layoutWidget2, "resZSpinBox");
  for (QWidget* w : {static_cast<QWidget*>(label_11), static_cast<QWidget*>(label_12),
                     static_cast<QWidget*>(resXSpinBox), static_cast<QWidget*>(label_13),
                     static_cast<QWidget*>(resYSpinBox), static_cast<QWidget*>(label_14),
                     static_cast<QWidget*>(resZSpinBox)}) {
    horizontalLayout_5->addWidget(w);
  }
  verticalLayout_4->addLayout(horizontalLayout_5);
  auto* horizontalLayout_4 = new QHBoxLayout();
  horizontalLayout_4->setObjectName("horizontalLayout_4");
  horizontalLayout_4->setSpacing(6);
  comfirmScaleBtn = new QPushButton(layoutWidget2);
  comfirmScaleBtn->setObjectName("comfirmScaleBtn");
  resetScaleBtn = new QPushButton(layoutWidget2);
  resetScaleBtn->setObjectName("resetScaleBtn");
  horizontalLayout_4->addWidget(comfirmScaleBtn);
  horizontalLayout_4->addWidget(resetScaleBtn);
  horizontalLayout_4->addItem(spacer());
  verticalLayout_4->addLayout(horizontalLayout_4);

  layoutWidget3 = new QWidget(contents);
  layoutWidget3->setObjectName("layoutWidget3");
  layoutWidget3->setGeometry(10, 220, 244, 22);
  auto* horizontalLayout_2 = tight_layout<QHBoxLayout>(layoutWidget3, "horizontalLayout_2");
  label_3 = label_in(layoutWidget3, "label_3");
  DispColorcomboBox = new QComboBox(layoutWidget3);
  DispColorcomboBox->setObjectName("DispColorcomboBox");
  DispColorcomboBox->setMinimumWidth(100);
  // The five empty entries reserve indices 0 to 4. retranslateUi only changes the text of existing
  // entries, so this count must match its colour table.
  for (int i = 0; i < 5; ++i) DispColorcomboBox->addItem(QString());
  horizontalLayout_2->addWidget(label_3);
  horizontalLayout_2->addWidget(DispColorcomboBox);
  horizontalLayout_2->addItem(spacer());

  widget_2 = new BtnstateWidget(contents);
  widget_2->setObjectName("widget_2");
  widget_2->setGeometry(20, 250, 300, 200);
  widget_2->setMinimumSize(300, 100);
  widget_2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

  scrollArea->setWidget(scrollAreaWidgetContents);
  dock->setWidget(widget);

  // Must follow the creation of the labels, buttons and combo entries, since it dereferences their
  // pointers without a check.
  retranslateUi(dock);
  DispColorcomboBox->setCurrentIndex(0);
}

// Can be run again after a language change, because it replaces texts and leaves values and the
// chosen colour index alone. The English text is the lookup key within the "MainDockWidget"
// context, so rewording one here also needs its translation entry changed; without a translation
// the key itself is shown.
void MainDockWidgetForm::retranslateUi(QDockWidget* dock) {
  const auto tr = [](const char* text) { return QCoreApplication::translate("MainDockWidget", text); };
  dock->setWindowTitle(tr("MainDockWidget"));
  label_2->setText(tr("Brightness\uff1a"));
  label_9->setText(tr("low-"));
  label_10->setText(tr("high-"));
  label->setText(tr("xMin: "));
  label_4->setText(tr("xMax: "));
  label_5->setText(tr("yMin: "));
  label_7->setText(tr("yMax: "));
  label_6->setText(tr("zMin: "));
  label_8->setText(tr("zMax: "));
  label_11->setText(tr("Scale\uff1a"));
  label_12->setText(tr("X:"));
  label_13->setText(tr("Y:"));
  label_14->setText(tr("Z:"));
  comfirmScaleBtn->setText(tr("Comfirm"));
  resetScaleBtn->setText(tr("Reset"));
  label_3->setText(tr("Display Color\uff1a"));
  // The order fixes what an index means: 0 is White and 4 is Red. Code that reads the combo box by
  // index depends on it.
  const char* colours[5] = {"White", "Blue", "Green", "Brown", "Red"};
  for (int i = 0; i < 5; ++i) DispColorcomboBox->setItemText(i, tr(colours[i]));
}
