// Our FlyCapture2 layer: the bus manager, camera, error and record types that
// the Point Grey driver, the camera inventory and the grab threads use, over
// the simulated Point Grey cameras of the device file (SimDeviceConfig.h).
// Enumerations keep the numbering those callers rely on (property types,
// video mode 5, frame rate 4); the rest is this layer's own.
#pragma once

#include <cstdint>
#include <memory>

namespace FlyCapture2 {

enum ErrorType {
  PGRERROR_OK = 0,
  PGRERROR_FAILED,
  PGRERROR_NOT_CONNECTED,
  PGRERROR_INVALID_PARAMETER,
  PGRERROR_NOT_FOUND,
  PGRERROR_NOT_SUPPORTED,
  PGRERROR_ISOCH_NOT_STARTED,
  PGRERROR_ISOCH_ALREADY_STARTED,
  PGRERROR_TIMEOUT,
  PGRERROR_BUS_MASTER_FAILED,
};

class Error {
 public:
  Error(ErrorType t = PGRERROR_OK) : type_(t) {}
  ErrorType GetType() const { return type_; }
  bool operator==(ErrorType t) const { return type_ == t; }
  bool operator!=(ErrorType t) const { return type_ != t; }

 private:
  ErrorType type_;
};

struct PGRGuid {
  uint32_t value[4] = {0, 0, 0, 0};
  bool operator==(const PGRGuid& o) const {
    return value[0] == o.value[0] && value[1] == o.value[1] && value[2] == o.value[2] && value[3] == o.value[3];
  }
};

struct CameraInfo {
  uint32_t serialNumber = 0;
  char modelName[512] = {};
  char vendorName[512] = {};
  char sensorInfo[512] = {};
};

enum VideoMode {
  VIDEOMODE_160x120YUV444 = 0,
  VIDEOMODE_320x240YUV422,
  VIDEOMODE_640x480YUV411,
  VIDEOMODE_640x480YUV422,
  VIDEOMODE_640x480RGB,
  VIDEOMODE_640x480Y8,  // 5
  VIDEOMODE_640x480Y16,
  VIDEOMODE_FORMAT7 = 23,
};

enum FrameRate {
  FRAMERATE_1_875 = 0,
  FRAMERATE_3_75,
  FRAMERATE_7_5,
  FRAMERATE_15,
  FRAMERATE_30,  // 4
  FRAMERATE_60,
  FRAMERATE_FORMAT7 = 8,
};

enum PropertyType {
  BRIGHTNESS = 0,
  AUTO_EXPOSURE,
  SHARPNESS,
  WHITE_BALANCE,  // 3
  HUE,
  SATURATION,
  GAMMA,
  IRIS,
  FOCUS,
  ZOOM,
  PAN,
  TILT,
  SHUTTER,  // 12
  GAIN,     // 13
  TRIGGER_MODE,
  TRIGGER_DELAY,
  FRAME_RATE,  // 16
  TEMPERATURE,
  UNSPECIFIED_PROPERTY_TYPE,  // 18
};

struct Property {
  explicit Property(PropertyType t = UNSPECIFIED_PROPERTY_TYPE) : type(t) {}
  PropertyType type;
  bool present = false;
  bool absControl = false;
  bool onePush = false;
  bool onOff = false;
  bool autoManualMode = false;
  unsigned int valueA = 0;
  unsigned int valueB = 0;
  float absValue = 0;
  unsigned int reserved[8] = {};
};

struct PropertyInfo {
  explicit PropertyInfo(PropertyType t = UNSPECIFIED_PROPERTY_TYPE) : type(t) {}
  PropertyType type;
  bool present = false;
  bool autoSupported = false;
  bool manualSupported = false;
  bool onOffSupported = false;
  bool onePushSupported = false;
  bool absValSupported = false;
  bool readOutSupported = false;
  unsigned int min = 0;
  unsigned int max = 0;
  float absMin = 0;
  float absMax = 0;
};

enum Mode { MODE_0 = 0, MODE_1, MODE_2 };

enum PixelFormat : unsigned int {
  PIXEL_FORMAT_MONO8 = 0x1,
  PIXEL_FORMAT_RAW8 = 0x2,
  PIXEL_FORMAT_MONO16 = 0x4,
};

struct Format7Info {
  Mode mode = MODE_0;
  unsigned int maxWidth = 0, maxHeight = 0;
  unsigned int offsetHStepSize = 0, offsetVStepSize = 0;
  unsigned int imageHStepSize = 0, imageVStepSize = 0;
  unsigned int pixelFormatBitField = 0;
  unsigned int packetSize = 0, minPacketSize = 0, maxPacketSize = 0;
};

struct Format7ImageSettings {
  Mode mode = MODE_0;
  unsigned int offsetX = 0, offsetY = 0;
  unsigned int width = 0, height = 0;
  PixelFormat pixelFormat = PIXEL_FORMAT_MONO8;
};

struct Format7PacketInfo {
  unsigned int recommendedBytesPerPacket = 0;
  unsigned int maxBytesPerPacket = 0;
  unsigned int unitBytesPerPacket = 0;
};

struct FC2Config {
  unsigned int numBuffers = 10;
  unsigned int numImageNotifications = 0;
  int grabTimeout = -1;  // ms; -1 waits without limit
  unsigned int isochBusSpeed = 0;
};

struct EmbeddedImageInfoProperty {
  bool available = false;
  bool onOff = false;
};

struct EmbeddedImageInfo {
  EmbeddedImageInfoProperty timestamp, gain, shutter, brightness, exposure, whiteBalance, frameCounter,
      strobePattern, GPIOPinState, ROIPosition;
};

struct TimeStamp {
  long long seconds = 0;
  unsigned int microSeconds = 0;
  unsigned int cycleSeconds = 0;
  unsigned int cycleCount = 0;
  unsigned int cycleOffset = 0;
};

struct ImageMetadata {
  unsigned int embeddedTimeStamp = 0;
  unsigned int embeddedFrameCounter = 0;
};

// An image handed out by the camera. It refers to the camera's buffer it was
// captured into (no copy); the buffer stays valid until the ring comes round.
class Image {
 public:
  unsigned char* GetData() const { return data_; }
  unsigned int GetRows() const { return rows_; }
  TimeStamp GetTimeStamp() const { return stamp_; }
  ImageMetadata GetMetadata() const { return meta_; }

 private:
  friend class Camera;
  unsigned char* data_ = nullptr;
  unsigned int rows_ = 0, cols_ = 0;
  PixelFormat format_ = PIXEL_FORMAT_MONO8;
  TimeStamp stamp_;
  ImageMetadata meta_;
};

class BusManager {
 public:
  BusManager();
  Error GetNumOfCameras(unsigned int* count);
  Error GetCameraFromIndex(unsigned int index, PGRGuid* guid);
};

namespace sim {
class Device;
}

typedef void (*ImageEventCallback)(Image* image, const void* callbackData);

class Camera {
 public:
  Camera();
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  Error Connect(PGRGuid* guid);
  Error Disconnect();
  bool IsConnected() const;
  Error GetCameraInfo(CameraInfo* info);
  Error SetVideoModeAndFrameRate(VideoMode mode, FrameRate rate);
  Error GetPropertyInfo(PropertyInfo* info);
  Error GetProperty(Property* prop);
  Error SetProperty(const Property* prop, bool broadcast = false);
  Error GetFormat7Info(Format7Info* info, bool* supported);
  Error ValidateFormat7Settings(const Format7ImageSettings* settings, bool* valid, Format7PacketInfo* packetInfo);
  Error SetFormat7Configuration(const Format7ImageSettings* settings, unsigned int packetSize);
  Error GetConfiguration(FC2Config* config);
  Error SetConfiguration(const FC2Config* config);
  Error GetEmbeddedImageInfo(EmbeddedImageInfo* info);
  Error SetEmbeddedImageInfo(EmbeddedImageInfo* info);
  // size is the size of one buffer; none (null, 0, 0) withdraws them.
  Error SetUserBuffers(unsigned char* block, int size, int count);
  Error StartCapture(ImageEventCallback callback = nullptr, const void* callbackData = nullptr);
  Error StopCapture();
  // Blocks until the next image (or the configured grab time-out); fails at
  // once when the capture is not started, and when it is stopped meanwhile.
  Error RetrieveBuffer(Image* image);
  Error WaitForBufferEvent(Image* image, unsigned int eventNumber);

 private:
  std::shared_ptr<sim::Device> device_;
};

namespace sim {
struct Stats {
  uint64_t produced = 0;
  uint64_t dropped = 0;
  double rate = 0;
  bool capturing = false;
  int failWaitsLeft = 0;  // injected failures not yet returned
  int waiters = 0;        // threads blocked in a buffer wait right now
};
bool GetStats(unsigned int index, Stats* stats);
// The next count buffer waits of camera index fail with the given error
// without taking a frame, as a real bus hiccup would.
bool FailNextWaits(unsigned int index, int count, ErrorType error = PGRERROR_TIMEOUT);
}  // namespace sim

}  // namespace FlyCapture2
