// Keys, directions and orientations.
#include <dataclasses/ModuleKey.h>
#include <dataclasses/OMKey.h>
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtOrientation.h>
#include <dataclasses/VtPosition.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double kPi = M_PI;

// Compares each component within an absolute 1e-12, so it fits unit vectors both built from angles
// and rebuilt from components.
void ExpectNear(const VtDirection& d, double x, double y, double z) {
  EXPECT_NEAR(d.GetX(), x, 1e-12);
  EXPECT_NEAR(d.GetY(), y, 1e-12);
  EXPECT_NEAR(d.GetZ(), z, 1e-12);
}

TEST(Keys, TextForms) {
  // A key built from two numbers gets PMT 0, and the largest 32-bit unsigned module number prints
  // as 4294967295, so that field is printed unsigned.
  EXPECT_EQ(OMKey(-3, 60, 200).str(), "OMKey(-3,60,200)");
  EXPECT_EQ(OMKey(1, 2).str(), "OMKey(1,2,0)");
  EXPECT_EQ(ModuleKey(-1, 4294967295u).str(), "ModuleKey(-1,4294967295)");
  // Ordered by string, then OM, then PMT.
  EXPECT_LT(OMKey(-1, 9, 9), OMKey(0, 0, 0));
  EXPECT_LT(OMKey(1, 1, 9), OMKey(1, 2, 0));
  EXPECT_LT(OMKey(1, 2, 0), OMKey(1, 2, 1));
  EXPECT_LT(ModuleKey(1, 9), ModuleKey(2, 0));
}

// The components are the negative of the unit vector that the angles point to. For example, zenith
// pi/4 and azimuth pi give -(sin45 cos180, 0, cos45) = (sqrt 0.5, 0, -sqrt 0.5).
TEST(VtDirection, TravelsAwayFromItsAngles) {
  struct Case {
    double zenith, azimuth, x, y, z;
  };
  const Case cases[] = {
      {0, 0, 0, 0, -1},                         // from the zenith: straight down
      {kPi, 0, 0, 0, 1},                        // from below: up
      {kPi / 2, 0, -1, 0, 0},                   // from +x
      {kPi / 2, kPi / 2, 0, -1, 0},             // from +y
      {kPi / 4, kPi, std::sqrt(0.5), 0, -std::sqrt(0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.zenith << " " << c.azimuth);
    const VtDirection d(c.zenith, c.azimuth);
    ExpectNear(d, c.x, c.y, c.z);
    // Back from the components: the same direction, azimuth in [0, 2 pi).
    const VtDirection back(d.GetX(), d.GetY(), d.GetZ());
    ExpectNear(back, c.x, c.y, c.z);
    EXPECT_NEAR(back.GetZenith(), c.zenith, 1e-12);
    // At zenith 0 or pi the direction lies on the z axis, where the components leave the azimuth
    // undetermined, so it is checked only away from the poles.
    if (std::sin(c.zenith) > 1e-9) {
      EXPECT_NEAR(back.GetAzimuth(), c.azimuth, 1e-12);
    }
  }
}

TEST(VtDirection, PhotonOnSphereWithItsPositionAnglesTravelsToTheCentre) {
  for (double zenith : {0.1, 1.0, 2.5})
    for (double azimuth : {0.0, 2.0, 5.0}) {
      // A point on the unit sphere at (zenith, azimuth). The direction with the same angles is its
      // negative, pointing to the origin.
      const VtPosition onSphere(std::sin(zenith) * std::cos(azimuth),
                                std::sin(zenith) * std::sin(azimuth), std::cos(zenith));
      ExpectNear(VtDirection(zenith, azimuth), -onSphere.GetX(), -onSphere.GetY(),
                 -onSphere.GetZ());
    }
}

TEST(VtDirection, ComponentsAreNormalisedAndZeroIsUnset) {
  // (0, 3, -4) has length 5, so it becomes (0, 0.6, -0.8). The vector it comes from is (0, -0.6,
  // 0.8), whose azimuth atan2(-0.6, 0) = -pi/2 is moved into [0, 2 pi) as 1.5 pi.
  const VtDirection d(0.0, 3.0, -4.0);
  ExpectNear(d, 0.0, 0.6, -0.8);
  EXPECT_NEAR(d.GetAzimuth(), 1.5 * kPi, 1e-12);
  // A zero vector has no direction, and the components and angles come out NaN, as they do for a
  // default-constructed direction.
  const VtDirection zero(0.0, 0.0, 0.0);
  EXPECT_TRUE(std::isnan(zero.GetX()) && std::isnan(zero.GetZenith()));
  EXPECT_TRUE(std::isnan(VtDirection().GetAzimuth()));
}

TEST(VtOrientation, DirectionAndUpFromTheRotation) {
  struct Case {
    VtDirection dir, up, expectedUp;
  };
  const Case cases[] = {
      {VtDirection(0, 0, -1), VtDirection(1, 0, 0), VtDirection(1, 0, 0)},
      {VtDirection(0, 0, 1), VtDirection(1, 0, 0), VtDirection(1, 0, 0)},
      {VtDirection(1, 0, 0), VtDirection(0, 0, 1), VtDirection(0, 0, 1)},
      {VtDirection(0, -1, 0), VtDirection(0, 0, -1), VtDirection(0, 0, -1)},
      // up is made perpendicular to dir
      {VtDirection(0, 0, -1), VtDirection(1, 0, 1), VtDirection(1, 0, 0)},
      {VtDirection(1, 2, 3), VtDirection(0, 1, 0),
       VtDirection(-2.0 / 14, 1 - 4.0 / 14, -6.0 / 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dir << " " << c.up);
    const VtOrientation o(c.dir, c.up);
    ExpectNear(o.GetDir(), c.dir.GetX(), c.dir.GetY(), c.dir.GetZ());
    ExpectNear(o.GetUp(), c.expectedUp.GetX(), c.expectedUp.GetY(), c.expectedUp.GetZ());
    const VtDirection d = o.GetDir(), u = o.GetUp();
    // Right is expected to be the cross product dir x up, worked out here from the returned unit
    // vectors.
    ExpectNear(o.GetRight(), d.GetY() * u.GetZ() - d.GetZ() * u.GetY(),
               d.GetZ() * u.GetX() - d.GetX() * u.GetZ(), d.GetX() * u.GetY() - d.GetY() * u.GetX());
    // A unit rotation keeps lengths.
    EXPECT_NEAR(o.Rotate(VtPosition(3, 4, 12)).Magnitude(), 13.0, 1e-12);
  }
  // The default looks down with up along x.
  ExpectNear(VtOrientation().GetDir(), 0, 0, -1);
  ExpectNear(VtOrientation().GetUp(), 1, 0, 0);
}

// FromQuaternion(2,0,0,0) has norm 2, and rotating with it scales lengths by 2^2 = 4, so |(1,2,2)|
// = 3 becomes 12. The direction still comes back as a unit vector.
TEST(VtOrientation, UnnormalisedRotationScalesAndParallelUpIsUnset) {
  const VtOrientation doubled = VtOrientation::FromQuaternion(2.0, 0.0, 0.0, 0.0);
  EXPECT_NEAR(doubled.Rotate(VtPosition(1, 2, 2)).Magnitude(), 12.0, 1e-12);
  ExpectNear(doubled.GetDir(), 0, 0, -1);
  // An up that is antiparallel to dir leaves no perpendicular part, so the quaternion and the
  // direction are NaN.
  const VtOrientation parallel(VtDirection(0, 0, 1), VtDirection(0, 0, -2));
  EXPECT_TRUE(std::isnan(parallel.GetQuatW()));
  EXPECT_TRUE(std::isnan(parallel.GetDir().GetX()));
}

}  // namespace
