#include "iof/iof_schema.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <span>
#include <stdexcept>

#include "base/embedded_file.h"
#include "iof/iof_xml.h"

namespace vintok::iof {

// iof/IOF.xsd, built in by vintok_embed_files.
std::span<const EmbeddedFile> IofSchemaFiles();

namespace {

struct Collected {
  std::vector<std::string> faults;
};

std::string Trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The element's place by names, "/ResultList/ClassResult[2]/PersonResult[1]/Result",
// with a sibling index where the parent has more than one of that name.
std::string PathOf(const xmlNode* node) {
  std::string path;
  for (; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
    int index = 0, count = 0;
    for (const xmlNode* sibling = node->parent ? node->parent->children : node; sibling;
         sibling = sibling->next) {
      if (sibling->type != XML_ELEMENT_NODE || !xmlStrEqual(sibling->name, node->name)) continue;
      ++count;
      if (sibling == node) index = count;
    }
    std::string step = "/" + std::string(reinterpret_cast<const char*>(node->name));
    if (count > 1) step += "[" + std::to_string(index) + "]";
    path = step + path;
  }
  return path;
}

// The schema's messages name elements with their namespace in braces; in
// an IOF document that is always the IOF's.
std::string WithoutNamespace(std::string message) {
  const std::string braced = std::string("{") + kIofNamespace + "}";
  for (size_t at; (at = message.find(braced)) != std::string::npos;)
    message.erase(at, braced.size());
  return message;
}

// libxml2 reports through a callback; each fault is kept with its line and
// the path of the element it concerns.
void Collect(void* context, const xmlError* error) {
  auto* collected = static_cast<Collected*>(context);
  std::string fault = "line " + std::to_string(error->line) + ": ";
  const auto* node = static_cast<const xmlNode*>(error->node);
  if (node != nullptr && node->type == XML_ELEMENT_NODE) fault += PathOf(node) + ": ";
  collected->faults.push_back(fault + WithoutNamespace(Trimmed(error->message)));
}

void CollectStructured(void* context, xmlErrorPtr error) { Collect(context, error); }

// The parser hands its own context to the callback; ours rides in _private.
void CollectFromParser(void* parser, xmlErrorPtr error) {
  Collect(static_cast<xmlParserCtxt*>(parser)->_private, error);
}

// No network, no external entities, no DTD: a document is read as it stands.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

}  // namespace

std::string_view IofSchemaText() { return IofSchemaFiles().front().bytes; }

struct IofSchema::Parsed {
  XmlDocPtr doc;
  xmlSchemaPtr schema = nullptr;
  ~Parsed() {
    if (schema != nullptr) xmlSchemaFree(schema);
  }
};

IofSchema::IofSchema() : parsed_(std::make_unique<Parsed>()) {
  xmlInitParser();
  const std::string_view text = IofSchemaText();
  parsed_->doc.reset(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "IOF.xsd", nullptr, kParseOptions));
  if (!parsed_->doc) throw std::runtime_error("IOF.xsd: the built-in schema is not XML");
  xmlSchemaParserCtxtPtr context = xmlSchemaNewDocParserCtxt(parsed_->doc.get());
  Collected collected;
  xmlSchemaSetParserStructuredErrors(context, CollectStructured, &collected);
  parsed_->schema = xmlSchemaParse(context);
  xmlSchemaFreeParserCtxt(context);
  if (parsed_->schema == nullptr) {
    throw std::runtime_error("IOF.xsd: the built-in schema does not load: " +
                             (collected.faults.empty() ? std::string("?") : collected.faults[0]));
  }
}

IofSchema::~IofSchema() = default;

std::vector<std::string> IofSchema::Faults(std::string_view document) const {
  Collected collected;
  xmlParserCtxtPtr parser = xmlNewParserCtxt();
  if (parser == nullptr) throw std::bad_alloc();
  parser->_private = &collected;
  parser->sax->serror = CollectFromParser;
  XmlDocPtr doc(xmlCtxtReadMemory(parser, document.data(), static_cast<int>(document.size()),
                                  "document.xml", "UTF-8", XML_PARSE_NONET));
  xmlFreeParserCtxt(parser);
  if (!doc) {
    if (collected.faults.empty()) collected.faults.push_back("line 0: not an XML document");
    return collected.faults;
  }
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(parsed_->schema);
  if (validator == nullptr) throw std::bad_alloc();
  xmlSchemaSetValidStructuredErrors(validator, CollectStructured, &collected);
  const int result = xmlSchemaValidateDoc(validator, doc.get());
  xmlSchemaFreeValidCtxt(validator);
  if (result != 0 && collected.faults.empty())
    collected.faults.push_back("line 0: the schema check failed (" + std::to_string(result) + ")");
  return collected.faults;
}

}  // namespace vintok::iof
