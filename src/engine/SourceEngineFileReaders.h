// What a file source's engine holds of its open video file: the two
// readers, the decoder of the per-frame data records with its record buffer,
// the settings blocks the file carries, and the file's 3-byte frame image.
#pragma once
#include <opencv2/core/mat.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "settings/AviFrameData.h"
#include "settings/SettingsBlockSet.h"
#include "avi/FfmpegAviReader.h"
#include "avi/MjpegAviReader.h"

struct EngineFileReaders {
    MjpegAviReader mjpeg;                     // the own reader (one per source)
    MjpegAviInfo mjpegInfo;
    std::unique_ptr<FfmpegAviReader> ffmpeg;  // null unless an FFmpeg file is open
    std::unique_ptr<AviFrameData> decoder;    // the per-frame data records
    std::vector<uint8_t> record;              // one frame's stored record
    std::unique_ptr<std::vector<uint8_t>> dataBlock;  // the file's settings blocks, as stored
    std::unique_ptr<SettingsBlockSet> records;
    cv::Mat image;                            // the file frame, 3 bytes per pixel, as processed
    double framePeriod = 0.0;                 // seconds
    // The frame the FFmpeg reader gives next when read in sequence, -1 when
    // not known: the playback steps and the 3-D reconstruction's reads of
    // the records share the reader.
    int32_t nextSequentialFrame = -1;
    std::array<uint8_t, 16> reservedWords{};  // the AVI main header's four reserved words
    // A recording made from the file: its start time and first frame number.
    double recordingStartTime = 0.0;
    int32_t recordingFirstFrame = 0;
};
