// Particles and the particle tree.
#include <dataclasses/VtMCTree.h>
#include <dataclasses/VtParticle.h>
#include <vantor/serialization.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Particles are compared by ID, which copies keep.
std::vector<VtParticleID> IDs(const std::vector<VtParticle>& particles) {
  std::vector<VtParticleID> ids;
  for (const VtParticle& p : particles) ids.push_back(p.GetID());
  return ids;
}

TEST(VtParticle, EveryNewParticleHasItsOwnID) {
  // Each construction draws a new ID, while the major number is shared and nonzero; a copy keeps
  // the original's ID.
  const VtParticle a, b(VtParticle::Null, VtParticle::PhotonSource);
  const VtParticle copy = a;
  EXPECT_NE(a.GetID(), b.GetID());
  EXPECT_EQ(a.GetMajorID(), b.GetMajorID());  // one major number per process
  EXPECT_NE(a.GetMajorID(), 0u);
  EXPECT_EQ(copy.GetID(), a.GetID());
  // The PhotonSource type reads as the same 32-bit pattern whether cast to signed or unsigned.
  EXPECT_EQ(int32_t(b.GetType()), -2000002201);
  EXPECT_EQ(uint32_t(b.GetType()), 0x88CA6367u);
  EXPECT_EQ(b.GetShape(), VtParticle::Null);
}

struct Family {
  VtParticle p1, p2, c1, c2, g1;
  VtMCTree tree;
  // Builds p1 with children c1 and c2 (c1 has the child g1), plus a second primary p2 with no
  // children.
  Family() {
    VtMCTreeUtils::AddPrimary(tree, p1);
    VtMCTreeUtils::AddPrimary(tree, p2);
    VtMCTreeUtils::AppendChild(tree, p1.GetID(), c1);
    VtMCTreeUtils::AppendChild(tree, p1.GetID(), c2);
    VtMCTreeUtils::AppendChild(tree, c1.GetID(), g1);
  }
};

TEST(VtMCTree, PrimariesChildrenAndPreOrder) {
  const Family f;
  EXPECT_EQ(IDs(VtMCTreeUtils::GetPrimaries(f.tree)), IDs({f.p1, f.p2}));
  EXPECT_EQ(IDs(f.tree.children(f.p1.GetID())), IDs({f.c1, f.c2}));
  EXPECT_EQ(f.tree.parent(f.g1.GetID())->GetID(), f.c1.GetID());
  EXPECT_FALSE(f.tree.parent(f.p2.GetID()));
  EXPECT_EQ(f.tree.size(), 5u);
  const std::vector<VtParticle> visited(f.tree.begin(), f.tree.end());
  // Iteration is pre-order: each parent comes before its children, siblings keep their insertion
  // order, and then the next primary follows.
  EXPECT_EQ(IDs(visited), IDs({f.p1, f.c1, f.g1, f.c2, f.p2}));
  EXPECT_EQ(f.tree.find(VtParticle().GetID()), nullptr);
  EXPECT_TRUE(VtMCTree().begin() == VtMCTree().end());
}

TEST(VtMCTree, RepeatedParticleOrMissingParentIsRefused) {
  Family f;
  EXPECT_THROW(VtMCTreeUtils::AddPrimary(f.tree, f.c1), std::invalid_argument);
  EXPECT_THROW(VtMCTreeUtils::AppendChild(f.tree, VtParticle().GetID(), VtParticle()),
               std::invalid_argument);
  EXPECT_THROW(VtMCTreeUtils::AddPrimary(VtMCTreePtr(), VtParticle()), std::invalid_argument);
  // The refused inserts leave the tree unchanged at its five particles.
  EXPECT_EQ(f.tree.size(), 5u);
}

TEST(VtMCTree, StoredParentMustComeFirst) {
  const Family f;
  std::ostringstream out;
  {
    vantor::archive::xml_oarchive oa(out);
    // The XML form stores each particle's parent as an index, and a parent must be stored before
    // its children.
    oa << vantor::serialization::make_nvp("obj", f.tree);
  }
  std::string text = out.str();
  // The first child's parent index 0 now points past itself.
  const std::string::size_type at = text.find("<parent>0</parent>");
  ASSERT_NE(at, std::string::npos);
  // 18 is the length of "<parent>0</parent>". Index 7 lies past both this particle and the five
  // stored, so reading must throw rather than link to a later or missing node.
  text.replace(at, 18, "<parent>7</parent>");
  std::istringstream in(text);
  vantor::archive::xml_iarchive ia(in);
  VtMCTree read;
  EXPECT_THROW(ia >> vantor::serialization::make_nvp("obj", read),
               boost::archive::archive_exception);
}

}  // namespace
