/*
 * Checks helpers for settings files, item ids, colours and system queries. The line readers take a
 * C stream and use up one line, or at most 1023 characters, per call, so the calls in a test must
 * follow the order of the lines. The id functions pack several fields into 32 bits and take them
 * out again, cutting off what does not fit. The process search is run mainly on a made-up folder
 * shaped like /proc, which makes its answers independent of the machine.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ZorvUtil.h"
#include "platform/ByteCodec.h"

namespace {

// A stream over the given bytes, as a settings file opened for reading.
struct Stream {
  // tmpfile opens in binary mode, so \r\n reaches the readers unchanged.
  explicit Stream(const std::string& bytes) : f(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // C requires repositioning between writing and reading one stream, and reading has to begin at
    // the start.
    std::rewind(f);
  }
  ~Stream() { std::fclose(f); }
  operator std::FILE*() const { return f; }
  std::FILE* f;
};

}  // namespace

TEST(ZorvUtilLines, NumericReadersTakeTheLeadingNumber) {
  struct Case {
    const char* line;
    int i;
    bool flag;
    double d;
  };
  // The flag is true only for numbers above zero, so -3 gives false. Reading stops where the
  // number cannot go on: the integer reader takes 2 from 2.75, and x12 gives 0.
  const Case cases[] = {
      {"12\t//comment\n", 12, true, 12},
      {"12\t//comment\r\n", 12, true, 12},
      {"  7 // seven\n", 7, true, 7},
      {"0\n", 0, false, 0},
      {"-3\n", -3, false, -3},
      {"2.75\tratio\n", 2, true, 2.75},
      {"x12\n", 0, false, 0},
      {"\n", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Four copies, because each of the four readers below uses up one line.
    std::string four = std::string(c.line) + c.line + c.line + c.line;
    Stream s(four);
    EXPECT_EQ(ReadIntLine(s), c.i);
    EXPECT_EQ(ReadFlagLine(s), c.flag);
    EXPECT_FLOAT_EQ(ReadFloatLine(s), float(c.d));
    EXPECT_DOUBLE_EQ(ReadDoubleLine(s), c.d);
  }
}

TEST(ZorvUtilLines, ValueTextEndsAtTabOrDoubleSlash) {
  struct Case {
    const char* line;
    const char* value;
  };
  // Whichever comes first ends the value: in the row with both, the double slash stands before the
  // tab. A single slash or backslash belongs to the value, so paths stay whole.
  const Case cases[] = {
      {"12\t//comment\n", "12"},
      {"C:\\Zorvan\\bin\\\t// folder\r\n", "C:\\Zorvan\\bin\\"},
      // No TAB and no comment: the line break belongs to the value, a CR does not.
      {"C:\\Zorvan\\bin\\\r\n", "C:\\Zorvan\\bin\\\n"},
      {"/home/anna/data/\t// folder\n", "/home/anna/data/"},
      {"/home/anna/data// folder\n", "/home/anna/data"},
      {"/home/anna/data/\n", "/home/anna/data/\n"},
      {"a/b//c\td\n", "a/b"},
      {"name with blanks\tx\n", "name with blanks"},
      {"\tcomment only\n", ""},
      {"last line without break", "last line without break"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Stream s(c.line);
    std::string v = "old";
    ReadValueTextLine(s, v);
    EXPECT_EQ(v, c.value);
  }
  // At end of file the text is emptied; the QString form reads Latin-1.
  Stream s("Caf\xe9\t// x\n");
  QString q;
  ReadValueTextLine(s, q);
  EXPECT_EQ(q, QString::fromUtf8("Caf\xc3\xa9"));
  q = QStringLiteral("old");
  ReadValueTextLine(s, q);
  EXPECT_TRUE(q.isEmpty());
}

TEST(ZorvUtilLines, WordReader) {
  Stream s("first second\n   \n\tword\t// c\n");
  std::string w = "old";
  ReadWordLine(s, w);
  EXPECT_EQ(w, "first");
  ReadWordLine(s, w);  // no word: unchanged
  EXPECT_EQ(w, "first");
  ReadWordLine(s, w);
  EXPECT_EQ(w, "word");
  ReadWordLine(s, w);  // end of file: empty
  EXPECT_EQ(w, "");

  // The QString form keeps any text it had when the line holds no word.
  Stream q("\t\nCaf\xe9 x\n");
  // The euro sign does not exist in Latin-1. If the old text were converted to bytes and back it
  // would be lost, so this shows that it is left untouched.
  QString text = QString::fromUtf8("\xe2\x82\xac old");
  ReadWordLine(q, text);
  EXPECT_EQ(text, QString::fromUtf8("\xe2\x82\xac old"));
  ReadWordLine(q, text);
  EXPECT_EQ(text, QString::fromUtf8("Caf\xc3\xa9"));
  ReadWordLine(q, text);
  EXPECT_TRUE(text.isEmpty());
}

TEST(ZorvUtilLines, PairsTriplesAndQuads) {
  // Eight lines for the first eight reads below, in the same order; the last four reads meet end
  // of file.
  Stream s(
      "640x480\n"
      "640 x 480\n"
      "320,240\t// size\r\n"
      "1.5;2.25\n"
      "255,256,-1\n"
      "10,20\n"
      "1 2 3 4\n"
      "5,6\n");
  int a = -1, b = -1;
  ReadIntPairLine(s, a, b);
  EXPECT_EQ(a, 640);
  EXPECT_EQ(b, 480);
  b = 99;
  ReadIntPairLine(s, a, b);  // blanks around the x: the second value is not supplied
  EXPECT_EQ(a, 640);
  EXPECT_EQ(b, 99);
  ReadIntPairLine(s, a, b);
  EXPECT_EQ(a, 320);
  EXPECT_EQ(b, 240);
  float fa = 0, fb = 0;
  ReadFloatPairLine(s, fa, fb);
  EXPECT_FLOAT_EQ(fa, 1.5f);
  EXPECT_FLOAT_EQ(fb, 2.25f);
  uint8_t x = 7, y = 7, z = 7;
  // Values are cut to their low eight bits, not limited to the range 0 to 255.
  ReadByteTripleLine(s, x, y, z);
  EXPECT_EQ(x, 255);
  EXPECT_EQ(y, 0);    // 256 & 0xFF
  EXPECT_EQ(z, 255);  // -1 & 0xFF
  // Unlike in the integer pairs and quads, a missing value here does not keep the old one.
  ReadByteTripleLine(s, x, y, z);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(z, 0);  // not supplied: 0
  int q[4] = {9, 9, 9, 9};
  ReadIntQuadLine(s, q[0], q[1], q[2], q[3]);
  EXPECT_EQ(std::vector<int>(q, q + 4), (std::vector<int>{1, 2, 3, 4}));
  ReadIntQuadLine(s, q[0], q[1], q[2], q[3]);
  EXPECT_EQ(std::vector<int>(q, q + 4), (std::vector<int>{5, 6, 3, 4}));  // the rest kept
  // End of file: every value 0.
  ReadIntPairLine(s, a, b);
  ReadFloatPairLine(s, fa, fb);
  ReadByteTripleLine(s, x, y, z);
  ReadIntQuadLine(s, q[0], q[1], q[2], q[3]);
  EXPECT_EQ(a + b + x + y + z + q[0] + q[1] + q[2] + q[3], 0);
  EXPECT_EQ(fa + fb, 0.0f);
}

TEST(ZorvUtilLines, LongLinesAreReadInPieces) {
  // The first read takes 1023 of the 1500 characters; the second takes the other 477 and stops at
  // the tab.
  const std::string longValue(1500, 'a');
  Stream s(longValue + "\t// c\n5" + std::string(1030, ' ') + "\n9\n");
  std::string v;
  ReadValueTextLine(s, v);
  EXPECT_EQ(v, std::string(1023, 'a'));
  ReadValueTextLine(s, v);  // the rest of the line is the next piece
  EXPECT_EQ(v, std::string(477, 'a'));
  // This line has 1032 characters with its break. The 5 and 1022 blanks make the first piece; the
  // last 8 blanks and the break are then read as a line of their own.
  EXPECT_EQ(ReadIntLine(s), 5);
  EXPECT_EQ(ReadIntLine(s), 0);  // the blanks past 1023 characters
  EXPECT_EQ(ReadIntLine(s), 9);
  EXPECT_EQ(ReadIntLine(s), 0);
}

TEST(ZorvUtilChunks, TextAndBinaryHeaders) {
  // A header without a number and end of file both give 0, so the value alone cannot tell them
  // apart.
  Stream s("ZQM_12\r\nZQM_\nZQM_-5 // x\n");
  EXPECT_EQ(ReadTextChunkHeader(s), 12);
  EXPECT_EQ(ReadTextChunkHeader(s), 0);
  EXPECT_EQ(ReadTextChunkHeader(s), -5);
  EXPECT_EQ(ReadTextChunkHeader(s), 0);  // end of file
  EXPECT_EQ(ParseTextChunkHeader("ZQM_107"), 107);
  EXPECT_EQ(ParseTextChunkHeader("ZQ"), 0);
}

TEST(ZorvUtilIds, PackAndUnpack) {
  // From the top: four bits of kind, eight of index, twenty of value. 300 is 0x12C, of which 0x2C
  // remains.
  uint32_t id = MakeItemId(2, 300, 5);
  EXPECT_EQ(id, 0x22C00005u);
  EXPECT_EQ(ItemIdKind(id), 2);
  EXPECT_EQ(ItemIdIndex(id), 44);  // 300 & 0xFF
  EXPECT_EQ(ItemIdValue(id), 5);
  EXPECT_EQ(MakeItemId(15, 255, 0xFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(MakeItemId(17, 0, 0x123456), 0x10023456u);  // kind bits above the fourth lost

  // Wide ids have four bits of kind, sixteen of index and twelve of value.
  PackWideItemId(id, 3, 0x1234, 0xABC);
  EXPECT_EQ(id, 0x31234ABCu);
  EXPECT_EQ(ItemIdKind(id), 3);
  EXPECT_EQ(WideItemIdIndex(id), 0x1234);
  EXPECT_EQ(WideItemIdValue(id), 0xABC);
  PackWideItemId(id, 1, 0x12345, 0x1FFF);
  EXPECT_EQ(WideItemIdIndex(id), 0x2345);
  EXPECT_EQ(WideItemIdValue(id), 0xFFF);

  PackIndexedItemId(id, 7, 0x12345);
  EXPECT_EQ(id, 0x00072345u);
  EXPECT_EQ(IndexedItemIdIndex(id), 7);
  EXPECT_EQ(IndexedItemIdCode(id), 0x2345);
  PackIndexedItemId(id, 0xFFFF, 1);
  EXPECT_EQ(IndexedItemIdIndex(id), 0xFFFF);  // logical shift, no sign

  // Starting from all ones shows that packing clears the old bits.
  id = 0xFFFFFFFFu;
  // Fields of eight, ten, ten and four bits: 1 << 24, 3 << 14, 2 << 4 and 6 combine to 0x0100C026.
  PackArenaItemId(id, 1, 3, 2, 6);
  EXPECT_EQ(id, 0x0100C026u);
  EXPECT_EQ(ArenaItemIdKind(id), 1);
  EXPECT_EQ(ArenaItemIdIndex(id), 3);
  EXPECT_EQ(ArenaItemIdSubIndex(id), 2);
  EXPECT_EQ(ArenaItemIdType(id), 6);
  // 1023 just fits ten bits, 1024 needs an eleventh and becomes 0, and 17 keeps only its low four
  // bits, 1.
  PackArenaItemId(id, 0x1FF, 1023, 1024, 17);
  EXPECT_EQ(ArenaItemIdKind(id), 0xFF);
  EXPECT_EQ(ArenaItemIdIndex(id), 1023);
  EXPECT_EQ(ArenaItemIdSubIndex(id), 0);
  EXPECT_EQ(ArenaItemIdType(id), 1);
}

TEST(ZorvUtilColours, HlsOnTheSystemScale) {
  struct Case {
    uint8_t r, g, b;
    int h, l, s;
  };
  // The scale ends at 240, with red, green and blue 80 apart in hue. Greys have no hue and get 160
  // with saturation 0. Blue has hue 160 too, so hue means something only when saturation is above
  // 0.
  const Case cases[] = {
      {255, 0, 0, 0, 120, 240},   {0, 255, 0, 80, 120, 240},  {0, 0, 255, 160, 120, 240},
      {255, 255, 255, 160, 240, 0}, {0, 0, 0, 160, 0, 0},     {128, 128, 128, 160, 120, 0},
      {255, 128, 128, 0, 180, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    int h, l, s;
    ColorRGBToHLS(MakeColorRef(c.r, c.g, c.b), h, l, s);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(l, c.l);
    EXPECT_EQ(s, c.s);
  }
  // Back and forth stays within one step per channel over a spread of colours.
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 51)
      for (int b = 0; b < 256; b += 85) {
        int h, l, s;
        // 16 x 6 x 4 = 384 colours. The allowance of 3 is for rounding, as hue, lightness and
        // saturation are whole numbers.
        const uint32_t c = MakeColorRef(uint8_t(r), uint8_t(g), uint8_t(b));
        ColorRGBToHLS(c, h, l, s);
        const uint32_t back = ColorHLSToRGB(h, l, s);
        EXPECT_NEAR(ColorRefRed(back), r, 3) << r << "," << g << "," << b;
        EXPECT_NEAR(ColorRefGreen(back), g, 3) << r << "," << g << "," << b;
        EXPECT_NEAR(ColorRefBlue(back), b, 3) << r << "," << g << "," << b;
      }
}

TEST(ZorvUtilColours, LightenAndRandom) {
  // Red: lightness 120 x 1.5 = 180. Grey 128: 120 -> 180. White stays white
  // (240 x 1.2 limited to 240). Light grey 200: lightness 188 x 1.2 = 225.
  EXPECT_EQ(LightenColor(255, 0, 0), MakeColorRef(255, 128, 128));
  EXPECT_EQ(LightenColor(128, 128, 128), MakeColorRef(191, 191, 191));
  EXPECT_EQ(LightenColor(255, 255, 255), MakeColorRef(255, 255, 255));
  EXPECT_EQ(LightenColor(0, 0, 0), MakeColorRef(0, 0, 0));
  EXPECT_EQ(LightenColor(200, 200, 200), MakeColorRef(239, 239, 239));

  // Random bytes cover the whole range and the three differ from one another.
  bool seenLow = false, seenHigh = false, allEqual = true;
  // 2000 rounds give 6000 bytes, so missing a band of 15 or 16 values out of 256 by chance is next
  // to impossible.
  for (int i = 0; i < 2000; ++i) {
    uint8_t a, b, c;
    RandomColor(a, b, c);
    seenLow |= a < 16 || b < 16 || c < 16;
    seenHigh |= a > 240 || b > 240 || c > 240;
    allEqual &= a == b && b == c;
  }
  EXPECT_TRUE(seenLow);
  EXPECT_TRUE(seenHigh);
  EXPECT_FALSE(allEqual);
}

TEST(ZorvUtilSystem, TextsFilesAndBits) {
  EXPECT_TRUE(IsBlankText(QString()));
  EXPECT_TRUE(IsBlankText(QStringLiteral("   ")));
  // Only spaces count as blank; a single tab makes the text non-blank.
  EXPECT_FALSE(IsBlankText(QStringLiteral(" \t ")));
  EXPECT_FALSE(IsBlankText(QStringLiteral(" a")));
  EXPECT_TRUE(IsBlankText(""));
  EXPECT_FALSE(IsBlankText("\t"));

  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("f.txt"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_TRUE(FileExists(file));
  // ZorvPaths::FileExists refuses a folder, so the two functions are not interchangeable.
  EXPECT_TRUE(FileExists(dir.path()));  // a folder counts
  EXPECT_FALSE(FileExists(dir.filePath(QStringLiteral("missing"))));
  EXPECT_FALSE(FileExists(QString()));
  EXPECT_TRUE(DirectoryExists(dir.path()));
  EXPECT_FALSE(DirectoryExists(file));
}

TEST(ZorvUtilSystem, ProcessorCoreClass) {
  struct Case {
    int cores, logical, expected;
  };
  // The core count comes back unchanged unless it is 0 or exceeds the logical count, as with 3 and
  // 2; then the class is 1.
  const Case cases[] = {{0, 0, 1}, {1, 1, 1}, {1, 2, 1}, {2, 2, 2}, {2, 4, 2},
                        {3, 3, 3}, {4, 8, 4}, {3, 2, 1}, {16, 32, 16}};
  for (const Case& c : cases)
    EXPECT_EQ(ProcessorCoreClass(c.cores, c.logical), c.expected) << c.cores << " cores, " << c.logical << " logical";
  const int n = CountProcessorCores();
  EXPECT_GE(n, 1);
}

TEST(ZorvUtilSystem, ProcessSearch) {
  QTemporaryDir proc;
  // Both files are flushed and closed when c and l go out of scope, before the search reads them.
  auto addProcess = [&](const char* pid, const QByteArray& comm, const QByteArray& cmdline) {
    QDir(proc.path()).mkdir(QString::fromLatin1(pid));
    QFile c(proc.path() + QLatin1Char('/') + QLatin1String(pid) + QStringLiteral("/comm"));
    EXPECT_TRUE(c.open(QIODevice::WriteOnly));
    c.write(comm + "\n");
    QFile l(proc.path() + QLatin1Char('/') + QLatin1String(pid) + QStringLiteral("/cmdline"));
    EXPECT_TRUE(l.open(QIODevice::WriteOnly));
    l.write(cmdline);
  };
  // The length is given because zero bytes separate the arguments, and a plain C string would end
  // at the first.
  addProcess("17", "Quenlith", QByteArray("/opt/zorvan/Quenlith\0-x\0", 24));
  // Linux cuts comm to 15 characters, exactly the length of LongProgramName. The full name is only
  // in cmdline, so the long name is found and the cut one is not.
  addProcess("18", "LongProgramName", QByteArray("/usr/bin/LongProgramNameReally\0", 31));
  QDir(proc.path()).mkdir(QStringLiteral("self"));  // not a process id

  struct Case {
    const char* name;
    bool running;
  };
  // An .exe ending is ignored, upper and lower case differ, and part of a name is not enough.
  const Case cases[] = {{"Quenlith", true},         {"Quenlith.exe", true}, {"quenlith", false},
                        {"Quen", false},            {"LongProgramNameReally", true},
                        {"LongProgramName", false},  {"LongProgramNameX", false}, {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsProcessRunningIn(proc.path(), QString::fromLatin1(c.name)), c.running) << c.name;

  // This test program itself is running.
  const QString self = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
  EXPECT_TRUE(IsProcessRunning(self));
  EXPECT_FALSE(IsProcessRunning(self.toUpper() + QStringLiteral("_none")));
}
