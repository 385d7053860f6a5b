// Dragging the circles on the preview does what the arrow buttons do.
#include "converter/ring_drag.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace vq {
namespace {

RingGeometry Pressed(std::initializer_list<RingOperation> operations) {
  RingGeometry g = DefaultRingGeometry();
  for (const RingOperation op : operations) ApplyRingOperation(g, op);
  return g;
}

TEST(RingDrag, APressTakesTheNearestThing) {
  // The defaults: centre (310, 225), outer ellipse 195 × 190, inner radius 35.
  const RingGeometry g = DefaultRingGeometry();
  struct Case {
    PreviewPoint at;
    RingGrip grip;
  } const cases[] = {
      {{310, 35}, RingGrip::Outer},         // on the top of the outer circle
      {{310 + 195 + 6, 225}, RingGrip::Outer},  // just outside its right side
      {{310, 415 - 7}, RingGrip::Outer},    // just inside its bottom
      {{310 + 35 + 7, 225}, RingGrip::Inner},
      {{310, 225 - 30}, RingGrip::Inner},
      {{310, 225}, RingGrip::Centre},       // the blind centre itself
      {{310 + 100, 225 + 60}, RingGrip::Centre},
      {{10, 10}, RingGrip::None},           // the corner, outside the ring
      {{310 + 195 + 9, 225}, RingGrip::None},
  };
  for (const Case& c : cases) EXPECT_EQ(GripAt(g, c.at), c.grip) << c.at.x << ", " << c.at.y;

  // A small ring whose edges are both within reach: the nearer one.
  const RingGeometry small{100, 100, 40, 40, 14};
  EXPECT_EQ(GripAt(small, {120 + 18, 120}), RingGrip::Outer);
  EXPECT_EQ(GripAt(small, {120 + 15, 120}), RingGrip::Inner);
}

TEST(RingDrag, DragsAsTheArrowsStep) {
  const RingGeometry g = DefaultRingGeometry();
  using Op = RingOperation;
  EXPECT_EQ(DragRing(g, RingGrip::Centre, {300, 200}, {306, 196}),
            Pressed({Op::MoveRight, Op::MoveRight, Op::MoveRight, Op::MoveUp, Op::MoveUp}));
  EXPECT_EQ(DragRing(g, RingGrip::Outer, {310, 35}, {310.4, 29}), Pressed({Op::GrowOuter, Op::GrowOuter, Op::GrowOuter}));
  EXPECT_EQ(DragRing(g, RingGrip::Outer, {505, 225}, {501, 225}), Pressed({Op::ShrinkOuter, Op::ShrinkOuter}));
  EXPECT_EQ(DragRing(g, RingGrip::Inner, {345, 225}, {348, 225}), Pressed({Op::GrowInner, Op::GrowInner, Op::GrowInner}));
  // Between the arrows' steps, and back to where it began.
  EXPECT_EQ(DragRing(g, RingGrip::Centre, {300, 200}, {301, 200}).xPos, g.xPos + 1);
  EXPECT_EQ(DragRing(g, RingGrip::Centre, {300, 200}, {300, 200}), g);
  EXPECT_EQ(DragRing(g, RingGrip::None, {10, 10}, {90, 90}), g);
}

TEST(RingDrag, CirclesDoNotTurnInsideOut) {
  const RingGeometry g = DefaultRingGeometry();
  // The inner circle dragged onto the centre stops at radius 0.
  EXPECT_EQ(DragRing(g, RingGrip::Inner, {340, 225}, {310, 225}).innerRadius, 5);
  EXPECT_EQ(DragRing(g, RingGrip::Inner, {350, 225}, {310, 225}).innerRadius, 0);
  // The outer circle dragged to the centre keeps a 4 × 4 cut area about it.
  const RingGeometry shrunk = DragRing(g, RingGrip::Outer, {310, 35}, {310, 225});
  EXPECT_EQ(shrunk.ySize, 4);
  EXPECT_EQ(shrunk.xSize, 14);
  EXPECT_EQ(RingCentre(shrunk).x, RingCentre(g).x);
  EXPECT_EQ(RingCentre(shrunk).y, RingCentre(g).y);
}

}  // namespace
}  // namespace vq
