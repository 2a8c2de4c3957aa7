/*
 * Builds, parses and writes a tree of named nodes behind the section objects. A document starts in
 * CreateStoring or CreateLoading. Each section then points at one node of the shared tree, and the
 * Exchange calls copy values into its keys or out of them, depending on the direction fixed at
 * creation. ToXml walks the finished tree, and WriteFile hands its text to the atomic file
 * replacement.
 */
#include "framelib/ZorvPropExchange.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cstdio>

#include "platform/AtomicFile.h"

// Children are held by pointer so that a node keeps its address when the list grows; sections keep
// raw pointers to nodes. Keys stay in insertion order, which becomes the attribute order in the
// text.
struct CZorvPropExchange::Node {
  QString name;
  std::vector<std::pair<QString, QString>> keys;
  std::vector<std::unique_ptr<Node>> children;
};

using Node = CZorvPropExchange::Node;

// The node must lie inside the root's tree: the shared root is what keeps it alive.
CZorvPropExchange::CZorvPropExchange(std::shared_ptr<Node> root, Node* node, bool loading)
    : root_(std::move(root)), node_(node), loading_(loading) {}

CZorvPropExchange::~CZorvPropExchange() = default;

std::unique_ptr<CZorvPropExchange> CZorvPropExchange::CreateStoring(const QString& rootName) {
  auto root = std::make_shared<Node>();
  root->name = rootName;
  root->keys.emplace_back(QStringLiteral("CompactMode"), QStringLiteral("1"));
  // Taken before the call because moving root into the constructor's parameter empties it.
  Node* raw = root.get();
  return std::unique_ptr<CZorvPropExchange>(new CZorvPropExchange(std::move(root), raw, false));
}

// The stack holds the elements still open, so a new element becomes a child of the last one. With
// kMaxPropDepth at 64, a 65th nested element is refused. Text between elements is ignored.
std::unique_ptr<CZorvPropExchange> CZorvPropExchange::CreateLoading(const QByteArray& xml, const QString& rootName) {
  QXmlStreamReader reader(xml);
  std::shared_ptr<Node> root;
  std::vector<Node*> stack;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType t = reader.readNext();
    if (t == QXmlStreamReader::StartElement) {
      // The program's documents nest a few levels; a deeper one is refused,
      // since freeing and walking the tree recurse once per level.
      if (stack.size() >= kMaxPropDepth) return nullptr;
      Node* node = nullptr;
      if (stack.empty()) {
        if (root) return nullptr;  // a second root element
        root = std::make_shared<Node>();
        node = root.get();
      } else {
        stack.back()->children.push_back(std::make_unique<Node>());
        node = stack.back()->children.back().get();
      }
      node->name = reader.name().toString();
      for (const QXmlStreamAttribute& a : reader.attributes())
        node->keys.emplace_back(a.name().toString(), a.value().toString());
      stack.push_back(node);
    } else if (t == QXmlStreamReader::EndElement) {
      if (!stack.empty()) stack.pop_back();
    }
  }
  // The reader also reaches its end on an error, so a truncated text may have left a partial tree
  // here; it must not be returned.
  if (reader.hasError() || !root || root->name != rootName) return nullptr;
  Node* raw = root.get();
  return std::unique_ptr<CZorvPropExchange>(new CZorvPropExchange(std::move(root), raw, true));
}

std::unique_ptr<CZorvPropExchange> CZorvPropExchange::LoadFile(const QString& path, const QString& rootName) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return nullptr;
  return CreateLoading(f.readAll(), rootName);
}

QString CZorvPropExchange::GetName() const { return node_->name; }

// Keeps one section object per node, so asking twice for a section yields the same pointer.
CZorvPropExchange* CZorvPropExchange::Wrap(Node* node) {
  for (auto& c : children_)
    if (c->node_ == node) return c.get();
  children_.push_back(std::unique_ptr<CZorvPropExchange>(new CZorvPropExchange(root_, node, loading_)));
  return children_.back().get();
}

CZorvPropExchange* CZorvPropExchange::GetSection(const QString& name) {
  for (auto& c : node_->children)
    if (c->name == name) return Wrap(c.get());
  if (loading_) return nullptr;
  return AddSection(name);
}

std::vector<CZorvPropExchange*> CZorvPropExchange::GetSections() {
  std::vector<CZorvPropExchange*> out;
  for (auto& c : node_->children) out.push_back(Wrap(c.get()));
  return out;
}

CZorvPropExchange* CZorvPropExchange::AddSection(const QString& name) {
  node_->children.push_back(std::make_unique<Node>());
  node_->children.back()->name = name;
  return Wrap(node_->children.back().get());
}

bool CZorvPropExchange::IsSectionEmpty() const { return node_->children.empty() && node_->keys.empty(); }

// The result points into the key list and is good only until a key is added.
const QString* CZorvPropExchange::FindKey(const QString& key) const {
  for (const auto& k : node_->keys)
    if (k.first == key) return &k.second;
  return nullptr;
}

// Overwrites a key in place, since an XML element may not carry the same attribute twice.
void CZorvPropExchange::SetKey(const QString& key, const QString& text) {
  for (auto& k : node_->keys)
    if (k.first == key) {
      k.second = text;
      return;
    }
  node_->keys.emplace_back(key, text);
}

// Storing ignores the default. On loading, " 12 " gives 12, while "12px" or a number beyond int
// gives the default and false.
bool CZorvPropExchange::ExchangeInt(const QString& key, int& value, int defaultValue) {
  if (!loading_) {
    SetKey(key, QString::number(value));
    return true;
  }
  const QString* text = FindKey(key);
  bool ok = false;
  const int v = text ? text->trimmed().toInt(&ok) : 0;
  value = ok ? v : defaultValue;
  return ok;
}

// Loading ignores case and outer spaces: "TRUE " is true, but "yes" yields the default and false.
bool CZorvPropExchange::ExchangeBool(const QString& key, bool& value, bool defaultValue) {
  if (!loading_) {
    SetKey(key, value ? QStringLiteral("true") : QStringLiteral("false"));
    return true;
  }
  const QString* text = FindKey(key);
  if (text) {
    const QString t = text->trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1")) {
      value = true;
      return true;
    }
    if (t == QLatin1String("false") || t == QLatin1String("0")) {
      value = false;
      return true;
    }
  }
  value = defaultValue;
  return false;
}

// A key that is present but empty counts as found, so the default is not used for it.
bool CZorvPropExchange::ExchangeString(const QString& key, QString& value, const QString& defaultValue) {
  if (!loading_) {
    SetKey(key, value);
    return true;
  }
  const QString* text = FindKey(key);
  value = text ? *text : defaultValue;
  return text != nullptr;
}

bool CZorvPropExchange::ExchangeBinary(const QString& key, QByteArray& value) {
  if (!loading_) {
    SetKey(key, QString::fromLatin1(value.toBase64()));
    return true;
  }
  const QString* text = FindKey(key);
  if (!text) {
    value.clear();
    return false;
  }
  // Decoding stops at a bad character instead of skipping it, so a damaged value comes back empty
  // with false, not as altered bytes.
  auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  value = decoded ? *decoded : QByteArray();
  return bool(decoded);
}

static void WriteNode(QXmlStreamWriter& w, const CZorvPropExchange::Node& node);

// Starts at this section's node: called on an inner section, it gives a document of that subtree
// alone.
QByteArray CZorvPropExchange::ToXml() const {
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.setAutoFormattingIndent(1);
  w.writeStartDocument();
  WriteNode(w, *node_);
  w.writeEndDocument();
  return out;
}

// Attributes go out before the children because the writer accepts them only directly after the
// start of their element.
static void WriteNode(QXmlStreamWriter& w, const CZorvPropExchange::Node& node) {
  w.writeStartElement(node.name);
  for (const auto& k : node.keys) w.writeAttribute(k.first, k.second);
  for (const auto& c : node.children) WriteNode(w, *c);
  w.writeEndElement();
}

bool CZorvPropExchange::WriteFile(const QString& path) const { return WriteFileAtomically(path, ToXml()); }

bool WriteFileAtomically(const QString& path, const QByteArray& bytes) {
  return platform::ReplaceFileAtomically(QFile::encodeName(path).toStdString(), bytes.constData(),
                                         size_t(bytes.size())) == platform::FileReplaceResult::Ok;
}
