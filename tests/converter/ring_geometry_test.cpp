/*
 * Checks the ring geometry the converter edits: the defaults, the step each button operation
 * applies, the conversion geometry derived from a ring and a source frame size, and the refusal of
 * geometry that cannot be converted. The refusal test also ties CheckConversionGeometry to
 * PrepareRingUnwrap, which must report the same message and fill no buffer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "converter/ring_geometry.h"
#include "converter/unwrap.h"

namespace {

using vq::ApplyRingOperation;
using vq::RingGeometry;
using vq::RingOperation;

TEST(RingGeometry, DefaultsComputeTheInnerRadius) {
  const RingGeometry g = vq::DefaultRingGeometry();
  // The five values are, in order: position across, position down, size across, size down and
  // inner radius, as the button rows below show by which value each operation changes.
  EXPECT_EQ(g, (RingGeometry{115, 35, 390, 380, 35}));
  EXPECT_EQ(vq::ZoomL(g), 275);
}

TEST(RingGeometry, ButtonsStepWithoutLimits) {
  struct Case {
    RingOperation op;
    RingGeometry expected;
  };
  // Each operation starts from fresh defaults, so each row shows one step alone. The outer size
  // changes by 4 while the corner moves by 2, so the centre stays put: GrowOuter takes 115 + 390/2
  // = 310 to 113 + 394/2 = 310.
  const Case cases[] = {
      {RingOperation::MoveLeft, {113, 35, 390, 380, 35}},
      {RingOperation::MoveRight, {117, 35, 390, 380, 35}},
      {RingOperation::MoveUp, {115, 33, 390, 380, 35}},
      {RingOperation::MoveDown, {115, 37, 390, 380, 35}},
      {RingOperation::GrowOuter, {113, 33, 394, 384, 35}},
      {RingOperation::ShrinkOuter, {117, 37, 386, 376, 35}},
      {RingOperation::GrowInner, {115, 35, 390, 380, 36}},
      {RingOperation::ShrinkInner, {115, 35, 390, 380, 34}},
  };
  for (const Case& c : cases) {
    RingGeometry g = vq::DefaultRingGeometry();
    ApplyRingOperation(g, c.op);
    EXPECT_EQ(g, c.expected) << static_cast<int>(c.op);
  }

  RingGeometry g = vq::DefaultRingGeometry();
  for (int i = 0; i < 3; ++i) ApplyRingOperation(g, RingOperation::GrowOuter);
  // Three GrowOuter steps add up: corner 115 − 3·2 = 109, sizes 390 + 3·4 = 402 and 380 + 3·4 =
  // 392.
  EXPECT_EQ(g, (RingGeometry{109, 29, 402, 392, 35}));

  // Nothing keeps the values inside the preview or positive.
  RingGeometry edge{0, 0, 2, 2, 0};
  ApplyRingOperation(edge, RingOperation::MoveLeft);
  ApplyRingOperation(edge, RingOperation::MoveUp);
  ApplyRingOperation(edge, RingOperation::ShrinkOuter);
  ApplyRingOperation(edge, RingOperation::ShrinkInner);
  // Traced: the moves take the corner to −2, −2, ShrinkOuter brings it back to 0, 0 while the
  // sizes drop from 2 to −2, and ShrinkInner takes the radius from 0 to −1.
  EXPECT_EQ(edge, (RingGeometry{0, 0, -2, -2, -1}));

  // Reset restores the defaults whatever the ring held.
  ApplyRingOperation(edge, RingOperation::Reset);
  EXPECT_EQ(edge, vq::DefaultRingGeometry());
}

TEST(RingGeometry, DerivesTheConversionGeometryForAnySourceSize) {
  struct Case {
    int srcW, srcH;
    int cutX, cutY, cutW, cutH, innerSrc, n, outW, outH;
  };
  // At the preview's own 600 × 440 the cut area is the ring unchanged; the 640 × 480 row matches
  // the ring scaled by 640/600 across and 480/440 down, e.g. cutX 115·640/600 ≈ 122.7 → 123 and
  // cutH 380·480/440 = 414.5 → 415.
  const Case cases[] = {
      {600, 440, 115, 35, 390, 380, 35, 190, 478, 155},
      // 207.5 rounds to the even 208; the inner radius scales with rx, not ry.
      {640, 480, 123, 38, 416, 415, 37, 208, 522, 171},
  };
  for (const Case& c : cases) {
    const vq::ConversionGeometry g = vq::DeriveGeometry(vq::DefaultRingGeometry(), c.srcW, c.srcH);
    SCOPED_TRACE(std::to_string(c.srcW) + "x" + std::to_string(c.srcH));
    EXPECT_EQ(g.cutX, c.cutX);
    EXPECT_EQ(g.cutY, c.cutY);
    EXPECT_EQ(g.cutW, c.cutW);
    EXPECT_EQ(g.cutH, c.cutH);
    EXPECT_EQ(g.innerSrc, c.innerSrc);
    EXPECT_EQ(g.n, c.n);
    EXPECT_EQ(g.outW, c.outW);
    EXPECT_EQ(g.outH, c.outH);
    // k is compared without tolerance, so it must be exactly the float 5 / cutH.
    EXPECT_EQ(g.k, 5.0f / static_cast<float>(c.cutH));
    std::string problem;
    EXPECT_TRUE(vq::CheckConversionGeometry(g, problem)) << problem;
  }
}

TEST(RingGeometry, UnusableGeometryIsRefusedBeforeAnyBuffer) {
  struct Case {
    const char* what;
    RingGeometry ring;
    int srcW, srcH;
  };
  // Each row breaks one rule: a size under 4 or negative, an inner radius reaching past the outer
  // one or below zero, an empty frame, sizes that overflow, or a cut area far larger than its
  // frame.
  const Case cases[] = {
      {"cut narrower than 4", {115, 35, 3, 380, 1}, 600, 440},
      {"cut lower than 4", {115, 35, 390, 3, 0}, 600, 440},
      {"negative size", {115, 35, -390, -380, 35}, 600, 440},
      {"inner circle on the outer one", {115, 35, 390, 380, 190}, 600, 440},
      {"inner circle beyond the outer one", {115, 35, 390, 380, 500}, 600, 440},
      {"negative inner radius", {115, 35, 390, 380, -1}, 600, 440},
      {"no frame", {115, 35, 390, 380, 35}, 0, 440},
      {"absurd size", {0, 0, INT_MAX, INT_MAX, 0}, 600, 440},
      {"absurd frame", {115, 35, 390, 380, 35}, 100000, 100000},
      {"cut far wider than a tiny frame", {0, 0, 4044800, 2687232, 196608}, 4, 1},
      {"cut over four times the frame across", {0, 35, 2407, 380, 35}, 600, 440},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(vq::CheckConversionGeometry(vq::DeriveGeometry(c.ring, c.srcW, c.srcH), problem))
        << c.what;
    EXPECT_FALSE(problem.empty()) << c.what;

    vq::RingUnwrap state;
    std::string error;
    // The state must come back with no buffer filled, so the refusal happens before any
    // allocation.
    EXPECT_FALSE(vq::PrepareRingUnwrap(c.ring, c.srcW, c.srcH, state, error)) << c.what;
    EXPECT_EQ(error, problem) << c.what;
    EXPECT_TRUE(state.unwrap.empty() && state.cut.empty() && state.plan.tap.empty()) << c.what;
  }
}

}  // namespace
