#pragma once
// Minimum-volume enclosing ellipsoid of one cluster's points, found by a
// primal-dual interior-point method on one dual weight per point (at most 20
// Newton steps). A cluster flat in one coordinate is fitted in the other two
// coordinates and lifted to a very thin 3-D ellipsoid (radius 0.01 across).
//
// Axis signs: every axis column is turned so that it points toward increasing
// x; when its x part is (numerically) zero, toward increasing y; else toward
// increasing z. The eigen solver's own signs are arbitrary, and end 0 of a
// cluster follows its main axis, so this keeps the end numbering stable.

#include <Eigen/Core>

#include <string>

class EllipsoidFit {
public:
  // points: 3 x n, one point per column. projection_type: 0 fit in 3-D; 1 / 2
  // / 3 the points share their x / y / z and are fitted in the other two.
  EllipsoidFit(Eigen::MatrixXd points, int projection_type, std::string name, std::string label,
               int tag);

  void run();

  // Valid after run(); always 3-D.
  const Eigen::VectorXd& center() const { return centre_; }
  const Eigen::MatrixXd& shape_matrix() const { return shape_; }
  const Eigen::VectorXd& radii() const { return radii_; }
  const Eigen::MatrixXd& axes() const { return axes_; }  // column k: unit axis k * radius k

  int steps() const { return steps_; }  // Newton steps taken

  // Inner steps, public so that each can be checked on its own.
  void init();
  void iterate();
  void update_shape();
  void newton_direction(double mu);
  void step_length();
  bool converged() const;
  // Radii into radii_, axes returned; prints and throws StageError when the
  // sizes of shape and centre disagree.
  Eigen::MatrixXd compute_axes(const Eigen::MatrixXd& shape, const Eigen::VectorXd& centre);
  void lift_to_3d();

private:
  Eigen::VectorXd u_;        // dual weights
  Eigen::VectorXd z_;        // slacks, driven toward 1 - omega
  Eigen::VectorXd omega_;    // (p_i - c)^T Q (p_i - c)
  Eigen::VectorXd centre_;
  Eigen::MatrixXd shape_;    // Q
  Eigen::MatrixXd p_;        // d x n fitted coordinates
  Eigen::MatrixXd pt_;       // n x d
  Eigen::VectorXd du_;
  Eigen::VectorXd dz_;
  Eigen::MatrixXd axes_;
  Eigen::VectorXd radii_;
  int n_ = 0;
  int d_ = 3;
  float alpha_ = 0.0f;
  std::string name_;
  std::string label_;
  double plane_coordinate_ = 0.0;
  int projection_type_ = 0;
  int steps_ = 0;
};
