// DomainSpec: the problem's domain, with the tables of a layered 3-D domain
// (layers, surfaces, per-layer and per-surface region and edge settings).
// Constructed by the problem object for every problem, 2-D ones included.
#pragma once

#include <cstdint>

#include "base/text_loc.h"
#include "containers/nested_vectors.h"
#include "geometry/domain.h"

class CompMesh;

class DomainSpec : public Domain {
 public:
  explicit DomainSpec(ProblemHandle owner);
  ~DomainSpec() override;

  // Reports that surfaces k and k + 1 meet wrongly at p (word: "are
  // crossed", ...; hint, when given, on a line of its own): the layer
  // domain k (this layered domain itself while the layers are not built) shown
  // with "X" at p, then the problem's pause.
  void cross_layers(int32_t k, const DPoint2& p, const char* word, const char* hint = nullptr);

  uint8_t bendadapted = 0;
  uint8_t has_merges = 0;
  uint8_t has_sheets = 0;
  LVector2 layervoid;
  LVector2 layeralign;
  LVector2 layermerge;
  DomainList sheetdomains;
  DomainList layerdomains;
  TextLocVector sheetlocs;
  // Per-surface meshes (owned), filled by the 3-D mesh driver.
  int32_t nsheetmeshes = 0;
  CompMesh** sheetmeshes = nullptr;  // slot 0 unused
  NVector2 sheetjointmap{"sheetjointmap"};
  NVector2 sheetedgemap{"sheetedgemap"};
  NVector2 sheetloopmap{"sheetloopmap"};
  NVector2 sheetfacemap{"sheetfacemap"};
  NVector2 layeregmap{"layeregmap"};
  NVector2 edgefacemap{"edgefacemap"};
  BitVector2 layermap;
  BitVector2 sheetmap;
  NVector2 regspaces{"regspaces"};
  NVector2 layerspaces{"layerspaces"};
  NVector2 sheetspaces{"sheetspaces"};
  NVector3 layerregspaces{"layerregspaces"};
  NVector3 sheetregspaces{"sheetregspaces"};
  NVector3 layeredgespaces{"layeredgespaces"};
  NVector3 sheetedgespaces{"sheetedgespaces"};
  NVector sheetbc{"sheetbc"};
  NVector2 sheetregbc{"sheetregbc"};
  NVector2 layeredgebc{"layeredgebc"};
  NVector2 sheetedgebc{"sheetedgebc"};
  NVector2 bmerge{"bmerge"};
  NVector2 reginactive{"reginactive"};
  NVector2 regexplicit{"regexplicit"};
  NVector3 layerreginactive{"layerreginactive"};
  NVector3 layerregexplicit{"layerregexplicit"};
  BVector2 layerregpurge{"layerregpurge"};
  BVector2 layerreginsert{"layerreginsert"};
  BVector2 layerregsplit{"layerregsplit"};
  BVector2 layerregswap{"layerregswap"};
  BVector2 layerregrecenter{"layerregrecenter"};
};
