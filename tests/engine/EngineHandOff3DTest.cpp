// The end of a tracked camera frame without a recording: the engine hands
// the LEDs (LED mode) or the colour markers (marker modes) of its animal to
// the calibrated 3-D reconstruction, each switched-on object's point
// measured from the bottom of the frame, (0, 0) for one not found.
#include <gtest/gtest.h>

#include <vector>

#include "EngineFakes.h"
#include "EngineTestAccess.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "engine/Calib3DBridge.h"
#include "sync/DaqmxDigitalDevice.h"

namespace {

struct Expected {
    int target;
    bool valid;
    float x, y;
};

TEST(EngineHandOff3D, TheTrackingModesObjectsBecomeTheCamerasPoints)
{
    struct Case {
        int mode;
        std::vector<Expected> points;  // every other target: not valid, (0, 0)
    };
    // LED 1 found at (10, 8), LED 3 switched on but lost; marker 6 found at
    // (20, 30), marker 12 switched on but lost. Frames of 64 x 48.
    const std::vector<Case> cases = {
        {2, {{0, true, 10.0f, 40.0f}, {2, true, 0.0f, 0.0f}}},
        {3, {{5, true, 20.0f, 18.0f}, {11, true, 0.0f, 0.0f}}},
        {4, {{5, true, 20.0f, 18.0f}, {11, true, 0.0f, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ScopedFakeRecorders recorders;
        FakeOutputLines lines;
        SourceEngine engine;
        engine.SetOutputLines(&lines);
        ASSERT_TRUE(engine.Init(3, 1, 64, 48));
        CMetr3D metr;
        CZyrema manager(64, 48, false);
        Calib3DBridge bridge(manager, metr);
        manager.SetCalibrated(true);
        ASSERT_TRUE(metr.IsReconstructionOn());
        // Points of an earlier frame that this one replaces.
        for (int j = 0; j < kMaxTargets3D; ++j)
            metr.SetTargetEnabled(3, j, true);
        SetEngine3DReconstruction(&bridge);

        ZQM_OneRat& rat = *engine.GetTrackedAnimal();
        for (ZQM_LED& l : rat.leds)
            l.active = l.found = false;
        for (ZQM_Marker& m : rat.markers)
            m.active = m.found = false;
        rat.leds[0].active = rat.leds[0].found = true;
        rat.leds[0].full.x = 10;
        rat.leds[0].full.y = 8;
        rat.leds[2].active = true;
        rat.markers[5].active = rat.markers[5].found = true;
        rat.markers[5].full.x = 20;
        rat.markers[5].full.y = 30;
        rat.markers[11].active = true;
        engine.SetTrackingMode(c.mode);
        SourceEngineTestAccess::HandOffTo3D(engine);
        SetEngine3DReconstruction(nullptr);

        const int targets = c.mode == 2 ? kLedCount : kMarkerCount;
        for (int j = 0; j < kMaxTargets3D; ++j) {
            SCOPED_TRACE(j);
            Expected e{j, false, 0.0f, 0.0f};
            for (const Expected& p : c.points)
                if (p.target == j)
                    e = p;
            const CMetr3D::CameraPoint& p = metr.GetCameraPoint(3, j);
            EXPECT_EQ(p.valid != 0, e.valid && j < targets);
            EXPECT_EQ(p.x, e.x);
            EXPECT_EQ(p.y, e.y);
        }
    }
}

}  // namespace
