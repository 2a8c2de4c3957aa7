// Small helpers shared by the whole program: the line readers of the text
// settings files, section headers of the settings files, packed item ids of
// the property panes and grids, and a few system queries. All are stateless
// and may be called from any thread.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {
class ByteReader;
class FileByteReader;
}  // namespace platform

// ---- Text settings lines ----
//
// One value per line, optionally followed by a TAB and a "//" comment. A line
// holds at most kSettingsLineMax characters; a longer one is read in pieces of
// that size, each counting as a line. CR LF line ends read like LF ones, so
// files written on Windows read as they always did. Numbers are parsed in the
// C locale whatever the user's locale; the numeric readers take the leading
// number and ignore the rest of the line. Single-byte texts are Latin-1.

constexpr int kSettingsLineMax = 1023;

// Reads one line (its line break kept, CR LF turned into LF) of at most
// maxChars characters. False at end of file (line then empty).
bool ReadRawLine(std::FILE* stream, std::string& line, int maxChars = kSettingsLineMax);

int ReadIntLine(std::FILE* stream);            // 0 at end of file or without a number
bool ReadFlagLine(std::FILE* stream);          // true when the integer is greater than 0
float ReadFloatLine(std::FILE* stream);        // 0 at end of file or without a number
double ReadDoubleLine(std::FILE* stream);      // 0 at end of file or without a number
// The first word (up to the first blank, TAB or line break). Empty at end of
// file; unchanged when the line holds no word.
void ReadWordLine(std::FILE* stream, std::string& text);
void ReadWordLine(std::FILE* stream, QString& text);
// The value text: the characters before the first TAB, or before "//" when no
// TAB comes first (a single "/" belongs to the value, as in "/home/..."), at
// most kSettingsLineMax. A line with neither keeps its line break. Empty at
// end of file.
void ReadValueTextLine(std::FILE* stream, std::string& text);
void ReadValueTextLine(std::FILE* stream, QString& text);
// Two numbers separated by exactly one character of any kind ("640x480").
// Both 0 at end of file; a value the line does not supply keeps the
// variable's previous contents.
void ReadIntPairLine(std::FILE* stream, int& a, int& b);
// (False at end of file, when no line was there to read.)
bool ReadFloatPairLine(std::FILE* stream, float& a, float& b);
// Three integers separated by single characters, each stored as its low 8
// bits; a value the line does not supply gives 0.
void ReadByteTripleLine(std::FILE* stream, uint8_t& a, uint8_t& b, uint8_t& c);
// Four integers separated by single characters; all 0 at end of file, a value
// the line does not supply keeps its previous contents.
void ReadIntQuadLine(std::FILE* stream, int& a, int& b, int& c, int& d);

// ---- Section headers of the settings files ----

// Text: one line of at most 99 characters, four characters of any kind and a
// short integer ("ZQM_12"); 0 at end of file or when no number follows.
int16_t ReadTextChunkHeader(std::FILE* stream);
int16_t ParseTextChunkHeader(const char* text);
inline int16_t ParseTextChunkHeader(const std::string& text) { return ParseTextChunkHeader(text.c_str()); }

// ---- Packed item ids ----
// Each part keeps only its low bits that fit its field; every bit of the id
// is written.

// item id: kind 4 bits (28-31), index 8 bits (20-27), value 20 bits (0-19).
uint32_t MakeItemId(uint32_t kind, uint32_t index, uint32_t value);
int ItemIdKind(uint32_t id);
int ItemIdIndex(uint32_t id);
int ItemIdValue(uint32_t id);
// wide item id: kind 4 bits (28-31), index 16 bits (12-27), value 12 bits (0-11).
void PackWideItemId(uint32_t& id, uint32_t kind, uint32_t index, uint32_t value);
int WideItemIdIndex(uint32_t id);
int WideItemIdValue(uint32_t id);
// indexed item id: index 16 bits (16-31), code 16 bits (0-15).
void PackIndexedItemId(uint32_t& id, uint32_t index, uint32_t code);
int IndexedItemIdIndex(uint32_t id);
int IndexedItemIdCode(uint32_t id);
// arena item id: kind 8 bits (24-31), index 10 bits (14-23), sub-index 10
// bits (4-13), type 4 bits (0-3).
void PackArenaItemId(uint32_t& id, uint32_t kind, uint32_t index, uint32_t subIndex, uint32_t type);
int ArenaItemIdKind(uint32_t id);
int ArenaItemIdIndex(uint32_t id);
int ArenaItemIdSubIndex(uint32_t id);
int ArenaItemIdType(uint32_t id);

// ---- Colours ----
// A 32-bit colour with red in the low byte, green next, blue in the third.
constexpr uint32_t MakeColorRef(uint8_t red, uint8_t green, uint8_t blue) {
  return uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
}
constexpr uint8_t ColorRefRed(uint32_t c) { return uint8_t(c); }
constexpr uint8_t ColorRefGreen(uint32_t c) { return uint8_t(c >> 8); }
constexpr uint8_t ColorRefBlue(uint32_t c) { return uint8_t(c >> 16); }

// Hue, lightness and saturation on the 0..240 scale the Windows colour
// functions use (hue 160 for greys), and back.
void ColorRGBToHLS(uint32_t color, int& hue, int& lightness, int& saturation);
uint32_t ColorHLSToRGB(int hue, int lightness, int saturation);
// The colour with its lightness raised: x 1.2 above 160, x 1.5 otherwise,
// truncated, at most 240; hue and saturation kept.
uint32_t LightenColor(uint8_t red, uint8_t green, uint8_t blue);
// Three independent uniformly random bytes, in parameter order.
void RandomColor(uint8_t& first, uint8_t& second, uint8_t& third);

// ---- Files and texts ----
bool FileExists(const QString& path);       // a file or a folder
bool DirectoryExists(const QString& path);  // a folder
// True when every character is a space (a TAB is not), also for an empty text.
bool IsBlankText(const QString& text);
bool IsBlankText(const char* text);
// The text of a box that refuses a file the user gave: the reason, then the
// file on a line of its own, so that the user sees which of his files it was.
QString RefusedFileText(const QString& reason, const QString& path);

// ---- System ----
// True when a process runs whose executable name equals name exactly (case
// counts). A name ending in ".exe" also matches the program without it, as
// Linux programs have no extension.
bool IsProcessRunning(const QString& name);
// The same over another /proc tree (tests).
bool IsProcessRunningIn(const QString& procRoot, const QString& name);
// 1, 2 or the number of cores: the cores when there are at least 3 cores and
// at least 3 logical processors, else 2 for exactly 2 cores, else 1.
int CountProcessorCores();
int ProcessorCoreClass(int cores, int logicalProcessors);
