#pragma once
// What the movie loop asks of a recorder (panorec's still-AVI recorder). The
// viewer hands one to the playback; without one nothing is recorded.
//
// Call order per movie run, all on the loop thread: Armed once at the start;
// when armed, Start once after the first frame is decoded; then HandOver for
// frames, ResetCounter at each restart of the movie, and Stop once when the
// run ends (also after a Start that returned false is NOT called: Stop follows
// only a successful Start). HandleCommand comes from the UI thread.
#include <cstdint>

#include "engine/engine.h"
#include "media/movie/movie_source.h"

namespace vq::playback {

class RecorderHooks {
 public:
  virtual ~RecorderHooks() = default;

  // Whether the record check box is ticked; sampled once per movie run.
  virtual bool Armed() = 0;
  // Starts recording this run of `source` (opened, decoder ready; its sound
  // may be read from here). May wait for the UI thread (codec dialog,
  // messages). False: nothing is recorded this run and the movie plays on.
  virtual bool Start(AviSource& source) = 0;
  // The frame rendered last, belonging to source frame `sourceFrame`. The
  // pixels are copied before the call returns; it may wait while the
  // writer's queue is full, so that no frame is lost.
  virtual void HandOver(const FrameBuffer& frame, std::int32_t sourceFrame) = 0;
  // The source movie started again from its first frame.
  virtual void ResetCounter() = 0;
  // The run ends: every handed-over frame is written and the file finished
  // before this returns.
  virtual void Stop() = 0;

  // UI thread, before the run is stopped: the program ends on `signal`, so
  // the recording is cut short rather than complete (kept by the rule for
  // jobs that end early: an old file at the output is not replaced).
  virtual void EndEarly(int /*signal*/) {}

  // UI thread: a click on one of the recorder's panel controls (the record
  // check box, the frames-per-second button). False for other controls.
  virtual bool HandleCommand(int /*controlId*/) { return false; }
};

}  // namespace vq::playback
