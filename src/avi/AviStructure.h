// RIFF/OpenDML building blocks shared by the two AVI writers and the two AVI
// readers: chunk codes, header records written field by field, and a
// bounds-checked walk over a file's header that collects what the readers
// need. Nothing here trusts a size read from a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteCodec.h"

namespace avi {

using platform::FourCC;

constexpr uint32_t kRiff = FourCC("RIFF");
constexpr uint32_t kList = FourCC("LIST");
constexpr uint32_t kJunk = FourCC("JUNK");
constexpr uint32_t kAvi = FourCC("AVI ");
constexpr uint32_t kAvix = FourCC("AVIX");
constexpr uint32_t kHdrl = FourCC("hdrl");
constexpr uint32_t kStrl = FourCC("strl");
constexpr uint32_t kMovi = FourCC("movi");
constexpr uint32_t kOdml = FourCC("odml");
constexpr uint32_t kDmlh = FourCC("dmlh");
constexpr uint32_t kAvih = FourCC("avih");
constexpr uint32_t kStrh = FourCC("strh");
constexpr uint32_t kStrf = FourCC("strf");
constexpr uint32_t kIndx = FourCC("indx");
constexpr uint32_t kIx00 = FourCC("ix00");
constexpr uint32_t kIdx1 = FourCC("idx1");
constexpr uint32_t kVids = FourCC("vids");
constexpr uint32_t kVidsUpper = FourCC("VIDS");
constexpr uint32_t kAuds = FourCC("auds");
constexpr uint32_t kVideoChunk = FourCC("00dc");
constexpr uint32_t kVideoChunk1 = FourCC("01dc");
constexpr uint32_t kFrameDataChunk = FourCC("01jq");
constexpr uint32_t kFrameTimeChunk = FourCC("jqdn");
constexpr uint32_t kSettingsList = FourCC("JQDN");
constexpr uint32_t kSettingsBlob = FourCC("JQST");
constexpr uint32_t kDataHeaderBlob = FourCC("JQRN");
constexpr uint32_t kMjpgUpper = FourCC("MJPG");
constexpr uint32_t kMjpgLower = FourCC("mjpg");
constexpr uint32_t kFfds = FourCC("ffds");
constexpr uint32_t kFmp4 = FourCC("FMP4");
constexpr uint32_t kFfp4 = FourCC("ffp4");

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kIndexFlagKeyFrame = 0x10;
constexpr uint32_t kNotKeyFrameBit = 0x80000000u;

// Super index: 32-byte chunk head (8-byte header + 24) and room for 1,022
// entries of 16 bytes, 16,384 bytes in all.
constexpr uint32_t kSuperIndexEntries = 1022;
constexpr uint32_t kSuperIndexDataSize = 24 + 16 * kSuperIndexEntries;  // 16,376
// Segment limits of both writers: a new RIFF segment starts past this many
// bytes. Tests inject smaller limits.
constexpr uint64_t kDefaultSegmentBytes = 0x3F000000;

bool IsMjpegCodec(uint32_t fcc);
bool IsMpeg4Codec(uint32_t fcc);

// Size field of a chunk or list whose size field lies at sizePos and whose
// data ends at endPos.
uint32_t SizeBetween(int64_t sizePos, int64_t endPos);

// The 56-byte main header (avih data).
struct MainHeader {
  uint32_t microSecPerFrame = 0;
  uint32_t maxBytesPerSec = 0;
  uint32_t paddingGranularity = 0;
  uint32_t flags = 0;
  uint32_t totalFrames = 0;
  uint32_t initialFrames = 0;
  uint32_t streams = 1;
  uint32_t suggestedBufferSize = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t reserved[4] = {4, 0, 0, 0};
};
constexpr int64_t kAvihTotalFramesOffset = 16;  // within the avih data

// The 56-byte video stream header (strh data).
struct StreamHeader {
  uint32_t type = kVids;
  uint32_t handler = 0;
  uint32_t flags = 0;
  uint16_t priority = 0;
  uint16_t language = 0;
  uint32_t initialFrames = 0;
  uint32_t scale = 0;
  uint32_t rate = 0;
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t suggestedBufferSize = 0;
  uint32_t quality = 0;
  uint32_t sampleSize = 0;
  uint16_t frame[4] = {0, 0, 0, 0};
};
constexpr int64_t kStrhLengthOffset = 32;  // within the strh data

// The 40-byte bitmap information header (strf data of a video stream).
struct BitmapInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
};

void PutMainHeader(platform::ByteWriter& w, const MainHeader& h);
void PutStreamHeader(platform::ByteWriter& w, const StreamHeader& h);
void PutBitmapInfo(platform::ByteWriter& w, const BitmapInfo& b);
// A 40-byte bitmap information header of a 24-bit top-down DIB, the head of
// the MJPEG reader's destination blocks.
void StoreDibHeader(uint8_t* dst, uint32_t width, uint32_t height);

// The super index placeholder: JUNK chunk of kSuperIndexDataSize bytes that
// is turned into indx when the first segment is finalised.
void PutSuperIndexPlaceholder(platform::ByteWriter& w, uint32_t chunkCode);

// Turns the placeholder at chunkPos into indx (once) and stores the entry of
// segment number `segments` (1-based) with the segment count.
bool UpdateSuperIndex(platform::FileByteWriter& f, int64_t chunkPos, uint32_t segments, uint64_t stdIndexPos,
                      uint32_t stdIndexSize, uint32_t duration);

// One frame of a segment's index as the writers keep it.
struct IndexEntry {
  uint32_t flags = 0;   // kIndexFlagKeyFrame for a key frame
  uint32_t size = 0;    // chunk data size (unpadded)
  uint64_t offset = 0;  // chunk data position - position of the movi list type
};

// The 24 bytes after an ix00 chunk header and its 8-byte entries.
void PutStandardIndexBody(platform::ByteWriter& w, uint32_t chunkCode, uint64_t baseOffset, const IndexEntry* entries,
                          size_t count);
// idx1 entries (offset from the movi list type to the chunk header).
void PutLegacyIndexEntries(platform::ByteWriter& w, uint32_t chunkCode, const IndexEntry* entries, size_t count);

// ---- reading ----

// Reader result of the header walk.
enum class ParseResult { Ok = 0, NotRiff, Damaged };

struct SuperIndexEntry {
  uint64_t offset = 0;  // position of the standard index chunk
  uint32_t size = 0;
  uint32_t duration = 0;  // frames in the segment
};

struct ParsedStream {
  uint32_t type = 0;
  uint32_t handler = 0;
  uint32_t suggestedBufferSize = 0;
  uint32_t bitCount = 0;
  bool hasStrf = false;
  bool hasIndx = false;
  std::vector<SuperIndexEntry> superIndex;
};

struct ParsedAvi {
  int64_t fileSize = 0;
  uint32_t riffSize = 0;
  uint32_t formType = 0;
  bool hasAvih = false;
  MainHeader avih;
  std::vector<ParsedStream> streams;
  int videoStream = -1;  // index into streams of the first video stream
  bool hasDmlh = false;
  uint32_t dmlhTotalFrames = 0;
  bool hasSettingsBlob = false;
  std::vector<uint8_t> settingsBlob;
  bool hasDataHeaderBlob = false;
  std::vector<uint8_t> dataHeaderBlob;
  int64_t moviTypePos = -1;  // position of the "movi" list type
  uint32_t moviSize = 0;
  // The movi list's size was never written: the writer did not finish the
  // file (a crash or a power cut); its frames are found by walking.
  bool moviUnfinished = false;
  int64_t idx1Pos = -1;  // chunk header position of idx1 behind the movi list
  uint32_t idx1Size = 0;
  // Where the writers' patched fields lie (-1 when the header has none):
  // the avih and the first video stream's strh data, the chunk header of
  // that stream's super index (indx, or the JUNK placeholder a writer
  // leaves until a segment is finished) and of the odml header (a JUNK
  // placeholder until a writer turns it into a LIST).
  int64_t avihPos = -1;
  int64_t videoStrhPos = -1;
  int64_t superIndexPos = -1;
  int64_t odmlPos = -1;
};

// Largest blob or header chunk read whole.
constexpr uint32_t kMaxBlobBytes = 64u << 20;

// Walks the file's header up to the movi list and finds idx1 behind it.
// Every size is checked against the file; Damaged when one does not fit.
ParseResult ParseAviHeader(platform::FileByteReader& f, ParsedAvi& out);

// ---- recordings cut short ----
//
// A recording whose writer never finished it (the program killed, the power
// lost) has no index for its last RIFF segment, whose RIFF and movi sizes
// were never written either (they read 0). Its frames are found, as other
// readers find them, by walking the chunks from the start of that segment's
// movie data to the last chunk the file holds whole.

struct WalkedChunk {
  int64_t pos = 0;    // chunk header
  uint32_t size = 0;  // data size
};
struct WalkedSegment {
  int64_t moviTypePos = 0;  // position of the segment's "movi" list type
  std::vector<WalkedChunk> frames;
};

// The chunk header position of the first RIFF segment whose size was never
// written, walking segment by segment from the start of the file; -1 when
// every segment was finished (or the chain breaks first).
int64_t FindUnfinishedSegment(platform::FileByteReader& f);

// Walks from the chunk header at `from` to the end of the file and collects
// the chunks of `videoChunk` in file order, one segment per movi list (the
// chunks before the first movi list met belong to the one whose list type
// lies at `moviTypePos`; -1 when `from` starts a RIFF segment). Lists are
// entered. The walk ends at a chunk the file does not hold whole or whose
// code is not four printable characters (the torn tail of the file); a
// chunk whose data ends exactly at the end of the file is whole. `end`,
// when given, is where the walk stopped: behind the last whole chunk and its
// pad byte (one past the end of the file when only that byte is missing).
// False when nothing could be read.
bool WalkMovieChunks(platform::FileByteReader& f, int64_t from, int64_t moviTypePos, uint32_t videoChunk,
                     std::vector<WalkedSegment>& out, int64_t* end = nullptr);

// Whether the MPEG-4 part 2 frame whose data starts at dataPos is intra
// coded (decodable alone), from the coding type behind its VOP start code
// in its first bytes. The first frame of a stream is one whatever it says
// (its stream headers come first and may hide its start code).
constexpr uint32_t kVopSearchBytes = 512;
bool IsIntraVopAt(platform::FileByteReader& f, int64_t dataPos, uint32_t size);

// Where a writer stood behind the last whole frame of a recording it never
// finished, read back from the file it left, for the writer to take over
// and finish the file as it would have (MjpegAviWriter::Resume,
// Mpeg4AviWriter::Resume).
struct CutShortState {
  bool mpeg4 = false;          // the MPEG-4 writer's file (else the MJPEG writer's)
  uint32_t microSecPerFrame = 0;
  int64_t avihTotalFramesPos = -1;
  int64_t strhLengthPos = -1;
  int64_t superIndexPos = -1;  // chunk header of the super index (or its placeholder)
  int64_t odmlPos = -1;        // chunk header of the odml header (or its placeholder)
  uint32_t segments = 0;       // number of the unfinished segment, counted from 1
  int64_t riffSizePos = -1;    // its RIFF size field
  int64_t moviSizePos = -1;    // its movi list's size field
  int64_t stdIndexPos = -1;    // MJPEG: its reserved standard index chunk
  uint64_t framesBefore = 0;   // the frames of the segments finished before it
  std::vector<IndexEntry> entries;  // its whole frames, in file order
  int64_t end = 0;             // behind its last whole chunk and that chunk's pad byte
};

enum class CutShortRead {
  Found,         // the file was never finished: `out` says where its writer stood
  Finished,      // the file was finished (or holds no segment left open)
  NotOurs,       // not a recording of the program's writers
  Unrecoverable  // left open, but not as a writer leaves it (a header or list torn)
};
CutShortRead ReadCutShortState(platform::FileByteReader& f, CutShortState& out);

// Reads a standard index chunk at pos: base offset and up to maxEntries
// entries (dwOffset, dwSize), checked against the chunk and the file.
bool ReadStandardIndex(platform::FileByteReader& f, int64_t pos, uint32_t expectedEntries, uint64_t& baseOffset,
                       std::vector<uint32_t>& offsets, std::vector<uint32_t>& sizes);

}  // namespace avi
