#pragma once

// What the IOF XML files share: the data standard's namespace, which every
// document of it declares, and a libxml2 document freed with its owner.

#include <libxml/tree.h>

#include <memory>

namespace vintok::iof {

// The IOF data standard 3.0.
inline constexpr char kIofNamespace[] = "http://www.orienteering.org/datastandard/3.0";

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

}  // namespace vintok::iof
