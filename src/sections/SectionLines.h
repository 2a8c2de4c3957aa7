// Pieces the tracker and visualisation sections share: a colour, colours and
// flags at fixed offsets, and text readers of the per-object lines, which
// read as many lines as the section announces (while the file lasts) and
// keep only those of the objects that exist.
#pragma once

#include <QString>
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "app/ZorvUtil.h"
#include "sections/SectionCodecs.h"
#include "settings/TextSettings.h"

struct SectionRgb {
  uint8_t r = 0, g = 0, b = 0;
};

inline void PutRgb(FixedRecord& rec, int at, const SectionRgb& c) { rec.Rgb(size_t(at), c.r, c.g, c.b); }
inline SectionRgb GetRgb(const RecordView& v, int at) {
  return {v.U8(size_t(at)), v.U8(size_t(at) + 1), v.U8(size_t(at) + 2)};
}
inline SectionRgb ReadRgbLine(std::FILE* f) {
  SectionRgb c;
  ReadByteTripleLine(f, c.r, c.g, c.b);
  return c;
}
inline void WriteRgbLine(TextSettingsWriter& out, const SectionRgb& c, const std::string& comment) {
  out.Ints({c.r, c.g, c.b}, comment);
}

// A name in a fixed field of a record: cut to the field less one byte and
// always terminated (Latin-1); read up to its NUL, or the field less one
// byte when it has none.
inline void PutFixedName(FixedRecord& r, size_t at, size_t field, const QString& name) {
  const QByteArray bytes = name.toLatin1();
  const size_t n = std::min(size_t(bytes.size()), field - 1);
  for (size_t i = 0; i < n; ++i) r.U8(at + i, uint8_t(bytes[qsizetype(i)]));
}
inline QString GetFixedName(const RecordView& v, size_t at, size_t field) {
  QByteArray bytes;
  for (size_t i = 0; i + 1 < field; ++i) {
    const uint8_t c = v.U8(at + i);
    if (c == 0) break;
    bytes.append(char(c));
  }
  return QString::fromLatin1(bytes);
}

// The label of object i's line: prefix, i + 1, ending ("//LED 2 active").
inline std::string ObjectLabel(const char* prefix, int i, const char* ending) {
  return std::string(prefix) + std::to_string(i + 1) + ending;
}

// n lines read with `read`; the values of the first N kept.
template <size_t N, typename T, typename Read>
void ReadObjectLines(std::FILE* f, int n, std::array<T, N>& out, Read read) {
  for (int i = 0; i < n && !std::feof(f); ++i) {
    T v = read(f);
    if (i < int(N)) out[size_t(i)] = v;
  }
}
