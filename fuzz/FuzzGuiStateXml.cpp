// Feeds arbitrary text as a GUI-state or layout document to the property
// store's loader, then walks every section and reads every kind of key the
// frame reads from it.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framelib/ZorvPropExchange.h"

namespace {

void Walk(CZorvPropExchange& s, int depth) {
  int i = 0;
  bool b = false;
  QString text;
  QByteArray binary;
  for (const char* key : {"ZorvGUITheme", "CompactMode", "Name", "State"}) {
    const QString k = QString::fromLatin1(key);
    s.ExchangeInt(k, i);
    s.ExchangeBool(k, b);
    s.ExchangeString(k, text);
    s.ExchangeBinary(k, binary);
  }
  (void)s.GetSection(QStringLiteral("Pane"));
  (void)s.IsSectionEmpty();
  // The walk recurses as the frame's readers do; the loader bounds the depth.
  for (CZorvPropExchange* child : s.GetSections()) Walk(*child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
  for (const char* root : {"Settings", "ZorvGUI"})
    if (auto doc = CZorvPropExchange::CreateLoading(xml, QString::fromLatin1(root))) Walk(*doc, 0);
  return 0;
}
