#ifndef DATACLASSES_VTMCTREE_H_INCLUDED
#define DATACLASSES_VTMCTREE_H_INCLUDED

#include <dataclasses/TreeBase.h>
#include <dataclasses/VtParticle.h>
#include <dataclasses/VtParticleID.h>

#include <vantor/serialization.h>

#include <boost/shared_ptr.hpp>

#include <vector>

// The simulated particles of an event: primaries and what they made.
typedef TreeBase::Tree<VtParticle, VtParticleID, vthash> VtMCTree;
VT_POINTER_TYPEDEFS(VtMCTree);
VT_CLASS_EXPORT_KEY(VtMCTree)

namespace VtMCTreeUtils {

// Adds p as the last primary; a particle already in the tree is an error.
void AddPrimary(VtMCTree& tree, const VtParticle& p);
void AddPrimary(VtMCTreePtr tree, const VtParticle& p);
// Adds child as the last daughter of parent, which must be in the tree.
void AppendChild(VtMCTree& tree, const VtParticleID& parent, const VtParticle& child);
std::vector<VtParticle> GetPrimaries(const VtMCTree& tree);

}  // namespace VtMCTreeUtils

#endif
