#pragma once
// The 3D view's interaction modes; the values are stored as plain ints.

enum class InteractMode : int { Normal = 1, Line = 2, Point = 3, Soma = 4, Tree = 5, Draw = 6, Shape = 8 };
