#pragma once

// The IOF data standard's schema, version 3.0 (iof/IOF.xsd, built
// into the program unchanged), and the check of a document against it with
// libxml2.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vintok::iof {

// The schema's text as the IOF publishes it.
std::string_view IofSchemaText();

class IofSchema {
 public:
  // Parses the built-in schema; throws std::runtime_error when libxml2
  // cannot (a broken build).
  IofSchema();
  ~IofSchema();
  IofSchema(const IofSchema&) = delete;
  IofSchema& operator=(const IofSchema&) = delete;

  // The faults of an XML document against the schema, each as
  // "line 12: /ResultList/ClassResult[2]/PersonResult/Result/Position:
  // <the schema's message>"; none for a valid document. A document that is
  // not well-formed XML gives its parser's messages.
  std::vector<std::string> Faults(std::string_view document) const;

 private:
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace vintok::iof
