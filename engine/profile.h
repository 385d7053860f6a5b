#pragma once
// Everything in which the engine of `panorec` and `panoview` differs, chosen
// once at start-up. The engine code reads these fields and never asks which
// program it runs in.
#include <cstdint>

namespace vq {

struct PixelSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct EngineProfile {
  // panoview shows only stills whose width and height are multiples of 4.
  bool stillSizeMultipleOf4 = false;

  // FrameBuffer and WorkBuffer: one block each, allocated once.
  std::int32_t frameBlockBytes = 2'000'000;

  // Frame size: fullFrame when the panorama has at least fullFrame.height rows,
  // else fh = H and fw = round(smallFrameAspect · H).
  PixelSize fullFrame{400, 300};
  float smallFrameAspect = 1.3333f;
  // fullFrame whatever the panorama's height (a size asked for by `vq render`).
  bool fullFrameAlways = false;

  // Window picture size (the video window's picture area). When
  // resizePictureOnPrepare is set, PreparePanorama picks pictureForFullFrame
  // or pictureForSmallFrame and asks the host to resize the video window.
  PixelSize pictureAtStart{480, 360};
  bool resizePictureOnPrepare = true;
  PixelSize pictureForFullFrame{480, 360};
  PixelSize pictureForSmallFrame{400, 300};

  // Widest-view search of PreparePanorama: F starts at fovSearchStart and is
  // divided by fovSearchDivisor while the view is taller than the panorama.
  float fovSearchStart = 120.0f;
  float fovMaxBeforeSearch = 120.0f;
  float fovSearchDivisor = 1.01f;

  // Start-up view (before the first picture).
  float startFov = 96.0f;
  float startFovMin = 24.0f;
  float startFovMax = 96.0f;
  std::int32_t startSpeed = 5;

  // Render step: sine and cosine from the 0.01-degree tables or computed
  // directly; camera recomputed only when fov changes or on every step.
  bool directSinCos = false;
  bool cameraEveryStep = false;
  // Ask the host to raise the process priority for each render step.
  bool raisePriorityWhileRendering = false;

  // Presentation (read by the host): bottom frame rows left out of the
  // shown source rectangle, offset of the picture in the video window, and
  // smooth (halftone) stretching.
  std::int32_t presentHiddenBottomRows = 2;
  std::int32_t presentOffset = 0;
  bool presentHalftone = true;
  // The frame number also goes to the status-bar progress bar.
  bool reportsProgressBar = true;
};

EngineProfile PanorecProfile();
EngineProfile PanoviewProfile();

}  // namespace vq
