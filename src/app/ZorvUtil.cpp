/*
 * Reads text settings one line at a time, packs and unpacks 32-bit item ids, converts colours, and
 * answers small questions about files, processes and processor cores. The stream readers get their
 * line from ReadRawLine, and the numeric ones parse it with the calling thread switched to the C
 * locale. A successful read consumes one line or one full-length piece, so callers must ask for
 * values in the order the file holds them. The only state kept between calls is a C locale object
 * created on first use.
 */
#include "app/ZorvUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <cstdlib>

#include "platform/ByteCodec.h"
#include "platform/SystemInfo.h"

// ---- Text settings lines ----

namespace {

// Numbers in settings files are C-locale numbers. The guard switches only the
// calling thread's locale, so other threads are not affected.
class CLocaleScope {
 public:
  // The locale object is created once and kept for the life of the program. If it cannot be
  // created, previous_ stays zero, parsing runs in the current locale and the destructor restores
  // nothing.
  CLocaleScope() {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    previous_ = cLocale ? uselocale(cLocale) : locale_t(0);
  }
  ~CLocaleScope() {
    if (previous_) uselocale(previous_);
  }
  // A copy would restore the saved locale a second time, possibly in the middle of another scope.
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_ = locale_t(0);
};

// Reads one line or returns false at end of file.
bool ReadLine(std::FILE* stream, std::string& line, int maxChars = kSettingsLineMax) {
  return ReadRawLine(stream, line, maxChars);
}

// Returns the number of conversions sscanf made. The pointer types must match the format exactly,
// as the template passes them on unchecked. The guard is destroyed only after sscanf has returned.
template <class... T>
int ScanLine(const std::string& line, const char* format, T*... out) {
  CLocaleScope c;
  return std::sscanf(line.c_str(), format, out...);
}

}  // namespace

bool ReadRawLine(std::FILE* stream, std::string& line, int maxChars) {
  line.clear();
  if (!stream || maxChars <= 0) return false;
  bool any = false;
  while (int(line.size()) < maxChars) {
    int ch = std::getc(stream);
    if (ch == EOF) break;
    // An empty line still delivers its line break, so it counts as a line and differs from end of
    // file.
    any = true;
    if (ch == '\r') {
      // CR LF is one line break, as a Windows text-mode stream reads it.
      int next = std::getc(stream);
      if (next == '\n') {
        ch = '\n';
      } else if (next != EOF) {
        // A lone CR is kept as an ordinary character and does not end the line; the character
        // after it goes back to be read on the next turn.
        std::ungetc(next, stream);
      }
    }
    line.push_back(char(ch));
    if (ch == '\n') break;
  }
  return any;
}

int ReadIntLine(std::FILE* stream) {
  std::string line;
  // Stays 0 when sscanf converts nothing: "12 // note" gives 12, "abc" gives 0.
  int v = 0;
  if (ReadLine(stream, line)) ScanLine(line, "%d", &v);
  return v;
}

bool ReadFlagLine(std::FILE* stream) { return ReadIntLine(stream) > 0; }

float ReadFloatLine(std::FILE* stream) {
  std::string line;
  float v = 0;
  if (ReadLine(stream, line)) ScanLine(line, "%f", &v);
  return v;
}

double ReadDoubleLine(std::FILE* stream) {
  std::string line;
  double v = 0;
  if (ReadLine(stream, line)) ScanLine(line, "%lf", &v);
  return v;
}

namespace {
// The first word of the next line: false with eof set at end of file, false
// alone when the line holds no word.
bool ReadWord(std::FILE* stream, std::string& word, bool& eof) {
  std::string line;
  eof = !ReadLine(stream, line);
  if (eof) return false;
  // The size and the width 1023 in the format belong to kSettingsLineMax, plus one for the
  // terminator; change them together or a long word can overrun the buffer.
  char buf[kSettingsLineMax + 1];
  if (ScanLine(line, "%1023s", buf) != 1) return false;
  word = buf;
  return true;
}
}  // namespace

void ReadWordLine(std::FILE* stream, std::string& text) {
  std::string word;
  bool eof;
  if (ReadWord(stream, word, eof))
    text = word;
  else if (eof)
    text.clear();
}

void ReadWordLine(std::FILE* stream, QString& text) {
  std::string word;
  bool eof;
  if (ReadWord(stream, word, eof))
    text = QString::fromLatin1(word.data(), qsizetype(word.size()));
  else if (eof)
    text.clear();
}

void ReadValueTextLine(std::FILE* stream, std::string& text) {
  text.clear();
  std::string line;
  if (!ReadLine(stream, line)) return;
  size_t end = 0;
  while (end < line.size() && end < size_t(kSettingsLineMax)) {
    if (line[end] == '\t') break;
    // A lone "/" is passed over, even as the last character. "/home/u // note" yields "/home/u "
    // with its trailing blank, since nothing is trimmed.
    if (line[end] == '/' && end + 1 < line.size() && line[end + 1] == '/') break;
    ++end;
  }
  text.assign(line, 0, end);
}

void ReadValueTextLine(std::FILE* stream, QString& text) {
  std::string t;
  ReadValueTextLine(stream, t);
  text = QString::fromLatin1(t.data(), qsizetype(t.size()));
}

void ReadIntPairLine(std::FILE* stream, int& a, int& b) {
  std::string line;
  if (!ReadLine(stream, line)) {
    a = b = 0;
    return;
  }
  char sep;
  // %d skips blanks before a number but %c takes the very next character. "640, 480" therefore
  // reads both numbers, while "640 x 480" stores the blank as separator, stops at the x and leaves
  // b as it was.
  ScanLine(line, "%d%c%d", &a, &sep, &b);
}

bool ReadFloatPairLine(std::FILE* stream, float& a, float& b) {
  std::string line;
  if (!ReadLine(stream, line)) {
    a = b = 0;
    return false;
  }
  char sep;
  ScanLine(line, "%f%c%f", &a, &sep, &b);
  // True means only that a line was read, not that both numbers were found in it.
  return true;
}

void ReadByteTripleLine(std::FILE* stream, uint8_t& a, uint8_t& b, uint8_t& c) {
  std::string line;
  int x = 0, y = 0, z = 0;
  if (ReadLine(stream, line)) {
    char s1, s2;
    ScanLine(line, "%d%c%d%c%d", &x, &s1, &y, &s2, &z);
  }
  // Narrowing keeps the low 8 bits: 300 is stored as 44 and -1 as 255.
  a = uint8_t(x);
  b = uint8_t(y);
  c = uint8_t(z);
}

void ReadIntQuadLine(std::FILE* stream, int& a, int& b, int& c, int& d) {
  std::string line;
  if (!ReadLine(stream, line)) {
    a = b = c = d = 0;
    return;
  }
  char s1, s2, s3;
  // Scanning stops at the first mismatch, so "1,2" sets a and b and leaves c and d untouched.
  ScanLine(line, "%d%c%d%c%d%c%d", &a, &s1, &b, &s2, &c, &s3, &d);
}

// ---- Section headers ----

int16_t ParseTextChunkHeader(const char* text) {
  if (!text) return 0;
  char c[4];
  short n = 0;
  CLocaleScope scope;
  // The four %c accept any characters, blanks included, and the number must follow: "ZQM_12" gives
  // 12. A header whose number is 0 returns the same value as a failed parse.
  if (std::sscanf(text, "%c%c%c%c%hd", &c[0], &c[1], &c[2], &c[3], &n) != 5) return 0;
  return int16_t(n);
}

int16_t ReadTextChunkHeader(std::FILE* stream) {
  std::string line;
  // Only 99 characters are taken; the rest of a longer line stays in the stream for the next read.
  if (!ReadLine(stream, line, 99)) return 0;
  return ParseTextChunkHeader(line.c_str());
}

// ---- Packed item ids ----

uint32_t MakeItemId(uint32_t kind, uint32_t index, uint32_t value) {
  // The shift itself drops the upper bits of kind, so it needs no mask. Kind 2, index 3, value 5
  // give 0x20300005.
  return (kind << 28) | ((index & 0xFFu) << 20) | (value & 0xFFFFFu);
}
int ItemIdKind(uint32_t id) { return int(id >> 28); }
int ItemIdIndex(uint32_t id) { return int((id >> 20) & 0xFFu); }
int ItemIdValue(uint32_t id) { return int(id & 0xFFFFFu); }

void PackWideItemId(uint32_t& id, uint32_t kind, uint32_t index, uint32_t value) {
  // The id does not record which layout built it, so it must be unpacked with the matching
  // functions. Kind 1, index 0x123, value 0x45 give 0x10123045.
  id = (kind << 28) | ((index & 0xFFFFu) << 12) | (value & 0xFFFu);
}
int WideItemIdIndex(uint32_t id) { return int((id >> 12) & 0xFFFFu); }
int WideItemIdValue(uint32_t id) { return int(id & 0xFFFu); }

void PackIndexedItemId(uint32_t& id, uint32_t index, uint32_t code) { id = (index << 16) | (code & 0xFFFFu); }
int IndexedItemIdIndex(uint32_t id) { return int(id >> 16); }
int IndexedItemIdCode(uint32_t id) { return int(id & 0xFFFFu); }

void PackArenaItemId(uint32_t& id, uint32_t kind, uint32_t index, uint32_t subIndex, uint32_t type) {
  // Kind 1, index 2, sub-index 3, type 4 give 0x01008034.
  id = ((kind & 0xFFu) << 24) | ((index & 0x3FFu) << 14) | ((subIndex & 0x3FFu) << 4) | (type & 0xFu);
}
int ArenaItemIdKind(uint32_t id) { return int(id >> 24); }
int ArenaItemIdIndex(uint32_t id) { return int((id >> 14) & 0x3FFu); }
int ArenaItemIdSubIndex(uint32_t id) { return int((id >> 4) & 0x3FFu); }
int ArenaItemIdType(uint32_t id) { return int(id & 0xFu); }

// ---- Colours ----

void ColorRGBToHLS(uint32_t color, int& hue, int& lightness, int& saturation) {
  const int r = ColorRefRed(color), g = ColorRefGreen(color), b = ColorRefBlue(color);
  const int mx = std::max(r, std::max(g, b));
  const int mn = std::min(r, std::min(g, b));
  // Adding 255, half the divisor, rounds to the nearest step; white gives 240 and pure red 120.
  lightness = ((mx + mn) * 240 + 255) / 510;
  // Leaving here for greys also keeps the divisions by delta below from dividing by zero.
  if (mx == mn) {
    saturation = 0;
    hue = 160;  // what the system functions give for greys
    return;
  }
  const int delta = mx - mn;
  if (lightness <= 120)
    saturation = ((mx + mn) / 2 + delta * 240) / (mx + mn);
  else
    saturation = ((510 - mx - mn) / 2 + delta * 240) / (510 - mx - mn);
  // Each value is the channel's distance below the maximum, scaled to 0..40, one sixth of the hue
  // circle. Pure red gives 0, 40, 40 and so hue 0.
  const int rn = (delta / 2 + mx * 40 - r * 40) / delta;
  const int gn = (delta / 2 + mx * 40 - g * 40) / delta;
  const int bn = (delta / 2 + mx * 40 - b * 40) / delta;
  if (r == mx)
    hue = bn - gn;
  else if (g == mx)
    hue = 80 + rn - bn;
  else
    hue = 160 + gn - rn;
  // Red with some blue falls below zero: 255, 0, 128 gives 20 - 40 = -20, which becomes 220.
  if (hue < 0)
    hue += 240;
  else if (hue > 240)
    hue -= 240;
}

namespace {
// One channel's curve around the hue circle: it rises from mid1 to mid2 over 0..40, holds to 120,
// falls back by 160 and stays at mid1. The hue is wrapped by one turn only, enough for the shifts
// of 80 that ColorHLSToRGB applies to a hue in 0..240.
int HueToChannel(int hue, int mid1, int mid2) {
  if (hue > 240)
    hue -= 240;
  else if (hue < 0)
    hue += 240;
  int v;
  if (hue < 40)
    v = mid1 + ((mid2 - mid1) * hue + 20) / 40;
  else if (hue < 120)
    v = mid2;
  else if (hue < 160)
    v = mid1 + ((mid2 - mid1) * (160 - hue) + 20) / 40;
  else
    v = mid1;
  return std::clamp((v * 255 + 120) / 240, 0, 255);
}
}  // namespace

uint32_t ColorHLSToRGB(int hue, int lightness, int saturation) {
  if (saturation == 0) {
    const uint8_t grey = uint8_t(std::clamp(lightness * 255 / 240, 0, 255));
    return MakeColorRef(grey, grey, grey);
  }
  int mid2;
  if (lightness > 120)
    mid2 = saturation + lightness - (saturation * lightness + 120) / 240;
  else
    mid2 = ((saturation + 240) * lightness + 120) / 240;
  // mid1 and mid2 are the lowest and highest channel levels, centred on the lightness. Hue 0,
  // lightness 120, saturation 240 give 0 and 240, which come out as pure red.
  const int mid1 = lightness * 2 - mid2;
  return MakeColorRef(uint8_t(HueToChannel(hue + 80, mid1, mid2)), uint8_t(HueToChannel(hue, mid1, mid2)),
                      uint8_t(HueToChannel(hue - 80, mid1, mid2)));
}

uint32_t LightenColor(uint8_t red, uint8_t green, uint8_t blue) {
  int h, l, s;
  ColorRGBToHLS(MakeColorRef(red, green, blue), h, l, s);
  // Lightness 100 becomes 150 and 210 is capped at 240; black stays black, since 0 is multiplied.
  l = int(l > 160 ? l * 1.2 : l * 1.5);
  if (l > 240) l = 240;
  return ColorHLSToRGB(h, l, s);
}

// The C run-time generator, so that std::srand repeats a sequence (the
// colour rules are tested that way). Its values are scaled by its own
// range: RAND_MAX is far above 32767 here.
void RandomColor(uint8_t& first, uint8_t& second, uint8_t& third) {
  auto channel = [] { return uint8_t(double(std::rand()) * 255.0 / double(RAND_MAX)); };
  // Separate statements fix the order of the draws; as arguments of one call their order would be
  // unspecified.
  first = channel();
  second = channel();
  third = channel();
}

// ---- Files and texts ----

bool FileExists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

bool DirectoryExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

bool IsBlankText(const QString& text) {
  for (QChar c : text)
    if (c != QLatin1Char(' ')) return false;
  return true;
}

bool IsBlankText(const char* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

QString RefusedFileText(const QString& reason, const QString& path) {
  return reason + QLatin1Char('\n') + path;
}

// ---- System ----

namespace {
QString ReadProcText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(f.read(4096));
}
}  // namespace

bool IsProcessRunningIn(const QString& procRoot, const QString& name) {
  if (name.isEmpty()) return false;
  QStringList wanted{name};
  // The length test keeps a bare ".exe" from adding an empty name, which would match a process
  // with an empty command line.
  if (name.endsWith(QLatin1String(".exe")) && name.size() > 4) wanted.append(name.left(name.size() - 4));
  const QStringList pids = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& pid : pids) {
    bool numeric = false;
    // Skips the /proc folders that are not processes.
    if (pid.toLongLong(&numeric) <= 0 || !numeric) continue;
    const QString base = procRoot + QLatin1Char('/') + pid + QLatin1Char('/');
    // The executable's file name when we may read it; otherwise the program
    // named on the command line, or the kernel's short name when it is not
    // cut (the kernel keeps 15 characters of it).
    const QString exe = QFileInfo(base + QStringLiteral("exe")).symLinkTarget();
    QString argv0, comm;
    // The fallback names are used only when the link cannot be resolved. A script with a readable
    // link is thus found under its interpreter's file name.
    if (exe.isEmpty()) {
      const QString cmdline = ReadProcText(base + QStringLiteral("cmdline"));
      // Arguments are separated by NUL characters; without one, indexOf gives -1 and left returns
      // the whole text.
      argv0 = QFileInfo(cmdline.left(cmdline.indexOf(QChar(0)))).fileName();
      comm = ReadProcText(base + QStringLiteral("comm"));
      // The line break would spoil both the comparison and the length test below.
      if (comm.endsWith(QLatin1Char('\n'))) comm.chop(1);
    }
    for (const QString& w : wanted) {
      if (!exe.isEmpty()) {
        if (QFileInfo(exe).fileName() == w) return true;
      } else if (argv0 == w || (comm.size() < 15 && comm == w)) {
        return true;
      }
    }
  }
  return false;
}

bool IsProcessRunning(const QString& name) { return IsProcessRunningIn(QStringLiteral("/proc"), name); }

// 4 cores with 8 logical processors give 4, but 4 cores with 2 logical ones give 1.
int ProcessorCoreClass(int cores, int logicalProcessors) {
  if (cores >= 3 && logicalProcessors >= 3) return cores;
  return cores == 2 ? 2 : 1;
}

int CountProcessorCores() {
  int cores = 0, logical = 0;
  // A failed query counts as one core, which CheckProcessor then reports as too few.
  if (!platform::GetProcessorInformation(cores, logical)) return 1;
  return ProcessorCoreClass(cores, logical);
}
