#pragma once
// The panorama view engine: the current panorama, the view state, the frame
// buffers with their lookup tables, and the steps that run on them.
//
// Threads: PreparePanorama, RenderStep and the effects run on the playback
// thread; RenderStep and the effects hand bands of frame rows to the
// engine's render threads and return once all are done, so nothing outlives
// the step. The UI thread writes the ViewState inputs (quality, effects, motion
// inputs, speed, frozen) at any time; every ViewState field is a single atomic
// value, read where it is used. Present (and so MotionStep) may also be called
// from the UI thread. Everything else in Engine belongs to the playback thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/profile.h"
#include "engine/projection.h"

namespace vq {

struct Engine;
class BandWorkers;

// A panorama whose rows are made only when a view reaches them (a movie
// picture converted from its decoded planes row band by row band), so a
// narrow view of a large picture does not pay for the whole picture.
class PanoramaRows {
 public:
  virtual ~PanoramaRows() = default;
  // Makes pixel rows first .. last (buffer rows, bottom-up, inside the
  // picture) hold their values. Called by the render step's workers, several
  // at once; returns when the rows may be read.
  virtual void Need(std::int32_t first, std::int32_t last) = 0;
};

// The current source panorama: W × H 32-bit BGRX pixels, bottom-up, stride 4·W.
// The pixels belong to whoever installed the picture (still loader, AVI reader).
struct PanoramaImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  const std::uint32_t* pixels = nullptr;
  std::int32_t rowStride = 0;  // 4 · width, set by PreparePanorama
  // Null: every row is ready. Otherwise the render step asks it for the rows
  // it reads before it reads them; it belongs to whoever installed the picture.
  PanoramaRows* rows = nullptr;
};

// What the engine reports to the control panel and asks of presentation. The
// viewer implements it; the default does nothing, which is what `vq` and the
// tests need. Calls come from the thread that runs the engine step named.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // PreparePanorama: the panel's picture size, audio and type fields.
  virtual void ShowPictureInfo(std::string_view /*size*/, std::string_view /*audio*/,
                               std::string_view /*type*/) {}
  // PreparePanorama (panorec): the new window picture size, in pixels.
  virtual void ResizeVideoWindow(std::int32_t /*width*/, std::int32_t /*height*/) {}
  // RenderStep, when not frozen: the position slider (and progress bar).
  virtual void ShowFrameNumber(std::int32_t /*frameNumber*/) {}
  // Present, after the motion step: show the finished frame.
  virtual void DrawFrame(const Engine& /*engine*/) {}
  // End of RenderStep: let the calling thread handle one pending message.
  virtual void DispatchPendingMessage() {}
  // Around each RenderStep when the profile asks for it.
  virtual void SetRenderPriority(bool /*raised*/) {}
};

enum Quality : std::int32_t { kDraft = 0, kMixed = 1, kHigh = 2 };

// One instance; every field a single atomic value (see the thread note above).
struct ViewState {
  std::atomic<float> pan{0.0f};   // degrees, [-180, 180]; positive turns toward higher columns
  std::atomic<float> tilt{0.0f};  // degrees; positive looks down
  std::atomic<float> fov{96.0f};  // horizontal field of view, degrees
  std::atomic<float> fovMin{24.0f};
  std::atomic<float> fovMax{96.0f};
  std::atomic<float> tiltMax{0.0f};
  std::atomic<float> tiltMin{0.0f};
  std::atomic<std::int32_t> quality{kHigh};
  std::atomic<bool> sharpen{false};
  std::atomic<bool> soften{false};
  std::atomic<bool> inverse{false};
  std::atomic<bool> noise{false};
  std::atomic<bool> fog{false};
  std::atomic<bool> moving{false};
  std::atomic<std::int32_t> cursorX{0};  // window pixels; displacement = cursor − anchor
  std::atomic<std::int32_t> cursorY{0};
  std::atomic<std::int32_t> anchorX{0};
  std::atomic<std::int32_t> anchorY{0};
  std::atomic<bool> fovDecreasing{false};
  std::atomic<bool> fovIncreasing{false};
  std::atomic<std::int32_t> speed{5};  // 1..50
  std::atomic<bool> frozen{false};
  std::atomic<std::int32_t> frameNumber{0};
  std::atomic<bool> renderSuppressed{false};
  // Output projection (see engine/projection.h) and the perspective family's
  // parameter (0 flat geometry .. 1 stereographic), read by the render step.
  std::atomic<std::int32_t> projection{kFlat};
  std::atomic<float> perspective{1.0f};
  // The viewers' zoom: widening the flat view past fovMax carries on into the
  // perspective family, and narrowing that family comes back (off for `vq`).
  std::atomic<bool> widenIntoPlanet{false};
  // Set by a command to fly from the perspective family back to the flat view
  // at the horizon; the motion step takes it and animates the flight.
  std::atomic<bool> flyToFlat{false};
  // Motion step working values: targets equal pan and tilt outside the step;
  // vHalf is the half vertical field of view for lastFov.
  std::atomic<float> panTarget{0.0f};
  std::atomic<float> tiltTarget{0.0f};
  std::atomic<float> lastFov{0.0f};
  std::atomic<float> vHalf{0.0f};
};

// The 40-byte bitmap header that describes the frame.
struct BitmapInfoHeader {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // positive: bottom-up
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 32;
  std::uint32_t biCompression = 0;  // BI_RGB
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// The rendered view. The block outlives every frame size; the effects read the
// row (and one pixel) after the frame, so the block always has room for them.
struct FrameBuffer {
  std::vector<std::uint32_t> block;
  BitmapInfoHeader header;
  std::int32_t width = 0;  // fw
  std::int32_t height = 0;  // fh
  std::int32_t frameBytes = 0;
  std::int32_t framePixels = 0;
  float aspect = 0.0f;  // fh / fw
  std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;

  std::uint32_t* pixels() { return block.data(); }
  const std::uint32_t* pixels() const { return block.data(); }
};

inline constexpr std::int32_t kTableIndexMax = 4096;    // ratio tables: 4097 entries
inline constexpr std::int32_t kSinTableHalf = 18000;    // sine/cosine: -18000..18000

// Lookup tables. Sine and cosine are built once at start-up, the rest by every
// PreparePanorama for the picture's W and H.
struct EngineTables {
  std::vector<float> sin;  // index i + kSinTableHalf: sin(i/100 degrees)
  std::vector<float> cos;
  std::vector<std::int32_t> hyp;        // round(4096·sqrt(1 + x²))
  std::vector<std::int32_t> angle;      // source columns
  std::vector<std::int32_t> angleFine;  // 1/256 source columns
  std::vector<std::int32_t> rowUpper;
  std::vector<std::int32_t> rowLower;
  std::vector<std::int32_t> colFrontRight;
  std::vector<std::int32_t> colFrontLeft;
  std::vector<std::int32_t> colBackRight;
  std::vector<std::int32_t> colBackLeft;
  std::vector<std::int32_t> product;  // 256 × 256, entry p·256 + q = p·q
  // The four column tables back to back (front right, front left, back left,
  // back right), so the nearest renderer picks its case with one index.
  std::vector<std::int32_t> columnsByCase;
  float columnsPerRadian = 0.0f;      // s = W / (2π)
  std::int32_t halfTurnFine = 0;      // 128·W
  std::int32_t quarterTurnFine = 0;   // 64·W
};

// Camera values kept between render steps, and the integer camera of the last step.
struct CameraCache {
  float cachedFov = 0.0f;
  float fovRad = 0.0f;
  float focal = 0.0f;
  float scale = 0.0f;
  std::int32_t m[9] = {};
};

// The lens of the projections beyond the flat view (engine/projection.h),
// rebuilt when what it was built for changes; the rotation every step.
struct LensTables {
  std::int32_t projection = kFlat;
  float perspective = -1.0f;
  float fov = 0.0f;
  std::int32_t width = 0, height = 0;
  // Frame pixel (c, r) lies x = c + xOffset, y = r + yOffset pixels right of
  // and above the optical axis.
  float xOffset = 0.0f, yOffset = 0.0f;
  // Radial projections, entry round(ρ · kLensRadialDensity) for the distance
  // ρ = hypot(x, y): the camera direction is (x·side, y·side, forward).
  std::vector<float> radialSide;     // sin θ / ρ
  std::vector<float> radialForward;  // cos θ
  // Pannini, per frame column: the direction is (side, y·height, forward),
  // then made unit length.
  std::vector<float> columnSide, columnForward, columnHeight;
  // Pan after tilt, times the ray scale, row-major.
  float rotation[9] = {};
};
inline constexpr float kLensRadialDensity = 16.0f;  // entries per frame pixel of ρ
// Ray components of the lens are unit directions times 2^18: the ratio
// arithmetic needs them below 2^19.
inline constexpr float kLensRayScale = 262144.0f;

// The flight back to the flat view, started and advanced by the motion step.
struct ViewFlight {
  std::atomic<bool> active{false};
  std::atomic<float> fromTilt{0.0f};
  std::atomic<float> fromFov{0.0f};
  std::atomic<float> fromPerspective{0.0f};
  std::atomic<std::int64_t> startNs{0};  // steady clock
};
inline constexpr double kFlightSeconds = 0.5;

// Window picture size: set by PreparePanorama and by the viewer's size commands.
struct WindowPicture {
  std::atomic<std::int32_t> width{0};
  std::atomic<std::int32_t> height{0};
  // Written by the viewer (UI thread): device pixels per picture pixel (a
  // HiDPI scale), and whether a picture larger than the frame is rendered at
  // its own device pixels instead of showing the frame stretched.
  std::atomic<float> pixelRatio{1.0f};
  std::atomic<bool> sharp{false};
};

// The frame the screen shows when the picture is sharp: the view rendered at
// the picture's device pixels, square pixels, the same horizontal field of
// view as the frame. It has its own camera and lens, built for its size; the
// specified frame (engine.frame) stays what the recorder and `vq` take.
// Playback thread, except the two flags; while a render step runs,
// engine.frame and this frame trade places, so no other thread may look at
// either then.
struct ScreenFrame {
  FrameBuffer frame;
  std::vector<std::uint32_t> work;
  CameraCache camera;
  LensTables lens;
  // The last render step drew this frame rather than engine.frame.
  std::atomic<bool> shown{false};
  // Set while someone takes engine.frame after each step (a recording): the
  // specified frame is then rendered too.
  std::atomic<bool> specifiedToo{false};
};
// Largest sharp frame; a larger picture shows the frame stretched.
inline constexpr std::int64_t kMaxScreenPixels = std::int64_t{4096} * 4096;

struct Engine {
  // Start-up initialisation: allocates the FrameBuffer and WorkBuffer blocks,
  // builds the sine and cosine tables and sets the start-up view.
  explicit Engine(const EngineProfile& profile, EngineHost* host = nullptr);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  EngineProfile profile;
  PanoramaImage image;
  ViewState view;
  FrameBuffer frame;
  std::vector<std::uint32_t> work;  // WorkBuffer, same size as the frame block
  EngineTables tables;
  CameraCache camera;
  LensTables lens;
  ViewFlight flight;
  WindowPicture picture;
  ScreenFrame screen;
  // True once PreparePanorama has accepted the installed picture; RenderStep
  // does nothing before that (and after a picture it refused).
  bool prepared = false;

  EngineHost& host() { return m_host ? *m_host : m_nullHost; }

  // The render step's threads (see SetRenderThreads), made by the first step
  // that needs them and kept for the next; the playback thread's.
  std::int32_t renderThreads = 0;  // 0: one per core
  std::unique_ptr<BandWorkers> workers;

 private:
  EngineHost* m_host = nullptr;
  EngineHost m_nullHost;
};

// Largest panorama PreparePanorama accepts: halfTurnFine (128·W) and the
// renderers' pixel indices (below W·H) must stay within 32 bits.
inline constexpr std::int32_t kMaxPanoramaWidth = 1 << 24;
inline constexpr std::int64_t kMaxPanoramaPixels = std::int64_t{1} << 31;

// Sizes the frame, builds the tables and sets the initial view for the picture
// installed in engine.image. A picture the tables cannot describe (no pixels,
// width outside 1..kMaxPanoramaWidth, height below 2, kMaxPanoramaPixels
// pixels or more) is refused: the engine
// stays unprepared and RenderStep draws nothing until a usable picture comes.
void PreparePanorama(Engine& engine);

// fw × fh and the values derived from them (header, aspect, x0..y1).
void SetFrameSize(FrameBuffer& frame, std::int32_t fw, std::int32_t fh);

// Half vertical field of view, degrees, of the current frame for a horizontal
// field of view of `fovDegrees`.
float verticalHalfFov(const Engine& engine, float fovDegrees);

// One frame: camera, renderer by quality, effects, Present, one pending message.
// The rows of the frame are split across the render threads; the frame is
// the same byte for byte whatever their number.
void RenderStep(Engine& engine);
// How many threads the render step and the effects use: 1 keeps them on the
// calling thread, 0 (the start) one per core (DefaultBandCount). From the
// thread that renders, between steps.
void SetRenderThreads(Engine& engine, std::int32_t threads);
// The engine's render threads, made on first use.
BandWorkers& RenderWorkers(Engine& engine);
// Builds the integer camera (engine.camera.m) from the current pan, tilt, fov;
// for a projection other than the flat view, the lens instead.
void UpdateCamera(Engine& engine);
// The lens tables and rotation for the current projection, pan, tilt and fov.
void UpdateLens(Engine& engine);
void RenderNearest(Engine& engine);
void RenderBilinear(Engine& engine);
// Angle of the vector with sideways part a and forward part b, 1/256 column.
std::int32_t FineAtan2(const EngineTables& tables, std::int32_t a, std::int32_t b);

// The size of the sharp frame for the current picture, or nothing (0 × 0)
// when the picture is not sharp: sharpness off, a picture not larger than the
// frame in both directions, or one beyond kMaxScreenPixels.
PixelSize ScreenFrameSize(const Engine& engine);
// Playback thread, at the start of a render step: gives engine.screen the
// size ScreenFrameSize asks for (allocating only when it grows). False when
// the specified frame is what the screen shows.
bool PrepareScreenFrame(Engine& engine);
// The frame the last render step showed: engine.screen.frame or engine.frame.
const FrameBuffer& ShownFrame(const Engine& engine);
FrameBuffer& ShownFrame(Engine& engine);

// Runs the motion step, then asks the host to draw the frame.
void Present(Engine& engine);
void MotionStep(Engine& engine);
float clampTilt(const Engine& engine, float tilt);
// One zoom step of the motion step: narrowing wins over widening. The flat
// view keeps its bounds; with widenIntoPlanet it carries on into the
// perspective family past fovMax and comes back below it. The other
// projections zoom between fovMin and their widest field of view.
void ZoomStep(Engine& engine, bool narrowing, bool widening);
// The tilt limits of the current projection: the flat view's rules, else the
// projection's own (the perspective family part of the way from the flat
// view's limits at fovMax to ±180, by its parameter).
float ClampProjectionTilt(const Engine& engine, float tilt);
// A projection chosen by a command, with the view it opens with (the pan
// stays): the little planet looks straight down at its default field of
// view, fisheye and Pannini take theirs with the tilt kept inside their
// limits, and the flat view comes back no wider than fovMax with its own
// tilt limits. Leaving the little planet returns to the horizon. A running
// flight ends.
void ChooseProjection(Engine& engine, Projection projection);
// The view `progress` (0 .. 1) of the way along a flight from the family view
// (tilt, fov, perspective) to the flat view at the horizon at fovMax; at 1
// the flat view itself.
void SetFlightView(Engine& engine, float fromTilt, float fromFov, float fromPerspective, double progress);

// Sets pan, tilt and fov (with the motion targets) as a command would. Pan is
// wrapped into [-180, 180].
void SetView(Engine& engine, float pan, float tilt, float fov);

}  // namespace vq
