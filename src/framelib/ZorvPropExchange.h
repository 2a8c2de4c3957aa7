// A small XML property store: nested sections holding typed keys, read and
// written in one direction at a time. The GUI-state and settings documents of
// the frame are made of it. Sections are elements and keys their attributes
// (the compact form), so a document reads:
//   <Settings CompactMode="1"><ZorvGUI ZorvGUITheme="2" .../></Settings>
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

// The deepest nesting of sections a loaded document may have.
constexpr size_t kMaxPropDepth = 64;

class CZorvPropExchange {
 public:
  // A storing exchange with an empty root of that name.
  static std::unique_ptr<CZorvPropExchange> CreateStoring(const QString& rootName);
  // A loading exchange over the document text; null when the text is not
  // well-formed XML, nests deeper than kMaxPropDepth or its root is not
  // rootName.
  static std::unique_ptr<CZorvPropExchange> CreateLoading(const QByteArray& xml, const QString& rootName);
  // The same over a file; null when the file cannot be read or parsed.
  static std::unique_ptr<CZorvPropExchange> LoadFile(const QString& path, const QString& rootName);

  ~CZorvPropExchange();
  CZorvPropExchange(const CZorvPropExchange&) = delete;
  CZorvPropExchange& operator=(const CZorvPropExchange&) = delete;

  bool IsLoading() const { return loading_; }
  bool IsStoring() const { return !loading_; }
  QString GetName() const;

  // The child section of that name. Storing: created when missing. Loading:
  // the first child of that name, or null when there is none. The returned
  // section is owned by this one and lives as long as it does.
  CZorvPropExchange* GetSection(const QString& name);
  // Loading: the child sections in document order.
  std::vector<CZorvPropExchange*> GetSections();
  // Storing: appends a new child section, even when one of that name exists
  // (repeated records such as a list of panes).
  CZorvPropExchange* AddSection(const QString& name);
  bool IsSectionEmpty() const;

  // Exchanges of one key. Loading: the stored value, or defaultValue when the
  // key is missing or does not parse; the result says whether it was found.
  bool ExchangeInt(const QString& key, int& value, int defaultValue = 0);
  bool ExchangeBool(const QString& key, bool& value, bool defaultValue = false);
  bool ExchangeString(const QString& key, QString& value, const QString& defaultValue = QString());
  bool ExchangeBinary(const QString& key, QByteArray& value);  // base64 in the document

  // Storing root: the document text; writing goes through path + ".tmp" and a
  // rename. False when the file cannot be written.
  QByteArray ToXml() const;
  bool WriteFile(const QString& path) const;

 public:
  struct Node;  // the document tree, shared by all sections of one document

 private:
  CZorvPropExchange(std::shared_ptr<Node> root, Node* node, bool loading);
  CZorvPropExchange* Wrap(Node* node);
  const QString* FindKey(const QString& key) const;
  void SetKey(const QString& key, const QString& text);

  std::shared_ptr<Node> root_;
  Node* node_;
  bool loading_;
  std::vector<std::unique_ptr<CZorvPropExchange>> children_;
};

// Replaces the file as every saved file is replaced (platform/AtomicFile.h).
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);
