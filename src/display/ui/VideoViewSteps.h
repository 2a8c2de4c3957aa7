// Pieces of the video view's editing that stand on their own: the resize
// rule of the eight handles and the clearing of an arena's selections.
#pragma once

class ZQM_Arena;

struct ShapeSize {
  float cx, cy;  // centre
  float c, d;    // half width, half height
  bool changed;  // the handle moved (never while a new shape is drawn open)
};

// New centre and half sizes of a shape of `kind` when `handle` (-1 while a
// new shape is drawn open) moves by (dx, dy) to (x, y); r is a circle's or
// an ellipse's stored aspect. Half sizes a rule changes stay above 4.
ShapeSize ResizeShapeRule(int kind, int handle, float c, float d, float cx, float cy, float r, int dx, int dy, int x,
                          int y);

// Every handle hidden and every area-selected flag cleared.
void ClearArenaSelections(ZQM_Arena& arena);
