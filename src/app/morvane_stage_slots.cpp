// The slots that start the stages (patch generation, local and long-range
// tracing, segmentation, fine-tuning). Their dialogs are not built yet, so the
// actions exist in the tool bar and do nothing.
#include "app/morvane.h"

void Morvane::on_actionFine_tune_Module_triggered() {}
void Morvane::on_actionNeuron_Reconstruction_triggered() {}
void Morvane::on_actionTracing_triggered() {}
void Morvane::gaussCluster_slot() {}
void Morvane::dialog_need_gpuInfo_slot() {}
void Morvane::on_actionSynchron_triggered() {}
void Morvane::SegmentImage_slot(QString) {}
void Morvane::ReconstructImage_slot(QString) {}
