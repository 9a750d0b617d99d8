// The particle memory of freed states going back to the simulation that stepped them: the next
// step writes into it, a stopped step gives it back, a state outliving its simulation is freed
// as any other, and a step into reused memory gives the bytes of one stepped in place.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "scene/aborted.h"
#include "sim/simulation.h"
#include "sim_fixture.h"

namespace {

struct Stepping {
  fltest::SceneBuilder b = simtest::oneSystem();
  fl::Emission none;
  std::unique_ptr<fl::Simulation> sim;
  fl::SimState start;

  Stepping() {
    fl::Snapshot& s = b.finish();
    fl::PhysicsSettings p;
    p.gravity = 981;
    p.collisions = 1;
    p.substeps = 2;
    p.iterations = 2;
    sim = std::make_unique<fl::Simulation>(s, s.systems, fl::TimeBase{}, none, p, 0, "blocks");
    fl::setCurveConstant(sim->emitters[0].curves.sizeOverLife, 1);
    fl::setCurveConstant(sim->emitters[0].curves.pathSize, 1);
    // Close enough to collide, 1 s old, falling at different speeds; a few die in the next frames.
    for (int i = 0; i < 3000; ++i) {
      fl::SimParticle& p = start.particles.emplace_back();
      p.spawn.id = uint32_t(i);
      p.spawn.life = i % 100 == 0 ? 1.05f : 100.0f;
      p.spawn.size = 10;
      p.age = 1;
      p.position[0] = float(i % 30) * 9;
      p.position[1] = float(i / 30 % 10) * 9;
      p.position[2] = float(i / 300) * 9;
      p.velocity[1] = float(i % 7);
    }
  }
};

bool sameBytes(const fl::SimState& a, const fl::SimState& b) {
  return a.frame == b.frame && a.particles.size() == b.particles.size() &&
         std::memcmp(a.particles.data(), b.particles.data(), a.particles.size() * sizeof(fl::SimParticle)) == 0;
}

TEST(StateBlocks, FreedStatesLendTheirMemoryToTheNextSteps) {
  Stepping t;
  std::shared_ptr<const fl::SimState> one = t.sim->stepFrom(t.start);
  std::shared_ptr<const fl::SimState> two = t.sim->stepFrom(*one);
  const fl::SimParticle* freed = one->particles.data();
  one.reset();
  std::shared_ptr<const fl::SimState> three = t.sim->stepFrom(*two);
  EXPECT_EQ(three->particles.data(), freed) << "the step wrote into the memory of the freed state";

  // The same bytes as stepping a private copy in place, frame after frame (on a simulation of
  // its own, whose memory is its own).
  Stepping u;
  fl::SimState inPlace = u.start;
  for (int k = 0; k < 3; ++k) u.sim->step(inPlace);
  EXPECT_LT(inPlace.particles.size(), t.start.particles.size()) << "some died on the way";
  EXPECT_TRUE(sameBytes(inPlace, *three));

  // A stopped step gives its memory back, and the step after it takes it again.
  const fl::SimParticle* lent = two->particles.data();
  two.reset();
  int polls = 0;
  t.sim->abort = [&] { return ++polls == 2; };
  EXPECT_THROW(t.sim->stepFrom(*three), fl::Aborted);
  t.sim->abort = nullptr;
  const std::shared_ptr<const fl::SimState> four = t.sim->stepFrom(*three);
  EXPECT_EQ(four->particles.data(), lent);
  u.sim->step(inPlace);
  EXPECT_TRUE(sameBytes(inPlace, *four)) << "the stop left nothing behind";

  // States outliving their simulation are freed as any other.
  t.sim.reset();
  three.reset();
  EXPECT_EQ(four->frame, 4);
}

}  // namespace
