#pragma once
// Which compiled variant of the renderers and effects runs. All give the same
// frame bit for bit; tests and benchmarks pin one to compare them.
namespace vq {

enum class RenderPath { kAuto, kGeneric, kAvx2 };

// kAuto: the fastest variant the processor supports (the default).
void ForceRenderPath(RenderPath path);
bool RenderPathAvailable(RenderPath path);

}  // namespace vq
