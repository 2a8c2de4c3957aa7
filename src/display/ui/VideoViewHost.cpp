/*
 * Holds one program-wide set of hooks, built on first use and replaced whole.
 */
#include "display/ui/VideoViewHost.h"

namespace {
VideoViewHost& Host() {
  static VideoViewHost host;
  return host;
}
}  // namespace

VideoViewHost& GetVideoViewHost() { return Host(); }
void SetVideoViewHost(VideoViewHost host) { Host() = std::move(host); }
