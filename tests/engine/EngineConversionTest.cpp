// Camera images into the engine's frame forms, by camera model and frame
// width: which pairs convert, that every reduced size fills exactly the
// frame, and what the recording copy holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "EngineFakes.h"
#include "engine/SourceEngine.h"

namespace {

constexpr uint8_t kSentinel[4] = {1, 2, 3, 4};

struct Row {
    int32_t model;
    int32_t width, height;              // the frame
    int32_t cameraWidth, cameraHeight;  // the camera's image
    bool converts;
    bool copies;  // a recording copy is made
};

size_t RawBytes(int32_t model, int32_t w, int32_t h) { return size_t(w) * size_t(h) * (model == 2 ? 2 : 1); }

// A camera image of a uniform mid grey in the model's format.
std::vector<uint8_t> RawImage(int32_t model, int32_t w, int32_t h)
{
    std::vector<uint8_t> raw(RawBytes(model, w, h), 128);
    return raw;
}

}  // namespace

TEST(EngineConversion, ModelAndWidthChooseTheConversionAndReducedSizesFillTheFrame)
{
    const Row rows[] = {
        {2, 640, 480, 640, 480, true, true},     {3, 640, 480, 640, 480, true, true},
        {4, 640, 480, 640, 480, true, true},     {5, 640, 480, 1280, 960, true, true},
        {5, 960, 720, 960, 720, true, true},     {6, 752, 480, 752, 480, true, true},
        {7, 752, 480, 752, 480, true, true},     {2, 320, 240, 640, 480, true, true},
        {3, 320, 240, 640, 480, true, true},     {4, 320, 240, 640, 480, true, true},
        {5, 320, 240, 1280, 960, true, true},    {6, 376, 240, 752, 480, true, true},
        {7, 376, 240, 752, 480, true, true},     {0, 640, 480, 640, 480, false, false},
        {0, 320, 240, 640, 480, false, false},   {4, 960, 720, 960, 720, false, false},
        {6, 640, 480, 640, 480, false, false},   {2, 752, 480, 752, 480, false, false},
        {2, 320, 240, 320, 240, false, false},  // a reduced size needs a camera image twice its size
    };
    ScopedFakeRecorders recorders;
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "model " << r.model << " at " << r.width << "x" << r.height);
        SourceEngine engine;
        ASSERT_TRUE(engine.Init(0, 1, r.width, r.height));
        engine.SetSourceType(1);
        engine.SetCameraModelCode(r.model);
        engine.SetTrackingMode(2);  // the 3-byte frame is wanted too
        engine.BuildCameraFrameBuffers(r.width, r.height, r.cameraWidth, r.cameraHeight, true);
        FakeRecorder* recorder = FakeRecorderOf(engine);
        ASSERT_NE(recorder, nullptr);
        recorder->frameBuffer16.assign(size_t(r.width) * size_t(r.height) * 2, 0xEE);

        uint8_t* processed = const_cast<uint8_t*>(engine.GetBuffers().processed.Data());
        const size_t pixels = size_t(r.width) * size_t(r.height);
        for (size_t p = 0; p < pixels; ++p)
            std::copy(kSentinel, kSentinel + 4, processed + 4 * p);
        uint8_t* frame24 = engine.GetFrame24();
        ASSERT_NE(frame24, nullptr);
        std::fill(frame24, frame24 + 3 * pixels, uint8_t(1));

        std::vector<uint8_t> raw = RawImage(r.model, r.cameraWidth, r.cameraHeight);
        engine.ConvertCameraImage(raw.data(), processed);

        size_t untouched = 0, untouched24 = 0;
        for (size_t p = 0; p < pixels; ++p) {
            untouched += std::equal(kSentinel, kSentinel + 3, processed + 4 * p);
            untouched24 += frame24[3 * p] == 1 && frame24[3 * p + 1] == 1 && frame24[3 * p + 2] == 1;
        }
        if (!r.converts) {
            EXPECT_EQ(untouched, pixels);
            EXPECT_EQ(untouched24, pixels);
            EXPECT_TRUE(std::all_of(recorder->frameBuffer16.begin(), recorder->frameBuffer16.end(),
                                    [](uint8_t b) { return b == 0xEE; }));
            continue;
        }
        EXPECT_EQ(untouched, 0u);
        EXPECT_EQ(untouched24, 0u);
        // A mid grey stays a grey in every model.
        const uint8_t* centre = processed + 4 * (pixels / 2 + size_t(r.width) / 2);
        EXPECT_NEAR(centre[0], centre[1], 4);
        EXPECT_NEAR(centre[1], centre[2], 4);
        const bool copied = std::any_of(recorder->frameBuffer16.begin(), recorder->frameBuffer16.end(),
                                        [](uint8_t b) { return b != 0xEE; });
        EXPECT_EQ(copied, r.copies);
    }
}

// The camera's studio-range byte as the full-range value a JPEG holds.
uint8_t JpegLuma(uint8_t v) { return uint8_t(std::clamp(std::lround((v - 16) * 255.0 / 219.0), 0L, 255L)); }
uint8_t JpegChroma(uint8_t v) { return uint8_t(std::clamp(std::lround((v - 128) * 255.0 / 224.0 + 128.0), 0L, 255L)); }

TEST(EngineConversion, StingrayRecordingCopyIsTheCameraBytesOrTheirSwappedPairsInJpegRange)
{
    // Black, white and grey of the camera's range land on the ends and the
    // middle of the JPEG range.
    const uint8_t luma[][2] = {{16, 0}, {235, 255}, {126, 128}, {0, 0}, {255, 255}};
    const uint8_t chroma[][2] = {{128, 128}, {16, 1}, {240, 255}, {0, 0}};
    for (const auto& c : luma)
        EXPECT_EQ(JpegLuma(c[0]), c[1]) << int(c[0]);
    for (const auto& c : chroma)
        EXPECT_EQ(JpegChroma(c[0]), c[1]) << int(c[0]);

    ScopedFakeRecorders recorders;
    for (int32_t compression : {1, 0}) {
        SCOPED_TRACE(compression);
        SourceEngine engine;
        ASSERT_TRUE(engine.Init(0, 1, 640, 480));
        engine.SetSourceType(1);
        engine.SetCameraModelCode(2);
        engine.SetCompression(compression);
        engine.BuildCameraFrameBuffers(640, 480, 640, 480, true);
        FakeRecorder* recorder = FakeRecorderOf(engine);
        recorder->frameBuffer16.assign(640 * 480 * 2, 0);
        std::vector<uint8_t> raw(640 * 480 * 2);
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = uint8_t(i * 7 + i / 640);
        engine.ConvertCameraImage(raw.data(), const_cast<uint8_t*>(engine.GetBuffers().processed.Data()));
        for (size_t i = 0; i < raw.size(); i += 2) {
            // The MPEG-4 writer (1) takes the camera's U Y V Y bytes as they
            // are; the MJPEG writer (0) Y U Y V, in the full range of a JPEG.
            const uint8_t first = compression == 1 ? raw[i] : JpegLuma(raw[i + 1]);
            const uint8_t second = compression == 1 ? raw[i + 1] : JpegChroma(raw[i]);
            ASSERT_EQ(recorder->frameBuffer16[i], first) << i;
            ASSERT_EQ(recorder->frameBuffer16[i + 1], second) << i;
        }
    }
}

TEST(EngineConversion, GreyExpandsIntoThreeEqualBytesAndAZero)
{
    for (int32_t count : {0, 1, 15, 16, 17, 33, 640 * 480}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> grey(size_t(count) + 1);
        for (int32_t i = 0; i < count; ++i)
            grey[size_t(i)] = uint8_t(i * 31 + 5);
        std::vector<uint8_t> out(size_t(count) * 4 + 4, 0xCC);
        ExpandGrayToBgra(grey.data(), out.data(), count);
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t g = grey[size_t(i)];
            ASSERT_EQ(out[4 * size_t(i)], g) << i;
            ASSERT_EQ(out[4 * size_t(i) + 1], g) << i;
            ASSERT_EQ(out[4 * size_t(i) + 2], g) << i;
            ASSERT_EQ(out[4 * size_t(i) + 3], 0) << i;
        }
        // Nothing is written past the last pixel.
        EXPECT_EQ(out[size_t(count) * 4], 0xCC);
    }
}
