// The settings of one source, grouped by what uses them. The engine owns one
// of each; the recorder, the trackers and the settings codecs take them by
// reference, and SourceEngine's accessors are the program's face over them
// (with their clamps and colour rules).
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>

#include "recording/RecordingSettings.h"
#include "tracking/TrackColor.h"

// Frame rates, speed averaging, output mode, camera model and the
// experiment-wide values each engine keeps a copy of.
struct EngineSourceSettings {
    int32_t cameraFrameRate = 0;    // fps
    int32_t trackingFrameRate = 0;  // fps, turns seconds into frame counts
    double speedWindow = 0.0;       // seconds; at least one frame period once set
    int32_t speedSamples = 2;       // frames in the speed window, at least 2
    int32_t outputMode = 1;         // 0..6
    int32_t cameraModel = 0;        // 0..7
    int32_t sendingCoords = 1;
};

// Text drawn into recorded frames. Corners and formats are kept 0-based.
struct OverlaySettings {
    bool timecodeVisible = false;
    int32_t timecodeCorner = 0;  // 0 upper left, 1 upper right, 2 lower right, 3 lower left
    int32_t timecodeFormat = 0;  // 0 "SSSSS.SSSSSS", 1 "HH:MM:SS.SSS"
    TrackColor timecodeColor;
    bool frameNumberVisible = false;
    bool filenameVisible = false;
    int32_t filenameCorner = 0;
    TrackColor filenameColor;
    bool drawResultsInRecordedVideo = false;
    OverlaySettings()
    {
        timecodeColor.Set(1, 255, 1);
        filenameColor.Set(1, 255, 1);
    }
};

// Sync digital outputs of the source.
struct SyncOutputSettings {
    bool outputSyncPulse = true;
    bool outputRecordLevel = true;
    int32_t framesBetweenPulses = 9;
};

// A frame index the file thread and the playback clock move while the
// interface reads it without the engine's lock (whether a file is at its
// end): every access is atomic, and copies take its value.
class SharedFrameIndex {
public:
    SharedFrameIndex() = default;
    SharedFrameIndex(int32_t v) : v_(v) {}
    SharedFrameIndex(const SharedFrameIndex& o) : v_(o.v_.load()) {}
    SharedFrameIndex& operator=(const SharedFrameIndex& o)
    {
        v_.store(o.v_.load());
        return *this;
    }
    SharedFrameIndex& operator=(int32_t v)
    {
        v_.store(v);
        return *this;
    }
    SharedFrameIndex& operator++()
    {
        v_.fetch_add(1);
        return *this;
    }
    operator int32_t() const { return v_.load(); }

private:
    std::atomic<int32_t> v_{0};
};

// The per-source part of file playback.
struct FilePlaybackSettings {
    QString videoFilePath;
    bool hasPath = false;
    bool fileLoaded = false;
    int32_t readerKind = -1;  // -1 none, 0 own MJPEG reader, 1 FFmpeg reader
    int32_t frameCount = 0;
    float nativeFrameRate = 0.0f;
    int32_t workingFrameRate = 0;  // fps, the native rate truncated; 0 without a file
    SharedFrameIndex playbackFrame = 0;
    int32_t lastFrameRead = 0;     // -1 forces the next step to read again
    bool sequentialRead = false;
    float brightness = 1.0f;
    float contrast = 1.0f;
    int32_t playbackState = 1;     // 0 playing, 1 stopped, 2 paused, 3 recording from the file
    int32_t sessionIndex = -1;
    bool dataFromSessions = true;
    bool retrackAvi = false;
    bool reprocessFrame = false;
    bool displayEnabled = false;
    bool refreshRequest = true;    // next frame restarts the display pacing
    int32_t currentFrameNumber = 0;
};

// Brightness and contrast factors the file pane offers; stored factors stay
// inside so that one of the 51 lookup tables always applies.
constexpr float kMinFileImageFactor = 0.1f;
constexpr float kMaxFileImageFactor = 5.0f;
