// Picking and the view's context menu. The interaction modes and the menu
// entries are not built yet: a click in a picking mode and the right button
// do nothing so far.
#include "app/neuro_gl_widget.h"

void NeuroGLWidget::PickPoint() {}

void NeuroGLWidget::ShowContextMenu() {}
