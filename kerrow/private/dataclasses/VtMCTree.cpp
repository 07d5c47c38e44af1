/*
 * Thin free-function wrappers over the tree's own insert, append_child and get_primaries. The
 * pointer overload of AddPrimary throws std::invalid_argument on a null tree before it forwards to
 * the reference overload.
 */
#include <dataclasses/VtMCTree.h>

#include <stdexcept>

namespace VtMCTreeUtils {

void AddPrimary(VtMCTree& tree, const VtParticle& p) { tree.insert(p); }

void AddPrimary(VtMCTreePtr tree, const VtParticle& p) {
  if (!tree) throw std::invalid_argument("VtMCTreeUtils::AddPrimary: the tree is null");
  AddPrimary(*tree, p);
}

void AppendChild(VtMCTree& tree, const VtParticleID& parent, const VtParticle& child) {
  tree.append_child(parent, child);
}

std::vector<VtParticle> GetPrimaries(const VtMCTree& tree) { return tree.get_primaries(); }

}  // namespace VtMCTreeUtils
