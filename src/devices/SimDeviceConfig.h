// The simulated hardware of a run: a small INI file that lists the cameras
// behind the FireGrab, FlyCapture2 and V4L2 layers, the I/O card behind the
// AIOWDM layer and the NI-DAQmx system. Without the file no camera or card
// exists, exactly as on a machine without them.
//
// File: $MORVEXA_DEVICES, else devices.ini in the configuration folder.
//   [camera1]                  one section per camera, in bus order
//   family=firegrab            firegrab | flycapture2 | v4l2
//   model=AVT - Stingray F033C the model name the camera reports
//   serial=0x10                serial number (decimal or 0x hex)
//   card=0                     FireWire card (firegrab)
//   speed=2                    bus speed code 0..3 (firegrab)
//   fps=30                     trigger clock (firegrab), start rate (others)
//   scene=plain                plain | leds | markers | leds+markers | board;
//                              "dark" with any of the first four: a dark
//                              animal on a bright floor (dark+leds, ...);
//                              leds with a position: the camera placed in
//                              the room, seeing the animal's LEDs through
//                              its matrix and distortion
//   board=7x4                  board scene: inner corners across x down
//   square=24.88               side of a square, mm
//   matrix=800,800,320,240     fx, fy, cx, cy
//   distortion=-0.1,0,0,0      k1, k2, p1, p2
//   position=0,0,-500          camera centre, mm from the board's reference
//                              (board scene, or the room of an leds scene)
//   target=0,0,0               the point the camera looks at
//   poses=12                   board positions after the reference position
//   spread=1                   how far they tilt and move (0..2)
//   hold=1                     seconds per position (its last quarter blank)
//   stoppolls=0                status reads before a stopped Guppy reports
//                              idle (-1: never)
//   connect=1                  0: the camera refuses connections
//   settle=0                   ms a soft reset keeps the camera busy (firegrab);
//                              -1: the camera does not say when it is ready
//   absolute=1                 0: no absolute property values (flycapture2)
//   [iocard]                   the I/O card behind the AIOWDM layer (at most one)
//   id=0x0E52                  device id the card reports (3665, 3666, 3669)
//   clock=1000000              counts per second at the counters' input
//   portc=/path/file           a byte file whose first byte is port C's input
//                              (bit 2 the record line, bit 1 the pause line);
//                              absent: 0
//   [nidaqmx]                  the NI-DAQmx system behind its layer (at most
//                              one); absent: the real library is looked for
//   devices=Dev1               the devices NI-DAQmx lists, comma-separated,
//                              each NAME or NAME:PRODUCT (USB-6501 when no
//                              product is given); empty: none
//   lines=~/nidaqmx-lines.txt  the file the levels written to the lines are
//                              appended to, one line per change: the local
//                              time, the channel, the level (0 or 1)
//   inputs=/path/file          a byte file of the input lines' levels: byte
//                              n is port n, bit k line k; while it is absent
//                              (or short) the lines are not read
//   [site]                     the site's defaults, used while the user's
//                              profile holds no choice of its own
//   recordingcontrol=Linked    Linked | Standalone
//   iocardmode=0               0..3
// A file path (portc, lines, inputs) that begins with "~/" lies in the home
// folder.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devices/SimBoard.h"

namespace devices {

enum class SimFamily { FireGrab, FlyCapture2, V4l2 };

struct SimCameraDesc {
  SimFamily family = SimFamily::FireGrab;
  std::string model;
  uint32_t serial = 0;
  int card = 0;
  int speed = 2;
  double fps = 30.0;
  bool leds = false;
  bool markers = false;
  bool dark = false;  // a dark animal on a bright floor
  int stopPolls = 0;
  bool connectable = true;
  bool absolute = true;
  int settleMs = 0;  // -1: never says that it is ready
  SimBoardDesc board;
  // The file gives the camera's position: an leds scene is seen in the room.
  bool placed = false;
};

struct SimIoCardDesc {
  bool present = false;
  uint32_t deviceId = 0;
  double clock = 1000000.0;
  std::string portCFile;
};

// The simulated NI-DAQmx system: its devices in the order NI-DAQmx lists
// them, with their product types, and the files of its lines.
struct SimDaqmxDesc {
  bool present = false;
  // As NI-DAQmx returns the list ("Dev1, Dev2"), and each device's product.
  std::string deviceNames = "Dev1";
  std::vector<std::pair<std::string, std::string>> productTypes = {{"Dev1", "USB-6501"}};
  int failCreateTaskAt = -1;  // the task whose creation fails (tests), -1 none
  std::string linesFile;
  std::string inputsFile;
};

// Values a site gives every user of the machine until one chooses otherwise;
// an absent or malformed value is left unset.
struct SimSiteDesc {
  std::string recordingControl;  // "Linked", "Standalone" or "" (unset)
  int ioCardMode = -1;           // 0..3, -1 unset
};

struct SimDeviceConfig {
  std::vector<SimCameraDesc> cameras;
  SimIoCardDesc ioCard;
  SimDaqmxDesc daqmx;
  SimSiteDesc site;
  std::vector<SimCameraDesc> OfFamily(SimFamily f) const;
};

// Parses INI text; unknown keys and malformed sections are skipped (a camera
// needs a known family and a model). Numbers are read in the C locale.
SimDeviceConfig ParseSimDeviceConfig(const std::string& text);
// The path of the file in use ("" when none exists).
std::string FindSimDeviceFile();
// Reads the file in use; an empty configuration when there is none.
SimDeviceConfig LoadSimDeviceConfig();

}  // namespace devices
