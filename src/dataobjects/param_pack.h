#pragma once
// The one store of application state shared by the main window, the dock and
// the 3D view. Its users read and write the fields directly.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "dataobjects/data_object.h"
#include "dataobjects/volume.h"

// Display colour of an image (ImageRecord::m_color).
enum DisplayColor : int { White = 0, Blue = 1, Green = 2, Brown = 3, Red = 4 };

// One loaded image. The region and scale fields are carried but read by nothing:
// an image's voxel spacing lives in its volume.
struct ImageRecord {
  std::array<int, 9> m_region{};
  std::array<double, 3> m_scale{{1.0, 1.0, 1.0}};
  int m_color = White;
  std::shared_ptr<Volume<unsigned short>> m_volume;
};

class ParamPack {
public:
  ParamPack() = default;
  ParamPack(const ParamPack&) = delete;
  ParamPack& operator=(const ParamPack&) = delete;

  std::array<std::vector<std::string>, 4> m_stringLists;
  // Settings of the next patch-generation run.
  std::vector<std::string> m_reconImageList;
  std::string m_reconSaveFolder;
  int m_reconMode = 1; // 1: CPU mixture, 0: GPU mixture
  int m_gpuIndex = 0;
  int m_gpuMemoryMB = 0;
  // Images on display, in loading order; the position is the image index.
  std::vector<ImageRecord> m_images;
  int m_displayLow = 0;
  int m_displayHigh = 1000;
  // Carried for the stored layout; nothing reads them.
  std::shared_ptr<INeuronDataObject> m_reservedObject; // emptied by clear-all
  int m_reservedCount = 20;
  Eigen::MatrixXd m_reservedMatrixA;
  std::vector<int> m_reservedIndices;
  Eigen::MatrixXd m_reservedMatrixB;
  int m_reservedFlagA = 2;
  int m_reservedFlagB = 1;
  // Shapes and trees on display.
  std::shared_ptr<INeuronDataObject> m_fiberShapeCluster; // FiberShapeCluster
  std::shared_ptr<INeuronDataObject> m_shapePopulation;   // NeuronShapePopulation
  std::shared_ptr<INeuronDataObject> m_neuronPopulation;  // NeuronPopulation
  std::shared_ptr<INeuronDataObject> m_selectedObject;
};
