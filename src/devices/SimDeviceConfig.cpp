/*
 * Turns the text of an INI file into a configuration of simulated devices. The loader finds the
 * file and reads it whole; the parser walks its lines, remembers which kind of section is open and
 * passes each key and value to that section's Apply function. Those functions parse into scratch
 * variables and store a number only when it is well formed and in range, so a bad one leaves the
 * earlier value standing. A camera is gathered in a draft and joins the list only when its section
 * ends.
 */
#include "devices/SimDeviceConfig.h"

#include <QString>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/ZorvPaths.h"

namespace devices {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Touches ASCII letters only, so keys compare the same in every locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool ParseLong(const std::string& v, long long& out) {
  if (v.empty()) return false;
  char* end = nullptr;
  // Base 0 reads 0x10 as 16, but also a leading zero as octal: 010 is 8. An overflowing number
  // saturates, and the caller's range check then drops it where the key has one.
  long long r = std::strtoll(v.c_str(), &end, 0);
  if (end == v.c_str() || *end != '\0') return false;
  out = r;
  return true;
}

bool ParseDouble(const std::string& v, double& out) {
  // strtod follows LC_NUMERIC; a stream imbued with the classic locale does not.
  std::istringstream in(v);
  in.imbue(std::locale::classic());
  double d = 0;
  in >> d;
  // Reaching the end of the text is what rejects trailing characters: "30fps" reads 30 but stops
  // before the end.
  if (in.fail() || !in.eof()) return false;
  out = d;
  return true;
}

// Comma-separated numbers, exactly n of them.
template <size_t N>
bool ParseDoubles(const std::string& v, std::array<double, N>& out) {
  // Filled first and copied only on success, so a bad third number does not leave out half
  // changed.
  std::array<double, N> r{};
  std::istringstream in(v);
  std::string part;
  size_t i = 0;
  while (std::getline(in, part, ',')) {
    // The count is tested before r[i] is touched, which keeps an extra number from being written
    // past the array. An empty part, as in "1,,3", fails in ParseDouble.
    if (i >= N || !ParseDouble(Trim(part), r[i])) return false;
    ++i;
  }
  if (i != N) return false;
  out = r;
  return true;
}

void ApplyBoardKey(SimBoardDesc& b, const std::string& key, const std::string& value) {
  long long n = 0;
  double d = 0;
  std::array<double, 4> four{};
  std::array<double, 3> three{};
  if (key == "board") {
    // Lower keeps the length, so the index found here also fits value; "7X4" splits into 7 and 4.
    const size_t x = Lower(value).find('x');
    long long across = 0, down = 0;
    if (x != std::string::npos && ParseLong(Trim(value.substr(0, x)), across) &&
        ParseLong(Trim(value.substr(x + 1)), down) && across >= 2 && across <= 32 && down >= 2 && down <= 32) {
      b.cornersX = int(across);
      b.cornersY = int(down);
    }
  } else if (key == "square") {
    if (ParseDouble(value, d) && d > 0 && d <= 1000) b.square = d;
  } else if (key == "matrix") {
    if (ParseDoubles(value, four) && four[0] > 0 && four[1] > 0) {
      b.fx = four[0];
      b.fy = four[1];
      b.cx = four[2];
      b.cy = four[3];
    }
  } else if (key == "distortion") {
    if (ParseDoubles(value, four)) {
      b.k1 = four[0];
      b.k2 = four[1];
      b.p1 = four[2];
      b.p2 = four[3];
    }
  } else if (key == "position") {
    if (ParseDoubles(value, three)) b.position = three;
  } else if (key == "target") {
    if (ParseDoubles(value, three)) b.target = three;
  } else if (key == "poses") {
    // SimScene keeps one frame per position and one for the blank, so this limit also bounds that
    // cache to 102 frames.
    if (ParseLong(value, n) && n >= 0 && n <= 100) b.poses = int(n);
  } else if (key == "spread") {
    if (ParseDouble(value, d) && d >= 0 && d <= 2) b.spread = d;
  } else if (key == "hold") {
    if (ParseDouble(value, d) && d >= 0.05 && d <= 60) b.hold = d;
  }
}

// The draft of one camera. An unknown family clears valid, and a later good family line does not
// set it again, so the whole section is dropped.
struct Section {
  bool valid = true;
  bool hasFamily = false;
  SimCameraDesc desc;
};

void ApplyKey(Section& s, const std::string& key, const std::string& value) {
  long long n = 0;
  double d = 0;
  if (key == "family") {
    std::string f = Lower(value);
    if (f == "firegrab") s.desc.family = SimFamily::FireGrab;
    else if (f == "flycapture2") s.desc.family = SimFamily::FlyCapture2;
    else if (f == "v4l2") s.desc.family = SimFamily::V4l2;
    else s.valid = false;
    s.hasFamily = true;
  } else if (key == "model") {
    s.desc.model = value;
  } else if (key == "serial") {
    if (ParseLong(value, n) && n >= 0 && n <= 0xFFFFFFFFLL) s.desc.serial = uint32_t(n);
  } else if (key == "card") {
    if (ParseLong(value, n) && n >= 0 && n < 64) s.desc.card = int(n);
  } else if (key == "speed") {
    if (ParseLong(value, n) && n >= 0 && n <= 3) s.desc.speed = int(n);
  } else if (key == "fps") {
    if (ParseDouble(value, d) && d >= 1.0 && d <= 1000.0) s.desc.fps = d;
  } else if (key == "scene") {
    std::string v = Lower(value);
    // Words are searched for anywhere in the value, so "dark+leds" sets two flags, while the board
    // scene needs the exact word. A second scene line replaces all four flags.
    s.desc.leds = v.find("leds") != std::string::npos;
    s.desc.markers = v.find("markers") != std::string::npos;
    s.desc.dark = v.find("dark") != std::string::npos;
    s.desc.board.enabled = v == "board";
  } else if (key == "stoppolls") {
    if (ParseLong(value, n) && n >= -1 && n <= 1000000) s.desc.stopPolls = int(n);
  } else if (key == "settle") {
    if (ParseLong(value, n) && n >= -1 && n <= 60000) s.desc.settleMs = int(n);
  } else if (key == "connect") {
    if (ParseLong(value, n)) s.desc.connectable = n != 0;
  } else if (key == "absolute") {
    if (ParseLong(value, n)) s.desc.absolute = n != 0;
  } else {
    std::array<double, 3> position{};
    // position serves two scenes: a well-formed one marks the camera as placed, and ApplyBoardKey
    // then parses it again to store it. Unknown keys pass through there without effect.
    if (key == "position" && ParseDoubles(value, position)) s.desc.placed = true;
    ApplyBoardKey(s.desc.board, key, value);
  }
}

// "~/" at the start of a path is the home folder.
std::string ExpandHome(const std::string& path) {
  if (path.rfind("~/", 0) != 0) return path;
  const char* home = std::getenv("HOME");
  // substr(1) keeps the slash: with HOME=/home/u, "~/a" becomes "/home/u/a". Without HOME the path
  // stays as written.
  return home && *home ? std::string(home) + path.substr(1) : path;
}

void ApplyIoCardKey(SimIoCardDesc& card, const std::string& key, const std::string& value) {
  long long n = 0;
  double d = 0;
  if (key == "id") {
    if (ParseLong(value, n) && n >= 0 && n <= 0xFFFF) card.deviceId = uint32_t(n);
  } else if (key == "clock") {
    if (ParseDouble(value, d) && d >= 1.0 && d <= 100e6) card.clock = d;
  } else if (key == "portc") {
    card.portCFile = ExpandHome(value);
  }
}

void ApplyDaqmxKey(SimDaqmxDesc& d, const std::string& key, const std::string& value) {
  if (key == "devices") {
    // Cleared first, so an empty value means no devices instead of the default one. "Dev1, Dev2:P"
    // gives the names "Dev1, Dev2" and the products USB-6501 and P.
    d.deviceNames.clear();
    d.productTypes.clear();
    std::istringstream in(value);
    std::string part;
    while (std::getline(in, part, ',')) {
      part = Trim(part);
      if (part.empty()) continue;
      const size_t colon = part.find(':');
      std::string name = Trim(part.substr(0, colon));
      std::string product = colon == std::string::npos ? std::string("USB-6501") : Trim(part.substr(colon + 1));
      if (name.empty()) continue;
      if (!d.deviceNames.empty()) d.deviceNames += ", ";
      d.deviceNames += name;
      // Moves name away, so it has to come after the name is added to the list.
      d.productTypes.emplace_back(std::move(name), std::move(product));
    }
  } else if (key == "lines") {
    d.linesFile = ExpandHome(value);
  } else if (key == "inputs") {
    d.inputsFile = ExpandHome(value);
  }
}

void ApplySiteKey(SimSiteDesc& site, const std::string& key, const std::string& value) {
  long long n = 0;
  if (key == "recordingcontrol") {
    const std::string v = Lower(value);
    if (v == "linked") site.recordingControl = "Linked";
    else if (v == "standalone") site.recordingControl = "Standalone";
  } else if (key == "iocardmode") {
    if (ParseLong(value, n) && n >= 0 && n <= 3) site.ioCardMode = int(n);
  }
}

}  // namespace

std::vector<SimCameraDesc> SimDeviceConfig::OfFamily(SimFamily f) const {
  std::vector<SimCameraDesc> r;
  for (const SimCameraDesc& c : cameras)
    if (c.family == f) r.push_back(c);
  return r;
}

SimDeviceConfig ParseSimDeviceConfig(const std::string& text) {
  SimDeviceConfig cfg;
  std::istringstream in(text);
  std::string line;
  bool inSection = false;
  bool inIoCard = false;
  bool inDaqmx = false;
  bool inSite = false;
  Section cur;
  auto flush = [&] {
    // Runs at each section header and once after the last line; without that last call the file's
    // final camera would be lost. Families and models are checked here because their keys may come
    // in any order.
    if (inSection && cur.valid && cur.hasFamily && !cur.desc.model.empty()) cfg.cameras.push_back(cur.desc);
  };
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      flush();
      // A header without its closing bracket opens nothing, and its keys are skipped up to the
      // next header. Names other than the three below all mean a camera.
      inSection = t.back() == ']';
      inIoCard = inSection && Lower(t) == "[iocard]";
      inDaqmx = inSection && Lower(t) == "[nidaqmx]";
      inSite = inSection && Lower(t) == "[site]";
      if (inIoCard) {
        // Keeps the next flush from taking this section for a camera.
        inSection = false;
        // A repeated section starts again from the defaults, so the last one counts; [site] is not
        // reset and adds up instead.
        cfg.ioCard = SimIoCardDesc{};
        cfg.ioCard.present = true;
      } else if (inDaqmx) {
        inSection = false;
        cfg.daqmx = SimDaqmxDesc{};
        cfg.daqmx.present = true;
      } else if (inSite) {
        inSection = false;
      }
      cur = Section{};
      continue;
    }
    if (inSite) {
      size_t eq = t.find('=');
      if (eq != std::string::npos) {
        std::string value = Trim(t.substr(eq + 1));
        if (size_t comment = value.find(" ;"); comment != std::string::npos) value = Trim(value.substr(0, comment));
        ApplySiteKey(cfg.site, Lower(Trim(t.substr(0, eq))), value);
      }
      continue;
    }
    if (inIoCard || inDaqmx) {
      size_t eq = t.find('=');
      if (eq == std::string::npos) continue;
      if (inIoCard)
        ApplyIoCardKey(cfg.ioCard, Lower(Trim(t.substr(0, eq))), Trim(t.substr(eq + 1)));
      else
        ApplyDaqmxKey(cfg.daqmx, Lower(Trim(t.substr(0, eq))), Trim(t.substr(eq + 1)));
      continue;
    }
    if (!inSection) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string value = Trim(t.substr(eq + 1));
    size_t comment = value.find(" ;");
    if (comment != std::string::npos) value = Trim(value.substr(0, comment));
    ApplyKey(cur, Lower(Trim(t.substr(0, eq))), value);
  }
  flush();
  return cfg;
}

std::string FindSimDeviceFile() {
  if (const char* env = std::getenv("MORVEXA_DEVICES"); env && *env) {
    // When the variable is set it decides alone: a file that cannot be opened gives no
    // configuration and does not fall back to devices.ini.
    std::ifstream probe(env);
    return probe.good() ? std::string(env) : std::string();
  }
  const QString path = ZorvPaths::GetProgramConfigFolder() + QStringLiteral("devices.ini");
  if (ZorvPaths::FileExists(path)) return path.toStdString();
  return {};
}

SimDeviceConfig LoadSimDeviceConfig() {
  const std::string path = FindSimDeviceFile();
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream all;
  all << in.rdbuf();
  return ParseSimDeviceConfig(all.str());
}

}  // namespace devices
