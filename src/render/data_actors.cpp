/*
 * Turns plain points into VTK actors of one colour: a point cloud as a single vertex cell, or
 * curves as one polyline each. Both builders copy the coordinates, attach a colour array and tell
 * the mapper where to read it. The array must have one entry per point for the cloud and one per
 * curve for the tree.
 */
#include "render/data_actors.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkUnsignedCharArray.h>

namespace {

vtkSmartPointer<vtkUnsignedCharArray> colour_array(vtkIdType tuples, const Rgb8& colour) {
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  // Set before the number of tuples, because the storage is sized as tuples times components.
  colours->SetNumberOfComponents(3);
  colours->SetName("Colors");
  colours->SetNumberOfTuples(tuples);
  for (vtkIdType i = 0; i < tuples; ++i) {
    colours->SetTypedTuple(i, colour.data());
  }
  return colours;
}

} // namespace

vtkSmartPointer<vtkActor> build_shape_actor(const std::vector<Point5D>& points, const Rgb8& colour) {
  auto vtkPts = vtkSmartPointer<vtkPoints>::New();
  auto vertices = vtkSmartPointer<vtkCellArray>::New();
  const auto count = static_cast<vtkIdType>(points.size());
  // The announced size must equal the number of InsertCellPoint calls that follow.
  vertices->InsertNextCell(count);
  for (vtkIdType i = 0; i < count; ++i) {
    const Point5D& p = points[static_cast<size_t>(i)];
    vertices->InsertCellPoint(vtkPts->InsertNextPoint(p.x, p.y, p.z));
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(vtkPts);
  poly->SetVerts(vertices);
  poly->GetPointData()->SetScalars(colour_array(count, colour));

  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(poly);
  mapper->SetScalarModeToUsePointData();
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  actor->GetProperty()->SetPointSize(3.0);
  return actor;
}

vtkSmartPointer<vtkActor> build_tree_actor(const std::vector<std::vector<Point5D>>& curves, const Rgb8& colour) {
  auto vtkPts = vtkSmartPointer<vtkPoints>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& curve : curves) {
    // An empty curve still takes a cell, which keeps the number of cells equal to the number of
    // colours. Curves share no points: where two meet, the point is stored twice.
    lines->InsertNextCell(static_cast<vtkIdType>(curve.size()));
    for (const Point5D& p : curve) {
      lines->InsertCellPoint(vtkPts->InsertNextPoint(p.x, p.y, p.z));
    }
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(vtkPts);
  poly->SetLines(lines);
  // The poly data holds only lines, so cell i is curve i and takes colour entry i.
  poly->GetCellData()->SetScalars(colour_array(static_cast<vtkIdType>(curves.size()), colour));
  poly->BuildCells();

  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(poly);
  mapper->SetScalarModeToUseCellData();
  mapper->Update();
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  actor->GetProperty()->SetLineWidth(2.0);
  return actor;
}
