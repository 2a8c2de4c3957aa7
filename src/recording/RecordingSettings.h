// The recording settings of a source: what the recorder reads of its engine's
// settings (names, folder, writer, output flags, the recorded-objects header).
// The engine owns one and changes it through its accessors.
#pragma once
#include <QString>
#include <cstdint>

// Names of the current recording's files: the four name buffers hold at most
// kNameLength characters.
struct RecordingFileNames {
    static constexpr int kNameLength = 256;
    QString temporaryAviPath;
    QString temporaryDvtPath;
    QString aviPath;
    QString dvtPath;
    QString aviName = QStringLiteral("filename");
    QString dvtName = QStringLiteral("filename");
    QString temporaryAviName = QStringLiteral("filename");
    QString temporaryDvtName = QStringLiteral("filename");
    // The user confirmed overwriting the files under the temporary paths;
    // otherwise the recorder creates them only where nothing exists.
    bool overwriteConfirmed = false;
    void ResetNames()
    {
        aviName = dvtName = temporaryAviName = temporaryDvtName = QStringLiteral("filename");
    }
};

// What the recorder writes with a recording: the tracked objects.
struct RecordedObjectsHeader {
    int32_t objectKind = 0;  // 0 none, 3 whole body, 1 LEDs, 2 colour markers
    int32_t activeCount = 0;
    uint8_t motionFlag = 0;
    uint8_t activeFlags[12] = {};
};

// The recording settings of a source. The recorder reads them by reference;
// the engine's accessors change them.
struct RecordingSettings {
    int32_t compression = 1;      // the AVI writer: 0 MJPEG, 1 MPEG-4
    int32_t bitRate = 2'000'000;  // MPEG-4 bit rate of the AVI writer
    int32_t mjpegQuality = 0;
    int32_t mpegQuality = 4;      // 1..10
    bool outputAvi = true;
    bool outputDvt = false;
    int32_t frameRate = 0;        // fps of the recording
    int32_t frameSkip = 0;        // 30 / fps - 1
    int32_t extraSkip[2] = {0, 0};
    int32_t aviFrameRate = 0;     // the AVI writer's frame rate
    int32_t maxRate = 0;          // fps the source may be set to at most
    QString folder;
    int32_t outputMode = 1;
    int32_t sourceType = -1;
    bool armed = false;
    bool recordingRequest = false;
    RecordingFileNames names;
    RecordedObjectsHeader objects;
};
